#include "machine/cartridge/ram_expansion.h"

#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

struct tRamKind {
    uint32_t size;
    bool reu;
    uint32_t reuOptions;
};
// By kind: none, REU 2 MB, REU 512 KB, GeoRAM 2 MB.
constexpr tRamKind kRamKinds[CartridgeRAM::kKinds] = {
    {0, false, 0},
    {2097152, true, CReu::kOptionWideBank | CReu::kOptionNarrowWrap | CReu::kOptionNarrowBankRead},
    {524288, true, 0},
    {2097152, false, 0},
};

constexpr uint16_t kIo1 = 0xDE00;
constexpr uint16_t kIo2 = 0xDF00;

} // namespace

uint32_t CartridgeRAM::SizeOf(uint32_t kind) {
    return kind < kKinds ? kRamKinds[kind].size : 0;
}

uint32_t CartridgeRAM::ReuOptionsOf(uint32_t kind) {
    return kind < kKinds ? kRamKinds[kind].reuOptions : 0;
}

CartridgeRAM::~CartridgeRAM() {
    // Normally detached first; never leave a window or hook pointing at a deleted object.
    if (memory_) Detach(memory_);
}

TIoRange CartridgeRAM::Window() {
    TIoRange r;
    r.base = kIo1;
    r.size = 0x200;
    r.mask = kIoReadWrite;
    r.object = this;
    r.handler = OnIo;
    return r;
}

TIoRange CartridgeRAM::TriggerHook() {
    TIoRange r;
    r.base = kTriggerAddress;
    r.size = 1;
    r.mask = kIoWrite;
    r.object = this;
    r.handler = OnTrigger;
    return r;
}

void CartridgeRAM::SetMode(uint32_t kind, bool keep) {
    if (kind >= kKinds) kind = kKindNone;
    if (memory_ && reu_) memory_->UnmapIoArea(TriggerHook(), true);
    reu_.reset();
    kind_ = kind;
    const uint32_t size = kRamKinds[kind].size;
    if (size == 0)
        std::vector<uint8_t>().swap(expansion_);
    else if (keep)
        expansion_.resize(size, 0);
    else
        expansion_.assign(size, 0);
    if (kRamKinds[kind].reu) {
        reu_ = std::make_unique<CReu>(expansion_.data(), kRamKinds[kind].reuOptions);
        reu_->SetInterrupt(interrupt_);
        reu_->SetMemory(memory_);
        reu_->Reset();
        if (memory_) memory_->MapIoArea(TriggerHook(), true);
    }
    if (!keep) modified_ = false;
}

bool CartridgeRAM::Read(uint16_t, uint8_t*, uint32_t* bank) {
    *bank = 0;
    return true;
}

bool CartridgeRAM::Write(uint16_t, uint8_t*, uint32_t* bank) {
    *bank = 0;
    return true;
}

void CartridgeRAM::Attach(CMemory* memory) {
    if (memory_ == memory) return;
    if (memory_) Detach(memory_);
    memory_ = memory;
    if (!memory_) return;
    if (reu_) {
        reu_->SetMemory(memory_);
        memory_->MapIoArea(TriggerHook(), true);
    }
    memory_->MapIoArea(Window(), false);
}

void CartridgeRAM::Detach(CMemory* memory) {
    if (!memory_ || memory != memory_) return;
    CMemory* m = memory_;
    memory_ = nullptr;
    m->UnmapIoArea(Window(), false);
    if (reu_) {
        reu_->SetMemory(nullptr);
        m->UnmapIoArea(TriggerHook(), true);
    }
    m->UpdateMemoryMap();
}

void CartridgeRAM::Load(const uint8_t* header, const CartridgeBankMap& chips) {
    CartridgeDefault::Load(header, chips);
    lineBits_ = kExromHigh | kGameHigh;
}

void CartridgeRAM::Reset(IInterrupt* interrupt, bool hard) {
    CartridgeDefault::Reset(interrupt, hard);
    if (reu_) reu_->SetInterrupt(interrupt);
}

bool CartridgeRAM::OnIo(void* self, uint16_t address, uint8_t* value, uint32_t mode,
                        uint32_t flags) {
    auto* cart = static_cast<CartridgeRAM*>(self);
    if (cart->reu_) return cart->ReuIo(address, value, mode, flags);
    if (cart->kind_ == kKindGeoRam) return cart->GeoRamIo(address, value, mode);
    return true;
}

bool CartridgeRAM::ReuIo(uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags) {
    // Only I/O2 is decoded: I/O1 reads $FF and ignores writes.
    if (mode & kIoRead)
        *value = address >= kIo2 ? reu_->ReadRegister(uint16_t(address - kIo2), flags) : 0xFF;
    else if (address >= kIo2)
        reu_->WriteRegister(uint16_t(address - kIo2), *value, true);
    return false;
}

bool CartridgeRAM::GeoRamIo(uint16_t address, uint8_t* value, uint32_t mode) {
    if (address < kIo2) {
        const uint32_t at = (geoOffset_ + (address - kIo1)) & kGeoRamOffsetMask;
        if (mode & kIoRead) {
            *value = expansion_[at];
        } else {
            expansion_[at] = *value;
            modified_ = true;
        }
        return false;
    }
    if (mode & kIoRead) {
        *value = 0xFF;
    } else if (address & 1) {
        // $DFFF and its mirrors: the 16 KB block.
        geoOffset_ = uint32_t(*value & 0x7F) << 14 | (geoOffset_ & 0x3FFF);
    } else {
        // $DFFE and its mirrors: the 256-byte page inside the block.
        geoOffset_ = uint32_t(*value & 0x3F) << 8 | (geoOffset_ & ~0x3FFFu);
    }
    return false;
}

bool CartridgeRAM::OnTrigger(void* self, uint16_t address, uint8_t* value, uint32_t mode,
                             uint32_t flags) {
    auto* cart = static_cast<CartridgeRAM*>(self);
    if (address == kTriggerAddress && (mode & kIoWrite) && !(flags & kAccessInspect) &&
        cart->reu_ && cart->memory_) {
        if (uint8_t* ram = cart->memory_->Ram()) ram[kTriggerAddress] = *value;
        cart->reu_->Trigger();
    }
    // The write goes on to the page beneath ($FF00 is KERNAL or RAM).
    return true;
}

void CartridgeRAM::SaveState(ISStream* s) {
    CartridgeDefault::SaveState(s);
    s->WriteU8(kStateMarker);
    s->WriteU8(uint8_t(kind_));
    s->WriteU32(ExpansionSize());
    if (!expansion_.empty())
        s->WriteBuffer(TBuffer::Wrap(expansion_.data(), ExpansionSize(), false));
    if (reu_) {
        s->WriteU32(CReu::kRegisterBlockSize);
        reu_->SaveRegisters(s);
    } else if (kind_ == kKindGeoRam) {
        s->WriteU32(geoOffset_);
    }
}

void CartridgeRAM::LoadState(ISStream* s) {
    CartridgeDefault::LoadState(s);
    uint8_t marker = 0, kind = 0;
    uint32_t size = 0;
    s->ReadU8(&marker);
    s->ReadU8(&kind);
    s->ReadU32(&size);
    if (s->Failed() || kind >= kKinds || size != kRamKinds[kind].size) {
        s->MarkFailed();
        return;
    }
    TBuffer bytes;
    if (size && !s->ReadBuffer(&bytes, size)) return;
    expansion_.assign(bytes.ConstData(), bytes.ConstData() + size);
    SetMode(kind, true);
    modified_ = true;
    if (reu_) {
        uint32_t length = 0;
        s->ReadU32(&length);
        if (s->Failed() || length != CReu::kRegisterBlockSize || !reu_->LoadRegisters(s)) {
            s->MarkFailed();
            return;
        }
    } else if (kind_ == kKindGeoRam) {
        uint32_t offset = 0;
        s->ReadU32(&offset);
        geoOffset_ = offset & kGeoRamOffsetMask;
    }
}

} // namespace CPU
