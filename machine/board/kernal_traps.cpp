#include "machine/board/kernal_traps.h"

#include "machine/cia/cia.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/serial.h"

namespace CPU {

namespace {

// Where each trap resumes in the KERNAL's serial input routine.
constexpr uint16_t kAcptrGiveUp = 0xEE16;
constexpr uint16_t kAcptrDone = 0xEE79;
constexpr uint16_t kReceiveDone = 0xEE76;
// Zero page: the byte being received, its bit count, the I/O status byte.
constexpr uint8_t kZpByte = 0xA4;
constexpr uint8_t kZpCount = 0xA5;
constexpr uint8_t kZpStatus = 0x90;
constexpr uint8_t kStatusEndOfFile = 0x40;
// A byte event's flag for the last byte of a file.
constexpr int32_t kEventLastByte = 0x10000;
// What a trap costs: a byte taken, or a read that gives up.
constexpr uint32_t kTrapCycles = 4;
constexpr uint32_t kGiveUpCycles = 2;

// Zero page is read and written through the processor's own zero-page addressing.
void WriteZp(CProcessor& cpu, uint8_t address, uint8_t value) {
    const uint8_t operands[2] = {address, 0};
    cpu.WriteOperand(TAddressing::Zp, operands, value);
}
uint8_t ReadZp(CProcessor& cpu, uint8_t address) {
    const uint8_t operands[2] = {address, 0};
    uint8_t value = 0;
    cpu.ReadOperand(TAddressing::Zp, operands, &value);
    return value;
}

} // namespace

void TKernalSerialTraps::KernalReceiveByteTrap(CProcessor& cpu, const TInstruction&,
                                               tContext& context) {
    context.extra += kTrapCycles;
    ISerial* device = cia_.SerialDevice();
    if (!device) {
        WriteZp(cpu, kZpByte, 0);
        WriteZp(cpu, kZpCount, 0);
        cpu.SetPc(kReceiveDone);
        return;
    }
    const int32_t event = device->TakeEvent();
    WriteZp(cpu, kZpByte, event != -1 ? uint8_t(event) : 0);
    WriteZp(cpu, kZpCount, 0);
    // No byte yet: run the loop (and this trap) again in the next step.
    cpu.SetPc(event != -1 ? kReceiveDone : kReceiveLoopAddress);
}

void TKernalSerialTraps::KernalAcptrTrap(CProcessor& cpu, const TInstruction&, tContext& context) {
    ISerial* device = cia_.SerialDevice();
    if (!device) {
        context.extra += kGiveUpCycles;
        cpu.SetA(0);
        cpu.SetPc(kAcptrGiveUp);
        return;
    }
    const int32_t event = device->TakeEvent();
    if (event != -1) {
        context.extra += kTrapCycles;
        wait_ = 0;
        WriteZp(cpu, kZpByte, uint8_t(event));
        WriteZp(cpu, kZpCount, 0);
        // As the KERNAL's own EOI path does, the flag joins what the status holds: a
        // timeout or verify error noted earlier in the same transfer stays visible.
        if (event & kEventLastByte)
            WriteZp(cpu, kZpStatus, uint8_t(ReadZp(cpu, kZpStatus) | kStatusEndOfFile));
        cpu.SetPc(kAcptrDone);
        return;
    }
    if (wait_++ >= kAcptrRetries) {
        context.extra += kGiveUpCycles;
        cpu.SetA(0);
        cpu.SetPc(kAcptrGiveUp);
        wait_ = 0;
        return;
    }
    context.extra += kTrapCycles;
    cpu.SetPc(kAcptrAddress);
}

} // namespace CPU
