#pragma once

// CPU::CMemory: the Commodore 64's address space as the rest of the machine sees it.
//
// 64 KB of RAM, the BASIC, character and KERNAL ROMs, the 1 MB cartridge ROM buffer and
// the 4 KB I/O area with its register windows, banked by the 6510 port's three low bits
// and the cartridge's EXROM and GAME lines into sixteen 4 KB pages. Every page has one
// read and one write handler, recomputed only when the port, a line, the cartridge, a
// ROM or a hook changes. RAM and ROM pages also carry a direct pointer, so the common
// access is one table look-up and an array index; I/O pages dispatch through TIoMap.
//
//   memory.h            this interface
//   memory.cpp          blocks, ROM images, power-on, the 6510 port
//   memory_map.cpp      the bank table and the page handlers
//   memory_io.cpp       register windows, hooks, the empty expansion port's answer
//   memory_state.cpp    the snapshot section
//   cartridge/crt_image.cpp   CRT images into the cartridge buffer

#include <cstdint>
#include <memory>

#include "machine/interfaces/rom_module.h"
#include "machine/memory/imemory.h"
#include "machine/memory/io_map.h"

namespace CPU {

class IInterrupt;
class ISStream;

// What a page shows; which page shows what under each mode is the PLA's decoding (the
// bank switching table of the Commodore 64 Programmer's Reference Guide, memory map).
enum BankKind : int {
    kBankRam = 0,
    kBankIo = 1,
    kBankBasic = 2,
    kBankCharacters = 3,
    kBankKernal = 4,
    kBankCartridge = 5, // ROML/ROMH at $8000, 16 KB per bank
    kBankUltimax = 6,   // ROMH at $E000: the upper half of each 16 KB bank
    kBankKinds = 7,
};

class CMemory : public IMemory {
public:
    static constexpr uint32_t kRamSize = 65536;
    static constexpr uint32_t kIoSize = 4096;
    static constexpr uint32_t kCartridgeBufferSize = 1048576;
    static constexpr uint32_t kCartridgeBankSize = 16384;
    static constexpr uint32_t kCartridgeBanks = kCartridgeBufferSize / kCartridgeBankSize;
    // The 6510 port's external inputs after reset: cassette sense (bit 4) high, the
    // three banking pins pulled up; the mask names the pins an outside device drives.
    static constexpr uint8_t kPortInputReset = 0x17;
    static constexpr uint8_t kPortInputMask = 0x37;
    // Mode bits: LORAM, HIRAM, CHAREN from the port, then GAME and EXROM (1 = high).
    static constexpr uint32_t kModeNoCartridge = 0x18;

    using TQuitHandler = void (*)(void* context, int exitCode);

    CMemory();
    ~CMemory() override;
    CMemory(const CMemory&) = delete;
    CMemory& operator=(const CMemory&) = delete;

    // ---- IMemory ----
    int Write(tAddress* a, uint8_t value) final {
        const uint16_t address = a->address;
        if (uint8_t* p = direct_.write[address >> 8]; p && address > 1) {
            p[address & 0xFF] = value;
            return 0;
        }
        return write_[address >> 12](this, a, &value, address >> 12);
    }
    int Read(tAddress* a, uint8_t* out) final {
        const uint16_t address = a->address;
        if (const uint8_t* p = direct_.read[address >> 8]; p && address > 1) {
            *out = p[address & 0xFF];
            return 0;
        }
        return read_[address >> 12](this, a, out, address >> 12);
    }
    const tDirectPages* DirectPages() final { return &direct_; }
    bool IsKernalAt(tAddress* a, bool strict) override;
    int BankAt(tAddress* a) override;
    // Inline: the video chip calls both once per raster line.
    void SetWatchMask(uint32_t bits, bool on) final {
        if (on)
            flags_ |= bits;
        else
            flags_ &= ~bits;
    }
    uint32_t Mode(tAddress* a) override;
    bool IsUltimax() final { return cartridge_ && (mode_ & 0x18) == 0x10; }

    // The same accesses on a plain address, for callers inside the machine.
    uint8_t ReadByte(uint16_t address) {
        tAddress a{address};
        uint8_t v = 0;
        Read(&a, &v);
        return v;
    }
    void WriteByte(uint16_t address, uint8_t value) {
        tAddress a{address};
        Write(&a, value);
    }
    // A read with the inspection flag set: no chip or identification state changes.
    uint8_t Peek(uint16_t address);

    // A pointer to the byte the address maps to (current banking, or the record's bank)
    // and the bytes from there to the end of that region; null and 0 for a missing block.
    uint8_t* GetReadPointer(tAddress* a, uint32_t* count);
    // The ROM byte at $8000-$BFFF in the current bank; unless raw the cartridge answers
    // first. 0 without a buffer or outside the area.
    uint8_t ReadCartridgeRom(tAddress* a, bool raw);
    // One I/O byte through the register windows; unclaimed bytes use the backing store.
    // Inline: every access to the I/O page comes through here.
    uint8_t ReadIo(tAddress* a) {
        uint8_t v = 0;
        if (io_.Access(a, &v, kIoRead, flags_) && block_[kBankIo])
            v = block_[kBankIo][(a->address - 0xD000) & 0xFFF];
        return v;
    }
    void WriteIo(tAddress* a, uint8_t value) {
        if (io_.Access(a, &value, kIoWrite, flags_) && block_[kBankIo])
            block_[kBankIo][(a->address - 0xD000) & 0xFFF] = value;
    }

    // Register windows (hook false) and hook ranges (hook true). See memory_io.cpp.
    // False when the map refused the range (full, empty or out of bounds).
    bool MapIoArea(const TIoRange& range, bool hook);
    void UnmapIoArea(const TIoRange& range, bool hook);
    // Who answers $DE00-$DFFF: 0 a chip window, 1 the expansion-port hooks alone,
    // 2 the hooks, then the empty port's answer.
    void SetIo2Mode(int mode);

    // ---- blocks and ROM images ----
    // Fresh RAM and I/O backing store (zeroed; PowerOn fills them).
    void AllocateRam();
    // The image of a resource ("rom", id) into a kind's block. An image shorter than its
    // slot is filled up with $FF, a longer one cut. The size of the resource, or -1.
    int64_t LoadRomResource(int kind, const char* type, uint32_t id);
    // The whole stream into a kind's block, with the same fill rule. False when closed.
    bool LoadRomStream(int kind, ISStream* stream);
    // A kind's block from outside bytes (count at most the slot, the rest $FF).
    bool LoadRomBytes(int kind, const uint8_t* bytes, uint32_t count);
    void FreeBank(int kind);
    void UnloadRoms();
    bool HasBlock(int kind) const { return kind >= 0 && kind < kBankKinds && block_[kind]; }
    static uint32_t KindSize(int kind);

    void PowerOn();
    void ResetPort(bool keep);
    void UpdateMemoryMap();

    // ---- cartridges (cartridge/crt_image.cpp) ----
    bool LoadCrt(const uint8_t* bytes, uint32_t length);
    bool LoadBuiltinCrt();
    bool LoadCrtStream(ISStream* stream);
    IRomModule* AttachCartridge(uint32_t* flags, uint32_t type, bool hard);
    // Drops the ROM buffer and detaches and deletes the cartridge.
    void RemoveCartridge();
    IRomModule* Cartridge() const { return cartridge_.get(); }
    uint8_t* CartridgeRom() const { return block_[kBankCartridge]; }
    uint32_t CartridgeImageSize() const { return imageSize_; }
    uint32_t CartridgeBank() const { return bank_; }
    void SetCartridgeBank(uint32_t bank) { bank_ = bank % kCartridgeBanks; }

    // ---- state (memory_state.cpp) ----
    // False when the section does not fit; the memory is then left as it was.
    bool LoadState(ISStream* stream);
    bool SaveState(ISStream* stream);

    // ---- wiring ----
    void SetInterrupt(IInterrupt* interrupt) { interrupt_ = interrupt; }
    IInterrupt* Interrupt() const { return interrupt_; }
    uint32_t AccessFlags() const { return flags_; }
    uint8_t* Ram() const { return block_[kBankRam]; }
    uint8_t* IoStore() const { return block_[kBankIo]; }
    uint32_t CurrentMode() const { return mode_; }
    // The port as the pins show it now (what $0001 reads).
    uint8_t PortValue() const;
    // The external input byte the datasette drives (bit 4: cassette switch sense).
    uint8_t* ExternalInput() { return &portInput_; }
    uint8_t FloatingLatch() const { return portFloat_; }

    // The debug cartridge's exit register ends the program through here.
    void SetQuitHandler(TQuitHandler handler, void* context) {
        quitHandler_ = handler;
        quitContext_ = context;
    }
    void PostQuit(int exitCode);
    bool QuitPosted() const { return quitPosted_; }
    int QuitCode() const { return quitCode_; }

    // The answers of the I/O area's own windows (public for TIoRange records).
    static bool ForwardExpansionIo(void* memory, uint16_t address, uint8_t* value, uint32_t mode,
                                   uint32_t flags);
    static bool ExpansionIoDefault(void* memory, uint16_t address, uint8_t* value, uint32_t mode,
                                   uint32_t flags);

private:
    using TReadHandler = int (*)(CMemory*, tAddress*, uint8_t*, uint32_t page);
    using TWriteHandler = int (*)(CMemory*, tAddress*, uint8_t*, uint32_t page);

    // The kind page p shows under a 5-bit mode.
    static int KindAt(uint32_t page, uint32_t mode);
    void InstallPage(uint32_t page, uint32_t mode);
    void ClearPages();
    void SetBlock(int kind, std::unique_ptr<uint8_t[]> block, bool fromResource);
    void DropCartridge();
    void DetachAndDeleteCartridge();
    uint32_t ComputeMode(uint8_t port) const;
    uint8_t ExpansionIdRead(uint16_t address, uint8_t value);

    // Page handlers by kind (memory_map.cpp).
    static int ReadNull(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int WriteNull(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int ReadOpen(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int ReadDirect(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int WriteDirect(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int ReadPort(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int WritePort(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int ReadIoPage(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int WriteIoPage(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int ReadCart(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int WriteCart(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int ReadCartIo(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int WriteCartIo(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int ReadHook(CMemory*, tAddress*, uint8_t*, uint32_t);
    static int WriteHook(CMemory*, tAddress*, uint8_t*, uint32_t);

    // Per page: the handlers in force; the handlers that hooks fall back to; the block
    // pointers of RAM and ROM kinds that the direct handlers use; the kind installed for
    // reading. The fast path, by 256-byte page: RAM and ROM that nothing else watches
    // (the port page's RAM too, above the port's two bytes); null sends the access to
    // the handler.
    TReadHandler read_[16];
    TWriteHandler write_[16];
    tDirectPages direct_;
    TReadHandler underRead_[16];
    TWriteHandler underWrite_[16];
    const uint8_t* readBase_[16] = {};
    uint8_t* writeBase_[16] = {};
    int pageKind_[16] = {};
    // Page $D under a cartridge's I/O mask: what the page shows outside the windows.
    TReadHandler cartIoRead_ = nullptr;
    TWriteHandler cartIoWrite_ = nullptr;
    uint32_t cartIoMask_ = 0;

    // Backing blocks of kinds 0-5 (kind 6 is the cartridge buffer + 8 KB).
    std::unique_ptr<uint8_t[]> owned_[kBankKinds - 1];
    uint8_t* block_[kBankKinds] = {};
    bool fromResource_[kBankKinds] = {};

    // 6510 port: DDR and DATA live in RAM bytes 0 and 1.
    uint8_t portFloat_ = 0;                  // last value driven on each pin
    uint8_t portInput_ = kPortInputReset;    // external inputs
    uint8_t portInputMask_ = kPortInputMask; // pins driven from outside
    uint8_t portCached_ = 0;                 // output at the last map update
    uint32_t mode_ = kModeNoCartridge | 7;

    uint32_t bank_ = 0; // current cartridge bank
    std::unique_ptr<IRomModule> cartridge_;
    uint32_t imageSize_ = 0; // one past the highest buffer byte the image filled
    IInterrupt* interrupt_ = nullptr;

    TIoMap io_;
    TIoRangeMap expansionHooks_{0xDE00};
    TIoRangeMap hooks_{TIoRangeMap::kNoIndex};
    uint32_t flags_ = 0;
    // Empty expansion port identification: three reads of $DFFF unlock it.
    uint8_t idState_ = 0;

    TQuitHandler quitHandler_ = nullptr;
    void* quitContext_ = nullptr;
    bool quitPosted_ = false;
    int quitCode_ = 0;
};

// The video chip's fetch fold in Ultimax mode: $3000, $7000 and $B000 pages land on the
// cartridge's ROMH top at $F000 (the VIC sees ROMH there instead of RAM).
void VicUltimaxFold(tAddress* a);

} // namespace CPU
