#include <gtest/gtest.h>

#include "machine/memory/memory.h"
#include "machine/sid/sid.h"
#include "machine/state/stream.h"
#include "sid_fakes.h"

using CPU::CSid;
using sidtest::Machine;

namespace {

TBuffer Save(CSid& sid, uint32_t version) {
    CPU::CSMem out;
    out.SetVersion(version);
    out.SetTag(77);
    sid.SaveState(out);
    EXPECT_EQ(out.GetTag(), 77);
    return out.ReadAll();
}

// Copies the I/O image, as the snapshot does before the chip's block.
void CopyIo(Machine& from, Machine& to) {
    for (uint32_t i = 0; i < CPU::CMemory::kIoSize; ++i)
        to.memory.IoStore()[i] = from.memory.IoStore()[i];
}

} // namespace

TEST(SidState, BlockLayoutIsVersionBaseAndChainedFlag) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true);
    const TBuffer mono = Save(sid, 5);
    ASSERT_EQ(mono.Size(), 5u);
    EXPECT_EQ(mono[0], 2);
    EXPECT_EQ(mono[1], 0);
    EXPECT_EQ(mono[2], 0x00);
    EXPECT_EQ(mono[3], 0xD4);
    EXPECT_EQ(mono[4], 0);
    sid.SetStereo(true);
    m.Poke(0xD500, 0);
    const TBuffer stereo = Save(sid, 5);
    ASSERT_EQ(stereo.Size(), 10u);
    EXPECT_EQ(stereo[4], 1);
    EXPECT_EQ(stereo[7], 0x00);
    EXPECT_EQ(stereo[8], 0xD5);
    EXPECT_EQ(stereo[9], 0);
}

TEST(SidState, RoundTripRestoresRegistersAndTheSecondChip) {
    Machine a;
    CSid sid(&a.memory, false);
    sid.SetPaused(true);
    sid.SetStereo(true);
    a.Poke(0xD400, 0x34);
    a.Poke(0xD401, 0x12);
    a.Poke(0xD405, 0x00);
    a.Poke(0xD404, 0x21);
    a.Poke(0xD418, 0x0F);
    a.Poke(0xD520, 0); // voice 1 FREQ LO of the second chip, through $D500
    a.Poke(0xD500, 0x78);
    a.Poke(0xD501, 0x56);
    const TBuffer block = Save(sid, 5);

    Machine b;
    CopyIo(a, b);
    CSid loaded(&b.memory, false);
    loaded.SetPaused(true);
    CPU::CSMem in(block);
    in.SetVersion(5);
    in.SetTag(9);
    ASSERT_TRUE(loaded.LoadState(in));
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(in.GetTag(), 9);
    EXPECT_EQ(loaded.Voice(0).Registers().frequency, 0x1234);
    EXPECT_EQ(loaded.Voice(0).Registers().control, 0x21);
    EXPECT_EQ(loaded.Voice(0).Envelope().state, CPU::CGenerator::EnvelopeState::Attack);
    EXPECT_EQ(loaded.VolumeNibble(), 15);
    EXPECT_EQ(loaded.FadeCountdown(), CSid::kFadeCycles);
    ASSERT_NE(loaded.Chained(), nullptr);
    EXPECT_EQ(loaded.Chained()->BaseAddress(), 0xD500);
    EXPECT_EQ(loaded.Chained()->Voice(0).Registers().frequency, 0x5678);
    // Saved again, the block is the same.
    EXPECT_TRUE(Save(loaded, 5).Equals(block));
}

TEST(SidState, ControlRegistersAreWrittenLastSoGatesOpenOnCompleteSettings) {
    Machine a;
    CSid sid(&a.memory, false);
    sid.SetPaused(true);
    a.Poke(0xD405, 0xF0); // attack 15
    a.Poke(0xD404, 0x11);
    const TBuffer block = Save(sid, 5);
    Machine b;
    CopyIo(a, b);
    CSid loaded(&b.memory, false);
    loaded.SetPaused(true);
    CPU::CSMem in(block);
    in.SetVersion(5);
    ASSERT_TRUE(loaded.LoadState(in));
    // The gate opened with the attack already set: the attack rate is in force.
    EXPECT_EQ(loaded.Voice(0).Envelope().ratePeriod, 31251);
}

TEST(SidState, Version4StreamsLoadASingleChipAtD400) {
    Machine m;
    CSid sid(&m.memory, false);
    sid.SetPaused(true);
    sid.SetStereo(true);
    m.Poke(0xD400, 0x22);
    m.Poke(0xD401, 0x11);
    // A version-4 block carries no fields at all.
    CPU::CSMem in;
    in.SetVersion(4);
    EXPECT_TRUE(sid.LoadState(in));
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(sid.Chained(), nullptr);
    EXPECT_EQ(sid.BaseAddress(), 0xD400);
    EXPECT_EQ(sid.Voice(0).Registers().frequency, 0x1122);
}

TEST(SidState, RefusedBlocksLeaveTheChipAsItWas) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"unknown base", {2, 0, 0x34, 0x12, 0}},
        {"chained flag 2", {2, 0, 0x00, 0xD4, 2}},
        {"cut short", {2, 0, 0x00}},
        {"second block cut", {2, 0, 0x00, 0xD4, 1, 2, 0}},
        {"second block with a bad base", {2, 0, 0x00, 0xD4, 1, 2, 0, 0x00, 0xD6, 0}},
        {"chain of three", {2, 0, 0x00, 0xD4, 1, 2, 0, 0x20, 0xD4, 1}},
    };
    for (const auto& c : cases) {
        Machine m;
        CSid sid(&m.memory, false);
        sid.SetPaused(true);
        sid.SetStereo(true);
        m.Poke(0xD400, 0x42);
        CPU::CSMem in(TBuffer(c.bytes.data(), uint32_t(c.bytes.size())));
        in.SetVersion(5);
        EXPECT_FALSE(sid.LoadState(in)) << c.name;
        EXPECT_TRUE(in.Failed()) << c.name;
        EXPECT_NE(sid.Chained(), nullptr) << c.name;
        EXPECT_EQ(sid.FadeCountdown(), 0u) << c.name;
        EXPECT_EQ(sid.Voice(0).Registers().frequency, 0x42) << c.name;
    }
}
