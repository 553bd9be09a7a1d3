#include "machine/cartridge/cartridge.h"

#include <cstring>

#include "machine/cpu/processor.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace CPU {

// ---- CartridgeDefault -----------------------------------------------------------------

void CartridgeDefault::Load(const uint8_t* header, const CartridgeBankMap& chips) {
    if (header != header_) std::memcpy(header_, header, kHeaderSize);
    if (&chips != &chips_) chips_ = chips;
    // Bit 0 of each line byte is the line's level: 1 high (inactive), 0 pulled low.
    lineBits_ = ((header_[kExromOffset] & 1) ? kExromHigh : 0) |
                ((header_[kGameOffset] & 1) ? kGameHigh : 0);
}

void CartridgeDefault::Reset(IInterrupt* interrupt, bool hard) {
    interrupt_ = interrupt;
    // The processor fetches its reset vector again, now through the cartridge's map.
    if (hard && interrupt_) interrupt_->Reset();
}

void CartridgeDefault::SaveState(ISStream* s) {
    WriteDefaultBlock(s, bank_);
}

void CartridgeDefault::WriteDefaultBlock(ISStream* s, uint32_t savedBank) {
    s->WriteU32(Type());
    {
        TBlockWriter block(*s, 1);
        s->WriteU16(HardwareType());
        s->WriteU8(header_[kExromOffset]);
        s->WriteU8(header_[kGameOffset]);
        for (uint32_t i = 0; i < kNameSize; ++i)
            s->WriteU8(header_[kNameOffset + i]);
    }
    s->WriteU32(lineBits_);
    s->WriteU32(savedBank);
}

void CartridgeDefault::LoadState(ISStream* s) {
    uint8_t header[kHeaderSize] = {};
    CartridgeBankMap chips;
    {
        TBlockReader block(*s);
        uint16_t type = 0;
        s->ReadU16(&type);
        header[kHardwareTypeOffset] = uint8_t(type >> 8);
        header[kHardwareTypeOffset + 1] = uint8_t(type);
        s->ReadU8(&header[kExromOffset]);
        s->ReadU8(&header[kGameOffset]);
        for (uint32_t i = 0; i < kNameSize; ++i)
            s->ReadU8(&header[kNameOffset + i]);
        if (block.Version() >= 2) {
            if (s->GetVersion() >= 5) {
                uint16_t listVersion = 0;
                s->ReadU16(&listVersion);
            }
            uint32_t count = 0;
            s->ReadU32(&count);
            if (count > kMaxStateChips) {
                s->MarkFailed();
                return;
            }
            for (uint32_t i = 0; i < count && !s->Failed(); ++i) {
                CartridgeBankMapEntry e;
                s->ReadU16(&e.load);
                s->ReadU16(&e.size);
                s->ReadU16(&e.bank);
                chips.Insert(e);
            }
        }
    }
    uint32_t lines = 0, bank = 0;
    s->ReadU32(&lines);
    s->ReadU32(&bank);
    if (s->Failed()) return;
    chips_ = chips;
    Load(header, chips_);
    // Saved values override what Load derived.
    lineBits_ = lines & 0x1F; // a mode is 5 bits (the SID cartridge keeps port bits too)
    bank_ = bank;
}

// ---- CartridgeSID ---------------------------------------------------------------------

void CartridgeSID::Load(const uint8_t* header, const CartridgeBankMap& chips) {
    CartridgeDefault::Load(header, chips);
    lineBits_ = 5;
}

// ---- CartridgePLUGIN ------------------------------------------------------------------

bool CartridgePLUGIN::Read(uint16_t address, uint8_t* out, uint32_t*) {
    *out = 0;
    if (image_ && address >= 0x8000) {
        const uint32_t i = ImageIndex(address);
        if (i < kImageSize) *out = image_[i];
    }
    return false;
}

bool CartridgePLUGIN::Write(uint16_t address, uint8_t* value, uint32_t*) {
    if (!image_ || address < 0x8000) return false;
    if (readOnly_) return true; // the byte goes to the RAM beneath
    const uint32_t i = ImageIndex(address);
    if (i < kImageSize) image_[i] = *value;
    return false;
}

void CartridgePLUGIN::TakeOver(IRomModule* previous) {
    auto* old = previous && previous->Type() == kTypePlugin
                    ? static_cast<CartridgePLUGIN*>(previous)
                    : nullptr;
    if (!old) return;
    // A plugin cartridge restored from a snapshot keeps running on the live image.
    image_ = old->image_;
    readOnly_ = old->readOnly_;
    ioMask_ = old->ioMask_;
    plugin_ = old->plugin_;
    event_ = old->event_;
    if (memory_) memory_->UpdateMemoryMap();
    if (interrupt_) interrupt_->Reset();
    ledState_ = old->ledState_;
    old->image_ = nullptr;
    old->plugin_ = nullptr;
    old->event_ = TPluginEvent();
}

void CartridgePLUGIN::Freeze(uint32_t argument) {
    if (plugin_) event_(4, argument);
}

// ---- the debug exit hook --------------------------------------------------------------

TIoRange TDebugExitHook::Range() {
    TIoRange r;
    r.base = 0xD7F0;
    r.size = 16;
    r.mask = kIoWrite;
    r.object = this;
    r.handler = OnWrite;
    return r;
}

void TDebugExitHook::Attach(CMemory* memory) {
    if (memory_ == memory) return;
    Detach();
    memory_ = memory;
    if (memory_) memory_->MapIoArea(Range(), true);
}

void TDebugExitHook::Detach() {
    if (!memory_) return;
    CMemory* m = memory_;
    memory_ = nullptr;
    m->UnmapIoArea(Range(), true);
}

bool TDebugExitHook::OnWrite(void* self, uint16_t address, uint8_t* value, uint32_t mode,
                             uint32_t flags) {
    auto* hook = static_cast<TDebugExitHook*>(self);
    if (address == kExitRegister && (mode & kIoWrite) && !(flags & kAccessInspect) &&
        hook->memory_) {
        hook->memory_->PostQuit(*value);
        IInterrupt* cpu = hook->interrupt_ ? hook->interrupt_ : hook->memory_->Interrupt();
        if (cpu) cpu->Halt();
    }
    // The write also reaches whatever the page holds.
    return true;
}

} // namespace CPU
