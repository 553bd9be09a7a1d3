#include "machine/cartridge/bank.h"

#include <algorithm>

#include "machine/cpu/interrupt.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

constexpr uint32_t kOff = IRomModule::kExromHigh | IRomModule::kGameHigh; // no ROM visible
constexpr uint32_t k8K = IRomModule::kGameHigh;                           // ROML only
constexpr uint32_t k16K = 0;                                              // ROML and ROMH
constexpr uint32_t kUltimax = IRomModule::kExromHigh;                     // ROML and ROMH at $E000

// Type 5: a bank number from 16 up switches ROMH while GAME is low (16 KB or Ultimax
// mode); anything else switches ROML.
bool DecodeDoubleBank(tBankSwitch& s, uint16_t, uint8_t v) {
    const uint32_t n = v & 0x3F;
    if (n >= 16 && !(s.lines & IRomModule::kGameHigh))
        s.bank = (s.bank & 0xFFFF) | n << 16;
    else
        s.bank = (s.bank & 0xFFFF0000u) | n;
    return true;
}

// Type 7: bit 0 is the high bit of the bank, bits 3-5 the low three.
bool DecodeType7(tBankSwitch& s, uint16_t, uint8_t v) {
    s.bank = uint32_t(v & 1) << 3 | ((v >> 3) & 7);
    return true;
}

// Type 8: bits 0-1 bank, bit 2 cartridge off, bit 3 locks the register.
bool DecodeType8(tBankSwitch& s, uint16_t, uint8_t v) {
    if (s.locked) return false;
    s.bank = v & 3;
    s.lines = (v & 0x04) ? kOff : k16K;
    if (v & 0x08) s.locked = true;
    return true;
}

// Types 15 and 17: the address, not the data, selects the bank.
bool DecodeByAddress(tBankSwitch& s, uint16_t address, uint8_t) {
    s.bank = address & 0x3F;
    return true;
}

// Type 19: bit 7 switches the cartridge off; a write without it switches a cartridge
// that is off back on in 8 KB mode.
bool DecodeType19(tBankSwitch& s, uint16_t, uint8_t v) {
    if (v & 0x80)
        s.lines |= kOff;
    else if (s.lines == kOff)
        s.lines = k8K;
    s.bank = v & 0x3F;
    return true;
}

// Type 21: only a write with bit 7 set selects a bank.
bool DecodeType21(tBankSwitch& s, uint16_t, uint8_t v) {
    if (!(v & 0x80)) return false;
    s.bank = v & 3;
    return true;
}

// Type 32: $DE00 (address bit 1 clear) is the bank, $DE02 (bit 1 set) the lines by its
// low three bits; I/O2 is the cartridge's RAM, which lives in the I/O backing store.
bool DecodeType32(tBankSwitch& s, uint16_t address, uint8_t v) {
    static constexpr uint32_t kLines[8] = {kUltimax, kUltimax, k16K, k16K,
                                           kOff,     kUltimax, k8K,  k16K};
    if (address >= 0xDF00) return false;
    if (address & 2) {
        s.lines = kLines[v & 7];
        return false;
    }
    s.bank = v & 0x3F;
    return true;
}

// Type 32 at every hard reset: bank 0 in Ultimax mode, and its 256 bytes at $DF00
// erased, written through the I/O map as the program would.
void InitType32(CMemory& memory) {
    tAddress a{0xDE00};
    memory.WriteIo(&a, 0x00);
    a = tAddress{0xDE02};
    memory.WriteIo(&a, 0x01);
    for (uint32_t address = 0xDF00; address <= 0xDFFF; ++address) {
        a = tAddress{uint16_t(address)};
        memory.WriteIo(&a, 0xFF);
    }
}

// Type 53: $DE80-$DEFF; bit 4 switches the cartridge off, bits 1-3 pick a ROM bank
// (0-3) or one of the two RAM banks (4, 5); 6 and 7 give bank 0.
bool DecodeType53(tBankSwitch& s, uint16_t address, uint8_t v) {
    if (address < 0xDE80 || address > 0xDEFF) return false;
    s.lines = (v & 0x10) ? kOff : k16K;
    uint32_t b = (v >> 1) & 7;
    if (b >= 6)
        b = 0;
    else if (b >= 4)
        b = CartridgeRamBank::kFirstRamBank + (b - 4);
    s.bank = b | b << 16;
    return true;
}

// CRT hardware types and how their register works.
constexpr tBankType kBankTypes[] = {
    // type  register  access      I/O mask  decoder           init
    {5, 0xDE00, kIoWrite, 0x0, DecodeDoubleBank, nullptr},
    {7, 0xDE00, kIoWrite, 0x0, DecodeType7, nullptr},
    {8, 0xDF00, kIoWrite, 0x0, DecodeType8, nullptr},
    {15, 0, kIoReadWrite, 0x0, DecodeByAddress, nullptr},
    {17, 0, kIoRead, 0x0, DecodeByAddress, nullptr},
    {19, 0xDE00, kIoWrite, 0x0, DecodeType19, nullptr},
    {21, 0xDE00, kIoWrite, 0x0, DecodeType21, nullptr},
    {32, 0, kIoWrite, 0xA, DecodeType32, InitType32},
    {53, 0, kIoWrite, 0x0, DecodeType53, nullptr},
};

} // namespace

bool HasBankType(uint32_t type) {
    return std::any_of(std::begin(kBankTypes), std::end(kBankTypes),
                       [type](const tBankType& t) { return t.type == type; });
}

tBankType BankTypeOf(uint32_t type) {
    for (const tBankType& t : kBankTypes)
        if (t.type == type) return t;
    return {uint16_t(type), 0xDE00, kIoWrite, 0, nullptr, nullptr};
}

// ---- CartridgeBank --------------------------------------------------------------------

CartridgeBank::CartridgeBank(const tBankType& params) : params_(params) {}

bool CartridgeBank::Read(uint16_t, uint8_t*, uint32_t* bank) {
    *bank = bank_;
    return true;
}

bool CartridgeBank::Write(uint16_t, uint8_t*, uint32_t* bank) {
    *bank = bank_;
    return true;
}

TIoRange CartridgeBank::Window() {
    TIoRange r;
    r.base = kIoBase;
    r.size = kIoSize;
    r.mask = kIoReadWrite;
    r.object = this;
    r.handler = OnIo;
    return r;
}

void CartridgeBank::Attach(CMemory* memory) {
    if (memory_ == memory) return;
    if (memory_) Detach(memory_);
    memory_ = memory;
    // The memory hands $DE00-$DFFF to a window that covers its start (its I/O mode 0).
    if (memory_) memory_->MapIoArea(Window(), false);
}

void CartridgeBank::Detach(CMemory* memory) {
    if (!memory_ || memory != memory_) return;
    CMemory* m = memory_;
    memory_ = nullptr;
    m->UnmapIoArea(Window(), false);
}

void CartridgeBank::Reset(IInterrupt* interrupt, bool hard) {
    if (hard) locked_ = false;
    if (hard && memory_) {
        if (params_.init) params_.init(*memory_);
        tAddress a{0xD011};
        const uint8_t control = memory_->ReadIo(&a);
        a = tAddress{0xD011};
        memory_->WriteIo(&a, control & 0x80);
    }
    CartridgeDefault::Reset(interrupt, hard);
}

void CartridgeBank::SetLineBits(uint32_t lines) {
    lines &= kExromHigh | kGameHigh;
    if (lines == lineBits_) return;
    lineBits_ = lines;
    if (memory_) memory_->UpdateMemoryMap();
}

bool CartridgeBank::OnIo(void* self, uint16_t address, uint8_t* value, uint32_t mode,
                         uint32_t flags) {
    return static_cast<CartridgeBank*>(self)->WriteBankRegister(address, value, mode, flags);
}

bool CartridgeBank::WriteBankRegister(uint16_t address, uint8_t* value, uint32_t mode,
                                      uint32_t flags) {
    if (!(params_.access & mode)) return true;
    if (params_.registerAddress && params_.registerAddress != address) return true;
    // A monitor's look at the area must not switch banks.
    if ((mode & kIoRead) && (flags & kAccessInspect)) return true;
    tBankSwitch s{bank_, lineBits_, locked_};
    if (!params_.decoder)
        bank_ = *value & kBankMask;
    else if (params_.decoder(s, address, *value))
        bank_ = s.bank;
    locked_ = s.locked;
    SetLineBits(s.lines);
    // A new bank needs no map rebuild: the memory asks for it on every ROM access.
    return true;
}

void CartridgeBank::SaveState(ISStream* s) {
    WriteDefaultBlock(s, locked_ ? bank_ | kSavedLockBit : bank_);
}

void CartridgeBank::LoadState(ISStream* s) {
    CartridgeDefault::LoadState(s);
    if (s->Failed()) return;
    locked_ = (bank_ & kSavedLockBit) != 0;
    bank_ &= ~kSavedLockBit;
}

// ---- CartridgeDoubleBank --------------------------------------------------------------

bool CartridgeDoubleBank::Read(uint16_t address, uint8_t*, uint32_t* bank) {
    *bank = HalfBank(bank_, address);
    return true;
}

bool CartridgeDoubleBank::Write(uint16_t address, uint8_t*, uint32_t* bank) {
    *bank = HalfBank(bank_, address);
    return true;
}

// ---- CartridgeRamBank -----------------------------------------------------------------

bool CartridgeRamBank::RamAt(uint16_t address, uint32_t* bank, uint32_t* offset) const {
    const uint32_t h = HalfBank(bank_, address);
    if (h < kFirstRamBank) {
        *bank = h;
        return false;
    }
    const uint32_t r = (h - kFirstRamBank) & 1;
    *bank = r;
    *offset = RamOffset(address, r);
    return true;
}

bool CartridgeRamBank::Read(uint16_t address, uint8_t* out, uint32_t* bank) {
    uint32_t offset = 0;
    if (!RamAt(address, bank, &offset)) return true;
    *out = offset < ram_.size() ? ram_[offset] : kFill;
    return false;
}

bool CartridgeRamBank::Write(uint16_t address, uint8_t* value, uint32_t* bank) {
    uint32_t offset = 0;
    if (!RamAt(address, bank, &offset)) return true;
    if (offset >= ram_.size()) ram_.resize(offset + 1, kFill);
    ram_[offset] = *value;
    return writeThrough_;
}

void CartridgeRamBank::SaveState(ISStream* s) {
    CartridgeBank::SaveState(s);
    s->WriteU8(uint8_t(1));
    s->WriteU32(uint32_t(ram_.size()));
    if (!ram_.empty()) s->WriteBuffer(TBuffer::Wrap(ram_.data(), uint32_t(ram_.size()), false));
}

void CartridgeRamBank::LoadState(ISStream* s) {
    CartridgeBank::LoadState(s);
    uint8_t marker = 0;
    uint32_t size = 0;
    s->ReadU8(&marker);
    s->ReadU32(&size);
    if (s->Failed() || size > kMaxRam) {
        s->MarkFailed();
        return;
    }
    TBuffer bytes;
    if (size && !s->ReadBuffer(&bytes, size)) return;
    ram_.assign(bytes.ConstData(), bytes.ConstData() + size);
}

} // namespace CPU
