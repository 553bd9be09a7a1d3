// The KERNAL's serial input traps over the CIA pair's bus device: bytes taken, the end
// of a file, the wait for a byte and the read that gives up.

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/board/kernal_traps.h"
#include "machine/cpu/processor.h"
#include "tests/machine/cia/cia_rig.h"

namespace {

using cia_test::TCiaRig;
using cia_test::TFakeSerial;
using CPU::TKernalSerialTraps;

// The pair on a plain memory and the traps that ask it for its bus device.
class TTrapRig : public TCiaRig {
public:
    TTrapRig() : cpu(&memory), traps(*cia) {}
    // Runs a trap the way the processor does after decoding it at address.
    uint32_t Run(void (TKernalSerialTraps::*trap)(CPU::CProcessor&, const CPU::TInstruction&,
                                                  CPU::tContext&),
                 uint16_t address) {
        cpu.SetPc(uint16_t(address + 1));
        CPU::tContext context;
        (traps.*trap)(cpu, record, context);
        return context.extra;
    }
    CPU::CProcessor5610 cpu;
    TKernalSerialTraps traps;
    CPU::TInstruction record{};
};

TEST(KernalSerialTraps, AcptrTakesBytesMarksEndAndGivesUp) {
    TTrapRig r;
    // Without a device the read fails at once with A = 0.
    r.cpu.SetA(0x55);
    EXPECT_EQ(r.Run(&TKernalSerialTraps::KernalAcptrTrap, 0xEE14), 2u);
    EXPECT_EQ(r.cpu.Registers().pc, 0xEE16);
    EXPECT_EQ(r.cpu.Registers().a, 0);

    auto* drive = new TFakeSerial;
    r.cia->SetSerialDevice(drive);
    drive->events = {0x41, 0x10042};
    r.memory.Ram()[0x90] = 0;
    EXPECT_EQ(r.Run(&TKernalSerialTraps::KernalAcptrTrap, 0xEE14), 4u);
    EXPECT_EQ(r.cpu.Registers().pc, 0xEE79);
    EXPECT_EQ(r.memory.Ram()[0xA4], 0x41);
    EXPECT_EQ(r.memory.Ram()[0x90], 0);
    r.Run(&TKernalSerialTraps::KernalAcptrTrap, 0xEE14);
    EXPECT_EQ(r.memory.Ram()[0xA4], 0x42);
    EXPECT_EQ(r.memory.Ram()[0x90], 0x40) << "end of file";

    // No byte: the trap runs again, 100000 times, then gives up.
    int tries = 0;
    for (;;) {
        ++tries;
        const uint32_t cost = r.Run(&TKernalSerialTraps::KernalAcptrTrap, 0xEE14);
        if (r.cpu.Registers().pc != 0xEE14) {
            EXPECT_EQ(cost, 2u);
            break;
        }
        ASSERT_LT(tries, 200000);
    }
    EXPECT_EQ(tries, 100001);
    EXPECT_EQ(r.cpu.Registers().pc, 0xEE16);
    EXPECT_EQ(r.cpu.Registers().a, 0);
}

TEST(KernalSerialTraps, TheEndOfAFileJoinsTheStatusBitsAlreadySet) {
    // ST as an earlier part of the transfer left it: a timeout ($02), a verify error
    // ($10), a missing device ($80). Only the last byte adds $40, and nothing is cleared.
    const struct {
        int32_t event;
        uint8_t before, after;
    } cases[] = {
        {0x10041, 0x00, 0x40}, {0x10041, 0x02, 0x42}, {0x10041, 0x10, 0x50}, {0x10041, 0x80, 0xC0},
        {0x10041, 0x40, 0x40}, {0x00041, 0x02, 0x02}, {0x00041, 0x52, 0x52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "event " << std::hex << c.event << ", ST " << int(c.before));
        TTrapRig r;
        auto* drive = new TFakeSerial;
        r.cia->SetSerialDevice(drive);
        drive->events = {c.event};
        r.memory.Ram()[0x90] = c.before;
        r.Run(&TKernalSerialTraps::KernalAcptrTrap, 0xEE14);
        EXPECT_EQ(r.cpu.Registers().pc, 0xEE79);
        EXPECT_EQ(r.memory.Ram()[0xA4], 0x41);
        EXPECT_EQ(r.memory.Ram()[0x90], c.after);
    }
}

TEST(KernalSerialTraps, ReceiveByteWaitsForTheDevice) {
    TTrapRig r;
    r.memory.Ram()[0xA5] = 7;
    EXPECT_EQ(r.Run(&TKernalSerialTraps::KernalReceiveByteTrap, 0xEE5A), 4u);
    EXPECT_EQ(r.cpu.Registers().pc, 0xEE76) << "no device: done, nothing received";
    EXPECT_EQ(r.memory.Ram()[0xA5], 0);

    auto* drive = new TFakeSerial;
    r.cia->SetSerialDevice(drive);
    r.Run(&TKernalSerialTraps::KernalReceiveByteTrap, 0xEE5A);
    EXPECT_EQ(r.cpu.Registers().pc, 0xEE5A) << "waits in the loop";
    drive->events = {0x99};
    r.Run(&TKernalSerialTraps::KernalReceiveByteTrap, 0xEE5A);
    EXPECT_EQ(r.cpu.Registers().pc, 0xEE76);
    EXPECT_EQ(r.memory.Ram()[0xA4], 0x99);
}

} // namespace
