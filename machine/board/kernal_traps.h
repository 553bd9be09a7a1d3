#pragma once

// The KERNAL's serial input routine (ACPTR at $EE13) shortcut for drives that hand over
// whole bytes: the board installs one of the two traps according to the fast-loading
// mode, beside its LOAD and SAVE traps. Both take the byte the device has ready
// (ISerial::TakeEvent) instead of clocking its bits in over the bus.

#include <cstdint>

namespace CPU {

class CCia;
class CProcessor;
struct TInstruction;
struct tContext;

class TKernalSerialTraps {
public:
    // Where the traps sit.
    static constexpr uint16_t kAcptrAddress = 0xEE14;       // after ACPTR's first opcode
    static constexpr uint16_t kReceiveLoopAddress = 0xEE5A; // its bit loop
    // ACPTR trap: tries without a byte before the read gives up.
    static constexpr int32_t kAcptrRetries = 100000;

    // The traps ask the pair for its bus device at each call.
    explicit TKernalSerialTraps(CCia& cia) : cia_(cia) {}

    // A machine reset or a snapshot load starts the wait over.
    void Reset() { wait_ = 0; }

    // On the bit loop: 4 cycles; the device's byte into $A4 and on to the routine's end,
    // or, with a device but no byte yet, the loop again at the next step.
    void KernalReceiveByteTrap(CProcessor& cpu, const TInstruction& record, tContext& context);
    // At the routine's start: 4 cycles; the byte (bit 16: the end of the file, $40 set
    // in the status beside its other bits), or another try at the next step, giving up (2 cycles, A
    // = 0) after kAcptrRetries tries without one or at once without a device.
    void KernalAcptrTrap(CProcessor& cpu, const TInstruction& record, tContext& context);

private:
    CCia& cia_;
    int32_t wait_ = 0; // ACPTR tries without a byte
};

} // namespace CPU
