// The CIA pair's snapshot block: round trip, the netplay form, and refusal of bad values
// without changing the machine.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/machine/cia/cia_rig.h"

namespace {

using cia_test::TCiaRig;
using cia_test::TFakeSerial;

CPU::ISerial* MakeDrive(uint32_t kind, uint32_t number) {
    return kind == 3 ? new TFakeSerial(number, 3) : nullptr;
}
CPU::ITape* MakeTape() {
    return new cia_test::TFakeTape;
}

class CiaState : public ::testing::Test {
protected:
    void SetUp() override {
        CPU::SetSerialDeviceHook(&MakeDrive);
        CPU::SetTapeDeviceMaker(&MakeTape);
    }
    void TearDown() override {
        CPU::SetSerialDeviceHook(nullptr);
        CPU::SetTapeDeviceMaker(nullptr);
    }

    // A machine in the middle of things.
    static void Program(TCiaRig& r) {
        r.Write(0xDC0D, 0x83);
        r.Write(0xDC04, 0x21);
        r.Write(0xDC05, 0x00);
        r.Write(0xDC0E, 0x51); // continuous, force load, serial output
        r.Write(0xDC0C, 0xA5);
        r.Write(0xDC06, 0x07);
        r.Write(0xDC07, 0x00);
        r.Write(0xDC0F, 0x41); // counts timer A
        r.Write(0xDD0D, 0x81);
        r.Write(0xDD04, 0x99);
        r.Write(0xDD05, 0x01);
        r.Write(0xDD0E, 0x09); // one-shot
        r.Write(0xDC0B, 0x10);
        r.Write(0xDC0A, 0x20);
        r.Write(0xDC09, 0x30);
        r.Write(0xDC08, 0x04);
        r.cia->SetPortSource(0, CPU::CiaJoyPort::kKeySet2);
        r.cia->SetPortSource(1, CPU::CiaJoyPort::kJoystick2);
        r.cia->SetPortSwap(true);
        ASSERT_TRUE(r.cia->AttachSerialDevice(3, 8));
        r.cia->SetTape(new cia_test::TFakeTape);
        r.Clock(12345, 7);
    }

    static TBuffer Save(TCiaRig& r, bool net) {
        CPU::CSMem out;
        out.SetVersion(5);
        out.SetMode(net, 0);
        r.cia->SaveState(&out);
        EXPECT_TRUE(out.Flush());
        return out.ReadAll();
    }

    static bool Load(TCiaRig& r, const TBuffer& bytes, bool net) {
        CPU::CSMem in(bytes);
        in.SetVersion(5);
        in.SetMode(net, 0);
        in.SetTag(77);
        const bool ok = r.cia->LoadState(&in);
        EXPECT_EQ(in.GetTag(), 77) << "the caller's tag comes back";
        return ok;
    }

    // What a later run shows of the chips.
    static std::vector<uint32_t> Trace(TCiaRig& r) {
        std::vector<uint32_t> t;
        for (int i = 0; i < 40; ++i) {
            r.Clock(37, 5);
            for (uint16_t base : {0xDC00, 0xDD00}) {
                t.push_back(r.Read(base + 4) | r.Read(base + 5) << 8);
                t.push_back(r.Read(base + 6) | r.Read(base + 7) << 8);
                t.push_back(r.Read(base + 0x0D));
                t.push_back(r.Read(base + 0x0E) << 8 | r.Read(base + 0x0F));
            }
            t.push_back(r.cia->Chip(0).shift.DataWord());
            t.push_back(r.cia->Chip(0).tod.CurrentTime());
        }
        return t;
    }
};

TEST_F(CiaState, RoundTripRestoresChipsPortsAndDevices) {
    TCiaRig a;
    Program(a);
    const TBuffer bytes = Save(a, false);

    TCiaRig b;
    ASSERT_TRUE(Load(b, bytes, false));
    EXPECT_EQ(b.cia->GetPortSource(0), CPU::CiaJoyPort::kKeySet2);
    EXPECT_EQ(b.cia->GetPortSource(1), CPU::CiaJoyPort::kJoystick2);
    EXPECT_TRUE(b.cia->IsPortSwapped());
    ASSERT_NE(b.cia->SerialDevice(), nullptr);
    EXPECT_EQ(b.cia->SerialDevice()->GetType(), 3u);
    EXPECT_EQ(static_cast<TFakeSerial*>(b.cia->SerialDevice())->number, 8u);
    EXPECT_NE(b.cia->Tape(), nullptr);
    // The backing store holds the raw control bytes; the rest came from the block.
    std::copy(a.memory.IoStore(), a.memory.IoStore() + 4096, b.memory.IoStore());
    EXPECT_EQ(Trace(b), Trace(a));
}

TEST_F(CiaState, NetplayFormHasNoPortSourcesSwapOrTape) {
    TCiaRig a;
    Program(a);
    const TBuffer full = Save(a, false);
    const TBuffer net = Save(a, true);
    // Sources (2), swap (8), tape flag (4) and the fake tape's block (4).
    EXPECT_EQ(full.Size() - net.Size(), 18u);

    TCiaRig b;
    b.cia->SetPortSource(0, CPU::CiaJoyPort::kKeySet1);
    ASSERT_TRUE(Load(b, net, true));
    EXPECT_EQ(b.cia->GetPortSource(0), CPU::CiaJoyPort::kKeySet1) << "kept";
    EXPECT_FALSE(b.cia->IsPortSwapped());
    EXPECT_EQ(b.cia->Tape(), nullptr);
    EXPECT_EQ(b.cia->Chip(0).timerA.Latch(), 0x21);
}

TEST_F(CiaState, BadValuesFailAndLeaveTheMachineAsItWas) {
    TCiaRig a;
    Program(a);
    const TBuffer good = Save(a, false);
    // Offsets in the block: version (2), two TOD blocks (20 each), four timers (10 each).
    constexpr uint32_t kSources = 2 + 40 + 40;
    constexpr uint32_t kSwap = kSources + 2 + 8 + 10;
    constexpr uint32_t kDeviceType = kSwap + 8 + 4;
    struct tCase {
        const char* what;
        uint32_t offset;
        uint8_t value;
    };
    const tCase cases[] = {
        {"port kind 14", kSources, 14},
        {"swap index 2", kSwap, 2},
        {"swap indexes not a pair", kSwap + 4, 1},
        {"ICR mask with bit 5", kSources + 2 + 2, 0x20},
        {"device type 7", kDeviceType, 7},
        {"device type the factory cannot make", kDeviceType, 1},
        {"device block broken", kDeviceType + 4 + 3, 0x00},
        {"tape flag 2", kDeviceType + 8, 2},
        {"timer running 5", 2 + 40 + 6, 5},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        TBuffer bad = good;
        ASSERT_LT(c.offset, bad.Size());
        bad.Data()[c.offset] = c.value;
        TCiaRig b;
        b.Write(0xDC04, 0x42);
        b.Write(0xDC05, 0x00);
        b.cia->SetPortSource(0, CPU::CiaJoyPort::kKeySet1);
        EXPECT_FALSE(Load(b, bad, false));
        EXPECT_EQ(b.cia->Chip(0).timerA.Latch(), 0x42);
        EXPECT_EQ(b.cia->GetPortSource(0), CPU::CiaJoyPort::kKeySet1);
        EXPECT_EQ(b.cia->SerialDevice(), nullptr);
        EXPECT_EQ(b.cia->Tape(), nullptr);
    }
    // A block cut short fails as well.
    TBuffer cut(good.ConstData(), good.Size() - 3);
    TCiaRig b;
    EXPECT_FALSE(Load(b, cut, false));
}

// Streams older than version 5 carry no block versions, version 1 no poll counter: the
// fields that exist must still land where they belong.
TEST_F(CiaState, Version1StreamReadsWithoutBlockVersions) {
    CPU::CSMem out;
    for (int chip = 0; chip < 2; ++chip) {
        out.WriteU32(3600000); // current 1:00:00.0
        out.WriteU32(3600000); // set time
        out.WriteU32(CPU::CiaTod::kNoTime);
        out.WriteU8(uint8_t(1)); // running
        for (int raw : {0, 0, 0, 1})
            out.WriteU8(uint8_t(raw));
    }
    for (uint16_t latch : {0x1111, 0x2222, 0x3333, 0x4444}) {
        out.WriteU16(latch);
        out.WriteU16(uint16_t(latch - 1));
        out.WriteU8(uint8_t(1));    // running
        out.WriteU8(uint8_t(0x01)); // control
        out.WriteU8(uint8_t(0));    // pulse
    }
    out.WriteU8(uint8_t(CPU::CiaJoyPort::kJoystick1));
    out.WriteU8(uint8_t(CPU::CiaJoyPort::kKeySet1));
    // ICR data, ICR masks, port A registers, port B registers.
    for (uint8_t v : {0x81, 0x82, 0x01, 0x02, 0x10, 0x20, 0x30, 0x40})
        out.WriteU8(v);
    out.WriteU32(1); // port B reads record 1
    out.WriteU32(0);
    out.WriteU32(0); // no device
    ASSERT_TRUE(out.Flush());

    CPU::CSMem in(out.ReadAll());
    in.SetVersion(1);
    TCiaRig r;
    ASSERT_TRUE(r.cia->LoadState(&in));
    EXPECT_EQ(r.cia->Chip(0).timerA.Latch(), 0x1111);
    EXPECT_EQ(r.cia->Chip(1).timerB.Counter(), 0x4443);
    EXPECT_EQ(r.cia->Chip(1).timerB.Pipeline(), 0) << "no pipeline before timer version 2";
    EXPECT_EQ(r.cia->GetPortSource(0), CPU::CiaJoyPort::kJoystick1);
    EXPECT_EQ(r.cia->GetPortSource(1), CPU::CiaJoyPort::kKeySet1);
    EXPECT_TRUE(r.cia->IsPortSwapped());
    EXPECT_EQ(r.cia->Chip(1).irq.Mask(), 0x02);
    EXPECT_EQ(r.cia->Chip(0).irq.Data(), 0x81);
    EXPECT_EQ(r.cia->Chip(0).pra, 0x10);
    EXPECT_EQ(r.cia->Chip(1).prb, 0x40);
    EXPECT_EQ(r.cia->Chip(0).shift.DataWord(), CPU::CiaShiftRegister::kIdle);
    EXPECT_EQ(r.cia->Chip(1).tod.CurrentTime(), 3600000u);
    EXPECT_FALSE(in.Failed());
}

} // namespace
