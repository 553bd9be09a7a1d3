#pragma once

// CPU::IRomModule: everything plugged into the expansion port (plain and bank-switching
// ROM cartridges, freezers, RAM expansions and the internal SID, plugin and debug kinds).
// The memory map holds at most one, asks it for the EXROM and GAME lines, lets it answer
// accesses of the cartridge ROM areas first and saves it in snapshots.
//
// The bodies here are the trivial ones: a module that overrides nothing handles no access,
// drives neither line and keeps no state of its own.

#include <cstdint>

// The chip list of a cartridge image (load address, chip size, highest bank per record).
class CartridgeBankMap;

namespace CPU {

class CMemory;
class IInterrupt;
class ISStream;

class IRomModule {
public:
    // Line bits as Lines() and LineBits() report them: a set bit is the inactive (high)
    // level of the line, as the PLA sees it.
    static constexpr uint32_t kExromHigh = 0x10;
    static constexpr uint32_t kGameHigh = 0x08;

    // Types beyond the CRT hardware numbers, for the modules Ombrel makes itself.
    static constexpr uint32_t kTypeSid = 4096;
    static constexpr uint32_t kTypePlugin = 4097;
    static constexpr uint32_t kTypeRamExpansion = 4098;
    static constexpr uint32_t kTypeDebug = 4099;

    // Size of the CRT header a module keeps a copy of.
    static constexpr uint32_t kHeaderSize = 64;

    virtual ~IRomModule() = default;

    // Asked first for every access to a page mapped to cartridge ROM, with the memory's
    // current bank number, which the module may change. Return false when the module
    // answered the access itself, true to let the memory use its ROM buffer at the bank.
    virtual bool Write(uint16_t address, uint8_t* value, uint32_t* bank) {
        (void)address, (void)value, (void)bank;
        return true;
    }
    virtual bool Read(uint16_t address, uint8_t* out, uint32_t* bank) {
        (void)address, (void)out, (void)bank;
        return true;
    }

    virtual void Attach(CMemory* memory) { (void)memory; }
    virtual void Detach(CMemory* memory) { (void)memory; }

    // header: the 64-byte CRT header; chips: the image's chip list.
    virtual void Load(const uint8_t* header, const CartridgeBankMap& chips) {
        (void)header, (void)chips;
    }

    virtual void Reset(IInterrupt* interrupt, bool hard) { (void)interrupt, (void)hard; }

    // A module restored from a snapshot may take over what the live one holds.
    virtual void TakeOver(IRomModule* previous) { (void)previous; }

    // Turns the three low 6510 port bits into the 5-bit memory mode by adding the line
    // bits. This body adds none: both lines pulled low.
    virtual uint32_t Lines(uint32_t portBits) const { return portBits; }

    // Bits 0/1: reads of $DE00-$DEFF / $DF00-$DFFF reach the I/O map even while $D000 is
    // not banked to I/O; bits 2/3: the same for writes.
    virtual uint32_t IoMask() const { return 0; }

    // Whether a write that Write() left unhandled goes into the module's buffer, not RAM.
    virtual bool IsWritable(uint16_t address) const {
        (void)address;
        return false;
    }

    virtual void LoadState(ISStream* stream) { (void)stream; }
    virtual void SaveState(ISStream* stream) { (void)stream; }

    // CRT hardware type, or one of the kType* values above.
    virtual uint32_t Type() const { return 0; }
    virtual uint32_t LineBits() const { return 0; }
    // A status value the board shows for the module each frame.
    virtual uint32_t LedState() const { return 0; }
    virtual void Freeze(uint32_t argument) { (void)argument; }
    // Whether the memory saves the module in a snapshot at all.
    virtual bool HasState() const { return true; }
};

} // namespace CPU
