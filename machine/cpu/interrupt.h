#pragma once

// What chips, cartridges, plugins and drives see of a processor: the sources of its IRQ
// and NMI lines, the interface that raises them, and the line callback the board wires
// the chips with.

#include <cstdint>

#include "machine/callback.h"

namespace CPU {

// The sources of the IRQ and NMI lines, as the bits they hold in the processor's line
// words (bits 0-2 of a word are its enable, pending and latched bits). A source is raised
// and lowered by its bit: the line word, the chips and the snapshot all speak in masks.
enum class TInterruptSource : uint32_t {
    Cia1 = 0x008, // CIA 1, on the IRQ line
    Cia2 = 0x010, // CIA 2, on the NMI line
    Vic = 0x020,
    Crt = 0x040, // cartridges and RAM expansions
    Ext = 0x080, // extension plugins
    Res = 0x100, // the RESTORE key, on the NMI line
    // The 1541's processor: its two VIAs take the sources of the CIAs, both on IRQ.
    Via1 = Cia1,
    Via2 = Cia2,
};

// The bit of a source in a line word.
constexpr uint32_t SourceBits(TInterruptSource source) {
    return static_cast<uint32_t>(source);
}

// The sources a chip can drive (bits 3-7): "RES" is the keyboard's, not a chip's.
constexpr uint32_t kChipSourceBits = 0x0F8;
// Every source bit of a line word.
constexpr uint32_t kAllSourceBits = 0x1F8;

// The names the monitor shows, in bit order from bit 3.
constexpr const char* kInterruptSourceNames[] = {"CIA1", "CIA2", "VIC", "CRT", "EXT", "RES"};

// How long a new request is held off, from the delay it is raised with: the cycles
// between the event and the end of the current processor step, less one. A positive
// delay (the event came early in the step) may be served at the end of that step; 0 (its
// last cycle) after the next instruction, unless the current one took an extra cycle; a
// negative one (it falls into the next step) one instruction later.
enum class THoldOff : uint8_t {
    EndOfStep,
    UnlessExtraCycle,
    OneInstruction,
};

constexpr THoldOff HoldOffFor(int32_t delay) {
    return delay > 0    ? THoldOff::EndOfStep
           : delay == 0 ? THoldOff::UnlessExtraCycle
                        : THoldOff::OneInstruction;
}

// A processor as its chips and cartridges see it. Never deleted through this interface.
class IInterrupt {
public:
    // delay: see THoldOff.
    virtual void SetIrq(TInterruptSource source, bool on, int32_t delay) = 0;
    virtual void SetNmi(TInterruptSource source, bool on, int32_t delay) = 0;
    // Bus stall request: count cycles, less those (first, second) that the instruction
    // decoded ahead can still spend writing.
    virtual void StealCycles(int32_t count, int32_t first, int32_t second) = 0;
    // Program counter from $FFFC. Registers are not touched.
    virtual void Reset() = 0;
    virtual void Halt() = 0;

protected:
    ~IInterrupt() = default;
};

// A chip's interrupt output as the board wires it: (source, on, delay).
using TInterruptLine = TCallbackFor<void(TInterruptSource, bool, int32_t)>;

} // namespace CPU
