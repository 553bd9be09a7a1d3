// CIA 2's serial-bus port, the device factory and bridge, the user port, the tape port
// and the KERNAL serial traps, with fake devices on the bus.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/machine/cia/cia_rig.h"

namespace {

using cia_test::TCiaRig;
using cia_test::TFakeSerial;
using cia_test::THookedFactory;

// Port A bits (C64 memory map, $DD00).
constexpr uint8_t kAtnOut = 0x08, kClkOut = 0x10, kDataOut = 0x20, kClkIn = 0x40, kDataIn = 0x80;

TEST(CiaSerialBus, WithoutDeviceInputsMirrorTheMachinesOwnPulls) {
    TCiaRig r;
    r.Write(0xDD02, 0x3F);
    r.Write(0xDD00, 0x00);
    EXPECT_EQ(r.Read(0xDD00) & (kClkIn | kDataIn), kClkIn | kDataIn);
    r.Write(0xDD00, kClkOut);
    EXPECT_EQ(r.Read(0xDD00) & (kClkIn | kDataIn), kDataIn);
    r.Write(0xDD00, kClkOut | kDataOut);
    EXPECT_EQ(r.Read(0xDD00) & (kClkIn | kDataIn), 0);
    // Inputs read high: the VIC bank bits follow the pins.
    r.Write(0xDD02, 0x3C);
    EXPECT_EQ(r.Read(0xDD00) & 0x03, 0x03);
}

TEST(CiaSerialBus, WiredAndOfMachineAndDevice) {
    TCiaRig r;
    auto* drive = new TFakeSerial;
    r.cia->SetSerialDevice(drive);
    r.Write(0xDD02, 0x3F);
    drive->pulls = 0x1F & ~0x04; // the drive holds DATA
    r.Write(0xDD00, kAtnOut);
    EXPECT_EQ(drive->lastAtn, 0) << "the machine pulls ATN";
    ASSERT_FALSE(drive->seen.empty());
    EXPECT_EQ(drive->seen.back(), 0x1F & ~0x04 & ~0x01) << "the bus: ATN and DATA low";
    EXPECT_EQ(r.Read(0xDD00) & (kClkIn | kDataIn), kClkIn);
    EXPECT_EQ(r.cia->UserPortWord() & 0x0100, 0) << "user-port ATN bit follows";
    r.Write(0xDD00, 0x00);
    EXPECT_EQ(drive->lastAtn, 1);
    EXPECT_EQ(r.cia->UserPortWord() & 0x0100, 0x0100);
    // An inspection read shows the port register without asking the device.
    const size_t asked = drive->seen.size();
    r.Peek(0xDD00);
    EXPECT_EQ(drive->seen.size(), asked);
}

TEST(CiaSerialBus, BusyDeviceGetsLinesEveryStepIdleOneOnlyClock) {
    TCiaRig r;
    auto* drive = new TFakeSerial;
    r.cia->SetSerialDevice(drive);
    drive->seen.clear();
    r.Clock(10, 2);
    EXPECT_EQ(drive->seen.size(), 5u);
    EXPECT_EQ(drive->clocked, 10u);
    drive->idle = true;
    drive->seen.clear();
    r.Clock(10, 2);
    EXPECT_TRUE(drive->seen.empty());
    EXPECT_EQ(drive->clocked, 20u);
}

TEST(CiaSerialBus, SrqFallingEdgeSetsCia1Flag) {
    TCiaRig r;
    auto* drive = new TFakeSerial;
    r.cia->SetSerialDevice(drive);
    r.Read(0xDD00);
    EXPECT_EQ(r.Peek(0xDC0D) & 0x10, 0);
    drive->pulls = 0x1F & ~0x10;
    r.Read(0xDD00);
    EXPECT_EQ(r.Peek(0xDC0D) & 0x10, 0x10);
    r.Read(0xDC0D);
    r.Read(0xDD00); // still low: no new edge
    EXPECT_EQ(r.Peek(0xDC0D) & 0x10, 0);
}

TEST(CiaSerialBus, SecondDriveGoesBehindBridgeAndComesBackOut) {
    THookedFactory factory;
    TCiaRig r;
    ASSERT_TRUE(r.cia->AttachSerialDevice(3, 8));
    CPU::ISerial* drive8 = r.cia->SerialDevice();
    ASSERT_NE(drive8, nullptr);
    EXPECT_EQ(drive8->GetType(), 3u);

    ASSERT_TRUE(r.cia->AttachSerialDevice(1, 9));
    CPU::ISerial* bus = r.cia->SerialDevice();
    ASSERT_EQ(bus->GetType(), CPU::ISerial::kTypeBridge);
    CPU::CSerialBridge* bridge = bus->Bridge();
    EXPECT_EQ(bridge->Find(8), drive8);
    ASSERT_NE(bridge->Find(9), nullptr);
    EXPECT_EQ(bridge->Find(9)->GetType(), 1u);
    // The bus is the wired AND of both drives.
    factory.made.back()->pulls = 0x1F & ~0x02;
    static_cast<TFakeSerial*>(drive8)->pulls = 0x1F & ~0x04;
    r.Write(0xDD02, 0x3F);
    r.Write(0xDD00, 0x00);
    EXPECT_EQ(r.Read(0xDD00) & (kClkIn | kDataIn), 0);

    const int before = factory.releases;
    ASSERT_TRUE(r.cia->AttachSerialDevice(0, 9));
    EXPECT_EQ(r.cia->SerialDevice(), drive8) << "drive 8 alone, without the bridge";
    EXPECT_EQ(factory.releases, before + 1) << "drive 9 released";
}

TEST(CiaSerialBus, AttachRules) {
    THookedFactory factory;
    TCiaRig r;
    ASSERT_TRUE(r.cia->AttachSerialDevice(3, 8));
    ASSERT_TRUE(r.cia->AttachSerialDevice(2, -1)) << "-1 means 8";
    EXPECT_EQ(r.cia->SerialDevice()->GetType(), 2u);
    EXPECT_EQ(factory.releases, 1);

    EXPECT_FALSE(r.cia->AttachSerialDevice(7, 8)) << "no such kind";
    EXPECT_EQ(r.cia->SerialDevice(), nullptr) << "number 8 was released first";
    EXPECT_EQ(factory.releases, 2);
    EXPECT_FALSE(r.cia->AttachSerialDevice(7, 9));
    EXPECT_TRUE(r.cia->AttachSerialDevice(0, 9)) << "nothing to detach";
    EXPECT_TRUE(r.cia->AttachSerialDevice(0, 8));

    // Kinds the machine makes itself without a hook.
    CPU::SetSerialDeviceHook(nullptr);
    ASSERT_TRUE(r.cia->AttachSerialDevice(5, 8));
    EXPECT_EQ(r.cia->SerialDevice()->GetType(), CPU::ISerial::kTypePrinter);
    EXPECT_EQ(r.cia->SerialDevice()->GetLines(1), 0x1F) << "an empty printer pulls nothing";
    ASSERT_TRUE(r.cia->AttachSerialDevice(6, 8));
    EXPECT_EQ(r.cia->SerialDevice()->GetType(), CPU::ISerial::kTypePlugin);
    EXPECT_EQ(CPU::CreateSerialDevice(7, 8), nullptr);
}

// A bridge's state: per level one device of type 4 (a bridge) under number 9, current, the
// innermost bridge empty.
std::vector<uint8_t> NestedBridgeState(uint32_t levels) {
    std::vector<uint8_t> bytes;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t i = 0; i < levels; ++i) {
        bytes.push_back(1); // version
        u32(1);             // one device
        u32(0);             // current: that device
        u32(CPU::ISerial::kTypeBridge);
        bytes.push_back(9);
    }
    bytes.push_back(1);
    u32(0); // the innermost bridge holds nothing
    u32(uint32_t(-1));
    return bytes;
}

TEST(CiaSerialBus, BridgeStateNestsOnlyAFewLevels) {
    struct tCase {
        uint32_t levels;
        bool loads;
    };
    // Deep nesting would recurse once per level: refused before the stack runs out.
    for (const tCase& c : {tCase{1, true}, tCase{7, true}, tCase{9, false}, tCase{200000, false}}) {
        SCOPED_TRACE(c.levels);
        const std::vector<uint8_t> bytes = NestedBridgeState(c.levels);
        CPU::CSMem stream(TBuffer(bytes.data(), uint32_t(bytes.size())));
        CPU::CSerialBridge bridge;
        bridge.LoadState(&stream);
        EXPECT_EQ(!stream.Failed(), c.loads);
        EXPECT_EQ(bridge.Count(), c.loads ? 1u : 0u) << "a refused state leaves the bridge empty";
    }
}

TEST(CiaSerialBus, ResetResetsDevice) {
    TCiaRig r;
    auto* drive = new TFakeSerial;
    r.cia->SetSerialDevice(drive);
    r.cia->Reset(true);
    EXPECT_EQ(drive->resets, 10);
    r.cia->Reset(false);
    EXPECT_EQ(drive->resets, 11);
}

TEST(CiaUserPort, Pc2IsLowInTheStepAfterAPortBAccessOnly) {
    TCiaRig r;
    cia_test::TFakeUserPort port;
    r.cia->SetUserPortDevice(&port);
    r.Clock(1);
    ASSERT_EQ(port.words.size(), 1u);
    EXPECT_EQ(port.words.back() & 0x8000, 0x8000u);
    r.Write(0xDD03, 0xFF);
    r.Write(0xDD01, 0x5A);
    EXPECT_EQ(port.words.back() & 0x80FF, 0x805Au) << "the access itself: PC2 still high";
    r.Clock(3, 3);
    EXPECT_EQ(port.words.back() & 0x80FF, 0x005Au) << "the next step: PC2 low";
    EXPECT_EQ(port.seconds.back(), 3u);
    r.Clock(3, 3);
    EXPECT_EQ(port.words.back() & 0x8000, 0x8000u) << "and high again";
}

TEST(CiaUserPort, DeviceDrivesInputsAndFlag2RaisesNmi) {
    TCiaRig r;
    cia_test::TFakeUserPort port;
    r.cia->SetUserPortDevice(&port);
    r.Write(0xDD03, 0x0F);
    r.Write(0xDD01, 0x05);
    port.drive = 0xFFFF & ~0x00A0;
    EXPECT_EQ(r.Read(0xDD01), 0x55) << "outputs from the register, inputs from the device";
    r.Write(0xDD0D, 0x90);
    r.lines.calls.clear();
    port.drive = uint16_t(port.drive & ~0x0200);
    r.Clock(1);
    EXPECT_EQ(r.Peek(0xDD0D), 0x90);
    ASSERT_FALSE(r.lines.calls.empty());
    EXPECT_TRUE(r.lines.calls.back().nmi);
}

TEST(CiaTapePort, ReadPulseRaisesFlagAndSenseLineFollowsKeys) {
    TCiaRig r;
    auto* tape = new cia_test::TFakeTape;
    bool deleted = false;
    tape->deleted = &deleted;
    r.cia->SetTape(tape);
    tape->keyDown = true;
    const uint8_t port = r.memory.PortValue();
    r.Clock(1);
    EXPECT_EQ(*r.memory.ExternalInput() & 0x10, 0) << "sense low while a key is down";
    EXPECT_EQ(tape->lastPort, port);
    r.Write(0xDC0D, 0x90);
    tape->pulse = 2;
    r.lines.calls.clear();
    r.Clock(4);
    EXPECT_EQ(r.Peek(0xDC0D), 0x90);
    ASSERT_EQ(r.lines.calls.size(), 1u);
    EXPECT_EQ(r.lines.calls[0].delay, 2);
    tape->keyDown = false;
    r.Clock(1);
    EXPECT_EQ(*r.memory.ExternalInput() & 0x10, 0x10);
    r.cia->SetTape(nullptr);
    EXPECT_TRUE(deleted);
}

} // namespace
