// The snapshot layout: its head, a machine saved mid-frame continuing identically in a
// fresh machine, the version rules, and refused files that leave the machine untouched.

#include <algorithm>
#include <cstring>

#include "machine/state/stream.h"
#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

uint32_t U32At(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24);
}

class BoardSnapshot : public BoardTest {
protected:
    void StartBusyLoop(CBoard& b) {
        for (size_t i = 0; i < sizeof kBusyLoop; ++i)
            b.Memory().WriteByte(uint16_t(0xC000 + i), kBusyLoop[i]);
        b.Processor().SetPc(0xC000);
    }
    std::vector<uint8_t> Save(CBoard& b, bool modeFlag = false, uint32_t options = 0) {
        CSMem out;
        out.SetMode(modeFlag, options);
        EXPECT_TRUE(b.SaveState(&out));
        return Bytes(out.ReadAll());
    }
    bool Load(CBoard& b, const std::vector<uint8_t>& bytes) {
        CSMem in(Buffer(bytes));
        return b.LoadState(&in);
    }
    // A second machine, powered on, for a snapshot to land in.
    std::unique_ptr<CBoard> FreshBoard() {
        auto b = std::make_unique<CBoard>(&otherWindow, &otherLoop, false);
        b->Reset(true, nullptr);
        return b;
    }
    static void ExpectSameMachine(CBoard& a, CBoard& b) {
        ASSERT_EQ(std::memcmp(a.Memory().Ram(), b.Memory().Ram(), CMemory::kRamSize), 0);
        ASSERT_EQ(std::memcmp(a.Memory().IoStore(), b.Memory().IoStore(), CMemory::kIoSize), 0);
        const tRegisters& ra = a.Processor().Registers();
        const tRegisters& rb = b.Processor().Registers();
        EXPECT_EQ(ra.pc, rb.pc);
        EXPECT_EQ(ra.a, rb.a);
        EXPECT_EQ(ra.x, rb.x);
        EXPECT_EQ(ra.y, rb.y);
        EXPECT_EQ(ra.sp, rb.sp);
        EXPECT_EQ(ra.p, rb.p);
        EXPECT_EQ(a.Vic().RasterLine(), b.Vic().RasterLine());
        EXPECT_EQ(a.Vic().Cycle(), b.Vic().Cycle());
        const uint32_t* fa = a.Vic().GetScreenBuffer();
        const uint32_t* fb = b.Vic().GetScreenBuffer();
        ASSERT_NE(fa, nullptr);
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(std::memcmp(fa, fb, sizeof(uint32_t) * CVic::kWidth * CVic::kFrameHeight), 0);
    }
    // Runs at least n cycles in 20 ms slices.
    static void RunCycles(CBoard& b, uint64_t n) {
        for (uint64_t done = 0; done < n; done += b.Processor().SliceCycles())
            b.Run(20);
    }

    TFakeWindow otherWindow;
    TFakeLoop otherLoop;
};

TEST_F(BoardSnapshot, HeadIsMagicVersionModeAndPictureLength) {
    Boot();
    const std::vector<uint8_t> s = Save(*board);
    ASSERT_GT(s.size(), 15u);
    const uint8_t head[] = {0x5B, 0x43, 0x53, 0x5D, 0x06, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(std::memcmp(s.data(), head, sizeof head), 0);
    const uint32_t pictureLength = uint32_t(s[9] | s[10] << 8);
    ASSERT_GT(pictureLength, 8u);
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(s.data() + 11, png, sizeof png), 0);
    // Tail: table counter, plugin flag 0, end marker.
    EXPECT_EQ(U32At(s, s.size() - 4), CBoard::kSnapshotEnd);
    EXPECT_EQ(s[s.size() - 5], 0);

    // With the stream's mode flag set no picture is written.
    const std::vector<uint8_t> m = Save(*board, true);
    EXPECT_EQ(m[9], 0);
    EXPECT_EQ(m[10], 0);
    EXPECT_NE(std::memcmp(m.data() + 11, png, 4), 0);
}

TEST_F(BoardSnapshot, MemoryOnlyFormEndsAfterTheMemorySection) {
    Boot();
    const std::vector<uint8_t> full = Save(*board, true);
    const std::vector<uint8_t> memoryOnly = Save(*board, true, 2);
    EXPECT_LT(memoryOnly.size(), full.size());
    EXPECT_EQ(U32At(memoryOnly, memoryOnly.size() - 4), CBoard::kSnapshotEnd);
    // Both forms share head and memory section.
    EXPECT_EQ(std::memcmp(full.data(), memoryOnly.data(), memoryOnly.size() - 4), 0);
}

TEST_F(BoardSnapshot, MachineSavedMidFrameContinuesIdenticallyInAFreshMachine) {
    Boot();
    StartBusyLoop(*board);
    RunMs(140);
    ASSERT_NE(board->Vic().RasterLine(), 0); // mid-frame
    const std::vector<uint8_t> snapshot = Save(*board);

    auto fresh = FreshBoard();
    ASSERT_TRUE(Load(*fresh, snapshot));
    EXPECT_EQ(StatePart(Save(*fresh)), StatePart(snapshot));

    RunCycles(*board, 1000000);
    RunCycles(*fresh, 1000000);
    ExpectSameMachine(*board, *fresh);
    // The program did run: the border register moved on.
    EXPECT_NE(board->Memory().Peek(0x0400), 0x20);
}

TEST_F(BoardSnapshot, RefusedFilesLeaveTheMachineExactlyAsBefore) {
    Boot();
    StartBusyLoop(*board);
    RunMs(100);
    const std::vector<uint8_t> good = Save(*board);
    RunMs(160); // the machine moves on from the saved state
    ASSERT_NE(StatePart(Save(*board)), StatePart(good));

    struct tCase {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<tCase> cases;
    std::vector<uint8_t> v7 = good;
    v7[4] = 7;
    cases.push_back({"version 7", v7});
    std::vector<uint8_t> magic = good;
    magic[0] = 'X';
    cases.push_back({"wrong magic", magic});
    cases.push_back({"empty", {}});
    // Cut inside every part of the file: head, picture, each section, the tail.
    for (size_t cut :
         {size_t(3), size_t(9), size_t(30), good.size() / 8, good.size() / 4, good.size() / 2,
          good.size() * 3 / 4, good.size() - 40, good.size() - 6, good.size() - 2}) {
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    }
    // A plugin block whose length runs far past the end of the file.
    std::vector<uint8_t> plugin(good.begin(), good.end() - 5);
    for (uint8_t b : {1, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x61, 0xA5, 0x3F})
        plugin.push_back(b);
    cases.push_back({"plugin block past the end", plugin});

    auto twin = FreshBoard();
    ASSERT_TRUE(Load(*twin, Save(*board)));
    for (const tCase& c : cases) {
        const std::vector<uint8_t> before = Save(*board);
        EXPECT_FALSE(Load(*board, c.bytes)) << c.name << " " << c.bytes.size();
        EXPECT_EQ(Save(*board), before) << c.name << " " << c.bytes.size();
    }
    // And it keeps running as a machine that never saw those files.
    RunCycles(*board, 300000);
    RunCycles(*twin, 300000);
    ExpectSameMachine(*board, *twin);
}

TEST_F(BoardSnapshot, OlderVersionWithoutPluginFlagLoads) {
    Boot();
    StartBusyLoop(*board);
    RunMs(60);
    const std::vector<uint8_t> v6 = Save(*board);
    // Version 5 is version 6 without the plugin flag.
    std::vector<uint8_t> v5(v6.begin(), v6.end() - 5);
    v5.insert(v5.end(), v6.end() - 4, v6.end());
    v5[4] = 5;
    auto fresh = FreshBoard();
    ASSERT_TRUE(Load(*fresh, v5));
    EXPECT_EQ(StatePart(Save(*fresh)), StatePart(v6));
}

TEST_F(BoardSnapshot, PluginBlockIsSkippedWithoutPlugins) {
    Boot();
    const std::vector<uint8_t> v6 = Save(*board);
    std::vector<uint8_t> withBlock(v6.begin(), v6.end() - 5);
    for (uint8_t b : {1, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC})
        withBlock.push_back(b);
    withBlock.insert(withBlock.end(), v6.end() - 4, v6.end());
    auto fresh = FreshBoard();
    ASSERT_TRUE(Load(*fresh, withBlock));
    EXPECT_EQ(StatePart(Save(*fresh)), StatePart(v6));
}

TEST_F(BoardSnapshot, LoadDropsTheTapeAndNotifiesTheLoop) {
    Boot();
    const std::vector<uint8_t> s = Save(*board);
    bool alive = true;
    auto* tape = new TFakeTape;
    tape->alive = &alive;
    board->SetTape(tape);
    const int resets = loop.resets;
    ASSERT_TRUE(Load(*board, s));
    EXPECT_FALSE(alive);
    EXPECT_EQ(board->Cias().Tape(), nullptr);
    EXPECT_EQ(loop.resets, resets + 1);
}

TEST_F(BoardSnapshot, RefusedLoadKeepsTheTape) {
    Boot();
    bool alive = true;
    auto* tape = new TFakeTape;
    tape->alive = &alive;
    board->SetTape(tape);
    std::vector<uint8_t> s = Save(*board);
    s.resize(s.size() / 2);
    EXPECT_FALSE(Load(*board, s));
    EXPECT_TRUE(alive);
    EXPECT_EQ(board->Cias().Tape(), tape);
}

} // namespace
} // namespace CPU::board_test
