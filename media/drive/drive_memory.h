#pragma once

// CPU::C1541Memory: the address space of the 1541's 6502.
//
//   $0000-$07FF  2 KB RAM (not mirrored above: $0800-$17FF read 0)
//   $1800-$1FFF  I/O: 128 blocks of 16 bytes; VIA 1 claims $1800, VIA 2 $1C00. An
//                unclaimed byte is a plain backing byte, so $1810 reads what was last
//                written there.
//   $C000-$FFFF  16 KB DOS ROM: the built-in image ("rom" 162) or a file of the user's
//   everything else reads 0 and ignores writes.
//
// The processor reaches RAM and ROM through direct pages (one load per access); I/O and
// the empty areas go through Read and Write, where the page table picks the handler.

#include <cstdint>
#include <memory>

#include "machine/memory/imemory.h"
#include "machine/memory/io_map.h"

namespace CPU {

class ISStream;

// One claim on the I/O area: size bytes from base (whole 16-byte blocks). A claim with
// an alias repeats the block at that address (its device, handler and mask) with the
// given period.
struct tDriveIoBlock {
    uint16_t base = 0;
    uint16_t size = 0;
    uint16_t alias = 0;
    uint16_t period = 0;
    uint32_t mask = 0; // kIoWrite | kIoRead: what the handler takes
    void* device = nullptr;
    TIoHandler handler = nullptr;
};

class C1541Memory : public IMemory {
public:
    static constexpr uint32_t kRamSize = 2048;
    static constexpr uint32_t kRomSize = 16384;
    static constexpr uint32_t kIoSize = 2048;
    static constexpr uint16_t kIoBase = 0x1800;
    static constexpr uint16_t kRomBase = 0xC000;
    static constexpr uint32_t kPageShift = 11; // 2 KB pages
    static constexpr uint32_t kPages = 32;
    static constexpr uint32_t kIoBlockSize = 16;
    static constexpr uint32_t kIoBlocks = kIoSize / kIoBlockSize;

    // What a page holds (BankAt answers these).
    enum PageType : int {
        kPageRam = 0,
        kPageRom = 1,
        kPageIo = 2,
        kPageNone = 16,
    };

    C1541Memory();
    ~C1541Memory() override;
    C1541Memory(const C1541Memory&) = delete;
    C1541Memory& operator=(const C1541Memory&) = delete;

    // ---- IMemory ----
    const tDirectPages* DirectPages() override { return &direct_; }
    int Write(tAddress* address, uint8_t value) override;
    int Read(tAddress* address, uint8_t* out) override;
    // A ROM page, and with strict only while the built-in image is in: the idle and
    // fast-loading traps sit at addresses of that image's code.
    bool IsKernalAt(tAddress* address, bool strict) override;
    int BankAt(tAddress* address) override;
    void SetWatchMask(uint32_t bits, bool on) override;
    uint32_t Mode(tAddress*) override { return 0; }
    bool IsUltimax() override { return false; }

    // ---- blocks and ROM ----
    // Releases RAM, I/O backing and ROM; the map then reads 0 everywhere until the blocks
    // are allocated again.
    void ReleaseBlocks();
    // New zeroed RAM and I/O backing blocks.
    void AllocateBlocks();
    // RAM and I/O backing to zeros, page table rebuilt (every drive reset).
    void Clear();
    // The built-in 1541 DOS image. Without one the ROM area reads 0.
    void LoadRomResource();
    // The stream's first 16384 bytes become the ROM (a shorter file reads 0 beyond its
    // end). False, with no ROM left, when the stream is not open or holds nothing.
    bool LoadRom(ISStream& stream);
    void ReleaseRom();
    bool HasRom() const { return rom_ != nullptr; }
    bool HasBuiltinRom() const { return rom_ != nullptr && romBuiltin_; }

    // ---- I/O ----
    // False for a claim outside $1800-$1FFF, of size 0, or whose alias lies outside.
    bool AddIoBlock(const tDriveIoBlock& block);
    // The claim of the address's block; an alias first moves the address into the block
    // it repeats. True when no handler took the access (the backing byte serves it).
    bool IoAccess(tAddress* address, uint8_t* value, uint32_t kind);
    // Recomputes the page table and the direct pages from the blocks.
    void MapPages();

    // ---- inspection ----
    // The byte at an address without side effects (I/O answers as a peek).
    uint8_t Peek(uint16_t address);
    // RAM byte of $0000-$07FF, without side effects; 0 without RAM.
    uint8_t RamByte(uint16_t address) const { return ram_ ? ram_[address & (kRamSize - 1)] : 0; }
    void SetRamByte(uint16_t address, uint8_t value) {
        if (ram_) ram_[address & (kRamSize - 1)] = value;
    }
    uint8_t* Ram() { return ram_.get(); }
    uint8_t* IoBacking() { return io_.get(); }
    const uint8_t* Rom() const { return rom_; }
    uint32_t AccessFlags() const { return flags_; }

    // ---- snapshot ----
    // u16 tag 1, the 2048 RAM bytes, the 2048 I/O backing bytes. The ROM is not saved.
    void SaveState(ISStream* stream);
    // False (nothing changed) when the stream runs short.
    bool LoadState(ISStream* stream);

private:
    using TRead = uint8_t (*)(C1541Memory& m, tAddress* address);
    using TWrite = void (*)(C1541Memory& m, tAddress* address, uint8_t value);
    struct tPage {
        TRead read;
        TWrite write;
        PageType type;
    };

    static uint8_t ReadRam(C1541Memory& m, tAddress* a);
    static uint8_t ReadRom(C1541Memory& m, tAddress* a);
    static uint8_t ReadIo(C1541Memory& m, tAddress* a);
    static uint8_t ReadNone(C1541Memory& m, tAddress* a);
    static void WriteRam(C1541Memory& m, tAddress* a, uint8_t value);
    static void WriteIo(C1541Memory& m, tAddress* a, uint8_t value);
    static void WriteNone(C1541Memory& m, tAddress* a, uint8_t value);

    static PageType TypeOf(uint32_t page);

    std::unique_ptr<uint8_t[]> ram_;
    std::unique_ptr<uint8_t[]> io_;
    // The ROM in use: the built-in resource's bytes (borrowed, never freed) or romOwned_.
    const uint8_t* rom_ = nullptr;
    std::unique_ptr<uint8_t[]> romOwned_;
    bool romBuiltin_ = false;

    tPage pages_[kPages];
    tDriveIoBlock ioTable_[kIoBlocks];
    uint32_t flags_ = 0;
    tDirectPages direct_;
};

} // namespace CPU
