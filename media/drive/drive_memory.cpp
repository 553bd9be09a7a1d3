#include "media/drive/drive_memory.h"

#include <algorithm>
#include <cstring>

#include "machine/state/stream.h"
#include "platform/resources.h"

namespace CPU {

namespace {

constexpr uint16_t kStateTag = 1;
// The processor's direct pages are 256 bytes each: eight to one 2 KB page.
constexpr uint32_t kDirectShift = 8;
constexpr uint32_t kDirectPerPage = 1u << (C1541Memory::kPageShift - kDirectShift);
constexpr uint32_t kIoEnd = C1541Memory::kIoBase + C1541Memory::kIoSize;

// What the empty areas read through the direct path: nothing drives the data bus there
// and the drive's 6502 sees 0.
const uint8_t kZeroPage[256] = {};

} // namespace

C1541Memory::C1541Memory() {
    MapPages();
}

C1541Memory::~C1541Memory() = default;

C1541Memory::PageType C1541Memory::TypeOf(uint32_t page) {
    if (page == 0) return kPageRam;
    if (page == kIoBase >> kPageShift) return kPageIo;
    if (page >= kRomBase >> kPageShift) return kPageRom;
    return kPageNone;
}

// ---- blocks and ROM ------------------------------------------------------------------

void C1541Memory::ReleaseBlocks() {
    ram_.reset();
    io_.reset();
    ReleaseRom();
    MapPages();
}

void C1541Memory::AllocateBlocks() {
    ram_ = std::make_unique<uint8_t[]>(kRamSize);
    io_ = std::make_unique<uint8_t[]>(kIoSize);
    MapPages();
}

void C1541Memory::Clear() {
    if (ram_) std::memset(ram_.get(), 0, kRamSize);
    if (io_) std::memset(io_.get(), 0, kIoSize);
    MapPages();
}

void C1541Memory::ReleaseRom() {
    rom_ = nullptr;
    romOwned_.reset();
    romBuiltin_ = false;
    MapPages();
}

void C1541Memory::LoadRomResource() {
    ReleaseRom();
    platform::tResource resource;
    if (!platform::FindResource("rom", platform::kRomDos1541, &resource) || resource.size == 0)
        return;
    if (resource.size >= kRomSize) {
        // The resource's bytes live as long as the process: used in place.
        rom_ = resource.data;
    } else {
        // A short image (a test's stub DOS) must not be read past its end.
        romOwned_ = std::make_unique<uint8_t[]>(kRomSize);
        std::memcpy(romOwned_.get(), resource.data, resource.size);
        rom_ = romOwned_.get();
    }
    romBuiltin_ = true;
    MapPages();
}

bool C1541Memory::LoadRom(ISStream& stream) {
    ReleaseRom();
    if (!stream.IsOpen()) return false;
    // Only the ROM's 16 KB are used: a longer file is not read past them.
    const TBuffer bytes = stream.ReadAllUpTo(kRomSize);
    if (bytes.IsEmpty()) return false;
    romOwned_ = std::make_unique<uint8_t[]>(kRomSize);
    std::memcpy(romOwned_.get(), bytes.ConstData(), std::min<uint32_t>(bytes.Size(), kRomSize));
    rom_ = romOwned_.get();
    MapPages();
    return true;
}

// ---- page table ------------------------------------------------------------------------

void C1541Memory::MapPages() {
    direct_ = {};
    for (uint32_t p = 0; p < kPages; ++p) {
        tPage& page = pages_[p];
        page.type = TypeOf(p);
        const uint8_t* read = nullptr;
        uint8_t* write = nullptr;
        uint32_t offset = 0;
        switch (page.type) {
        case kPageRam:
            page.read = ram_ ? ReadRam : ReadNone;
            page.write = ram_ ? WriteRam : WriteNone;
            read = ram_.get();
            write = ram_.get();
            break;
        case kPageRom:
            page.read = rom_ ? ReadRom : ReadNone;
            page.write = WriteNone;
            read = rom_;
            offset = (p << kPageShift) - kRomBase;
            break;
        case kPageIo:
            page.read = ReadIo;
            page.write = WriteIo;
            break;
        case kPageNone:
            page.read = ReadNone;
            page.write = WriteNone;
            read = kZeroPage;
            break;
        }
        for (uint32_t d = 0; d < kDirectPerPage; ++d) {
            const uint32_t index = p * kDirectPerPage + d;
            // The empty areas all show the same zero page; RAM and ROM their own bytes.
            const uint32_t at = page.type == kPageNone ? 0 : offset + (d << kDirectShift);
            direct_.read[index] = read ? read + at : nullptr;
            direct_.write[index] = write ? write + at : nullptr;
        }
    }
}

uint8_t C1541Memory::ReadRam(C1541Memory& m, tAddress* a) {
    return m.ram_[a->address & (kRamSize - 1)];
}

uint8_t C1541Memory::ReadRom(C1541Memory& m, tAddress* a) {
    return m.rom_[a->address - kRomBase];
}

uint8_t C1541Memory::ReadNone(C1541Memory&, tAddress*) {
    return 0;
}

uint8_t C1541Memory::ReadIo(C1541Memory& m, tAddress* a) {
    uint8_t value = 0;
    const uint16_t address = a->address;
    // The VIAs' blocks have no alias: their handler is called straight away.
    const tDriveIoBlock& entry = m.ioTable_[(address - kIoBase) / kIoBlockSize];
    const bool unhandled = entry.alias == 0 && (entry.mask & kIoRead) && entry.handler
                               ? entry.handler(entry.device, address, &value, kIoRead, m.flags_)
                               : m.IoAccess(a, &value, kIoRead);
    if (unhandled) value = m.io_ ? m.io_[address - kIoBase] : 0;
    return value;
}

void C1541Memory::WriteRam(C1541Memory& m, tAddress* a, uint8_t value) {
    m.ram_[a->address & (kRamSize - 1)] = value;
}

void C1541Memory::WriteIo(C1541Memory& m, tAddress* a, uint8_t value) {
    const uint16_t address = a->address;
    if (m.IoAccess(a, &value, kIoWrite) && m.io_) m.io_[address - kIoBase] = value;
}

void C1541Memory::WriteNone(C1541Memory&, tAddress*, uint8_t) {}

// ---- IMemory ---------------------------------------------------------------------------

int C1541Memory::Write(tAddress* address, uint8_t value) {
    // RAM first: the processor sends $0000 and $0001 here (the DOS's job queue), which on
    // the computer are the 6510's port.
    const uint16_t at = address->address;
    if (at < kRamSize && ram_) {
        ram_[at] = value;
        return 0;
    }
    pages_[at >> kPageShift].write(*this, address, value);
    return 0;
}

int C1541Memory::Read(tAddress* address, uint8_t* out) {
    const uint16_t at = address->address;
    if (at < kRamSize && ram_) {
        *out = ram_[at];
        return 0;
    }
    *out = pages_[at >> kPageShift].read(*this, address);
    return 0;
}

bool C1541Memory::IsKernalAt(tAddress* address, bool strict) {
    if (pages_[address->address >> kPageShift].type != kPageRom || !rom_) return false;
    return !strict || romBuiltin_;
}

int C1541Memory::BankAt(tAddress* address) {
    return pages_[address->address >> kPageShift].type;
}

void C1541Memory::SetWatchMask(uint32_t bits, bool on) {
    flags_ = on ? (flags_ | bits) : (flags_ & ~bits);
}

uint8_t C1541Memory::Peek(uint16_t address) {
    const uint32_t saved = flags_;
    flags_ |= kAccessInspect;
    tAddress at{address};
    uint8_t value = 0;
    Read(&at, &value);
    flags_ = saved;
    return value;
}

// ---- I/O -------------------------------------------------------------------------------

bool C1541Memory::AddIoBlock(const tDriveIoBlock& block) {
    const uint32_t end = uint32_t(block.base) + block.size;
    if (block.size == 0 || block.base < kIoBase || end > kIoEnd) return false;
    tDriveIoBlock entry = block;
    if (block.alias != 0) {
        if (block.alias < kIoBase || block.alias >= kIoEnd || block.period == 0) return false;
        const tDriveIoBlock& target = ioTable_[(block.alias - kIoBase) / kIoBlockSize];
        entry.device = target.device;
        entry.handler = target.handler;
        entry.mask = target.mask;
    }
    for (uint32_t at = block.base; at < end; at += kIoBlockSize)
        ioTable_[(at - kIoBase) / kIoBlockSize] = entry;
    return true;
}

bool C1541Memory::IoAccess(tAddress* address, uint8_t* value, uint32_t kind) {
    const tDriveIoBlock& entry = ioTable_[(address->address - kIoBase) / kIoBlockSize];
    uint16_t at = address->address;
    if (entry.alias != 0) at = uint16_t(entry.alias + (at - entry.base) % entry.period);
    if (!(entry.mask & kind) || !entry.handler) return true;
    return entry.handler(entry.device, at, value, kind, flags_);
}

// ---- snapshot --------------------------------------------------------------------------

void C1541Memory::SaveState(ISStream* stream) {
    TBlockWriter block(*stream, kStateTag);
    TBuffer ram(kRamSize), io(kIoSize);
    ram.ZeroFill();
    io.ZeroFill();
    if (ram_) std::memcpy(ram.Data(), ram_.get(), kRamSize);
    if (io_) std::memcpy(io.Data(), io_.get(), kIoSize);
    stream->WriteBuffer(ram);
    stream->WriteBuffer(io);
}

bool C1541Memory::LoadState(ISStream* stream) {
    TBlockReader block(*stream);
    TBuffer ram, io;
    if (!stream->ReadBuffer(&ram, kRamSize) || !stream->ReadBuffer(&io, kIoSize)) return false;
    if (!ram_ || !io_) AllocateBlocks();
    std::memcpy(ram_.get(), ram.ConstData(), kRamSize);
    std::memcpy(io_.get(), io.ConstData(), kIoSize);
    return true;
}

} // namespace CPU
