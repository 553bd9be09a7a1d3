// The game list page on the front end's board: the list read from the program's
// resource, the one- and two-column layout with its keys and mouse cells, a single game
// started at once, and entries started by kind on the booted machine (a program copied
// into memory and RUN typed, a disk file loaded straight into memory, the typed LOAD).

#include "frontend/games/game_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/disk/disk64_dos.h"
#include "platform/resources.h"
#include "platform/virtual_keys.h"
#include "tests/frontend/app/front_rig.h"

namespace CPU::front_test {
namespace {

using namespace platform::virtual_keys;
using R = TGameRecord;

// A BASIC program at $0801: 10 POKE 1024,<value>.
std::vector<uint8_t> PokeProgram(uint8_t value) {
    const std::string digits = std::to_string(value);
    std::vector<uint8_t> p = {0x01, 0x08, 0, 0x08, 10, 0, 0x97};
    p.insert(p.end(), {'1', '0', '2', '4', ','});
    p.insert(p.end(), digits.begin(), digits.end());
    p.push_back(0);
    const uint16_t next = uint16_t(0x0801 + p.size() - 2);
    p[2] = uint8_t(next), p[3] = uint8_t(next >> 8);
    p.insert(p.end(), {0, 0});
    return p;
}

void AddRecord(TBuffer& list, const std::string& name, uint8_t type,
               const std::vector<uint8_t>& data, int8_t controller = -1, uint32_t flags = 0,
               uint32_t entry = 0) {
    uint8_t h[R::kHeaderBytes] = {};
    std::memcpy(h, name.data(), name.size());
    h[R::kController] = uint8_t(controller);
    h[R::kType] = type;
    const uint32_t fields[] = {uint32_t(data.size()), flags, entry};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i)
            h[R::kLength + 4 * f + i] = uint8_t(fields[f] >> (8 * i));
    list.AppendBytes(h, sizeof h);
    if (!data.empty()) list.AppendBytes(data.data(), uint32_t(data.size()));
}

TBuffer Games(size_t n) {
    TBuffer list;
    for (size_t i = 0; i < n; ++i)
        AddRecord(list, "Game " + std::to_string(i + 1), R::kTypeProgram, PokeProgram(1));
    return list;
}

class GameListPage : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        board->Config().Record().SetValue(kIdFastStartup, 0);
        board->PowerOn(true, nullptr);
    }
    void TearDown() override {
        platform::UnregisterResource(kGameListType, kGameListResource);
        FrontTest::TearDown();
    }
    CGameList& Page() { return board->GameList(); }
    // The boot wait, the typing and some time for the program.
    void RunUntilStarted() { RunMs(4000); }
};

TEST_F(GameListPage, TheLayoutHasOneOrTwoColumnsAndTheKeysMoveBetweenThem) {
    const struct {
        size_t entries; // entry 0 included
        bool two;
        int32_t header, leftRows;
    } cases[] = {
        {5, false, 4, 5},  {19, false, 4, 19}, {20, true, 6, 10}, {25, true, 6, 13},
        {30, true, 6, 15}, {31, true, 4, 16},  {40, true, 4, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        Page().LoadList(Games(c.entries - 1), false);
        ASSERT_EQ(Page().Games().size(), c.entries);
        EXPECT_TRUE(Page().Shown());
        EXPECT_EQ(Page().TwoColumns(), c.two);
        EXPECT_EQ(Page().HeaderRow(), c.header);
        EXPECT_EQ(Page().LeftRows(), c.leftRows);
        EXPECT_EQ(Page().Selection(), 0);
        // The cells of the first and last entries.
        EXPECT_EQ(Page().EntryAt(c.two ? 0 : 12, c.header), 0);
        EXPECT_EQ(Page().EntryAt(c.two ? 20 : 12, c.header - 1), -1);
        const int32_t last = int32_t(c.entries) - 1;
        const int32_t lastRow = c.header + (c.two ? last - c.leftRows : last);
        EXPECT_EQ(Page().EntryAt(c.two ? 25 : 12, lastRow), last);
        EXPECT_EQ(Page().EntryAt(c.two ? 25 : 12, lastRow + 1), -1);
    }
    // 25 entries: Right and Left jump 13 rows; past the end nothing happens.
    Page().LoadList(Games(24), false);
    Page().Draw(3);
    Page().KeyDown(kVkRight);
    EXPECT_EQ(Page().Selection(), 16);
    Page().KeyDown(kVkLeft);
    EXPECT_EQ(Page().Selection(), 3);
    Page().Draw(12);
    Page().KeyDown(kVkRight);
    EXPECT_EQ(Page().Selection(), 12);
    Page().KeyDown(kVkDown);
    EXPECT_EQ(Page().Selection(), 13);
    Page().Draw(0);
    Page().KeyDown(kVkUp);
    EXPECT_EQ(Page().Selection(), 0);
    // The pointer selects the entry under it.
    Page().OnMouseMove(0, 0, 22, 6 + 2, 0);
    EXPECT_EQ(Page().Selection(), 15);
}

TEST_F(GameListPage, WithOneColumnRightAndLeftStartAndStopTheTunes) {
    TBuffer list = Games(3);
    // Not valid PSID data: nothing plays, but the tune is the current one.
    AddRecord(list, "Music One", R::kTypeTune, {1, 2, 3});
    AddRecord(list, "MUSIC Two", R::kTypeTune, {4, 5, 6});
    Page().LoadList(list, false);
    ASSERT_EQ(Page().Tunes().size(), 2u);
    ASSERT_EQ(Page().Games().size(), 4u);
    ASSERT_GE(Page().CurrentTune(), 0); // one of them was chosen at random
    Page().KeyDown(kVkLeft);
    if (Page().CurrentTune() == 0) Page().KeyDown(kVkLeft);
    EXPECT_EQ(Page().CurrentTune(), -1);
    Page().KeyDown(kVkRight);
    EXPECT_EQ(Page().CurrentTune(), 0);
    Page().KeyDown(kVkRight);
    EXPECT_EQ(Page().CurrentTune(), 1);
    Page().KeyDown(kVkRight); // no third tune
    EXPECT_EQ(Page().CurrentTune(), 1);
    Page().KeyDown(kVkLeft);
    Page().KeyDown(kVkLeft);
    EXPECT_EQ(Page().CurrentTune(), -1);
    // Shown, the page stays through the power-on that stops a tune.
    board->ShowPage(&Page());
    Page().KeyDown(kVkRight);
    Page().KeyDown(kVkLeft);
    EXPECT_EQ(Page().CurrentTune(), -1);
    EXPECT_EQ(board->ActiveBoard(), &Page());
    EXPECT_TRUE(board->Vic().HasOverlay());
}

TEST_F(GameListPage, AProgramIsCopiedToItsAddressAndStartedWithRun) {
    TBuffer list = Games(1);
    std::vector<uint8_t> high = {0x80, 0x08, 0xDE, 0xAD};
    AddRecord(list, "High", R::kTypeProgram, high, 1);
    AddRecord(list, "Music", R::kTypeTune, {1, 2});
    Page().LoadList(list, false);
    ASSERT_EQ(Page().Games().size(), 3u);
    Page().Draw(2);
    Page().KeyDown(kVkReturn);
    EXPECT_FALSE(Page().Shown());
    EXPECT_EQ(board->Config().Value(kIdMainSwitch), 1);
    RunUntilStarted();
    EXPECT_EQ(board->Memory().Peek(0x0880), 0xDE);
    EXPECT_EQ(board->Memory().Peek(0x0881), 0xAD);
    EXPECT_EQ(Page().StartState(), CGameList::kIdle);
}

TEST_F(GameListPage, ASingleGameStartsAtOnceAndRuns) {
    TBuffer list;
    AddRecord(list, "Poke", R::kTypeProgram, PokeProgram(42));
    AddRecord(list, "music a", R::kTypeTune, {1});
    AddRecord(list, "music b", R::kTypeTune, {2});
    // Through the program's own resource, compressed as a game executable carries it.
    TBuffer stored = list;
    ASSERT_TRUE(stored.CompressInPlace());
    platform::RegisterResource(kGameListType, kGameListResource, stored.ConstData(), stored.Size());
    Page().Load(false);
    EXPECT_FALSE(Page().Shown());
    EXPECT_EQ(Page().Selection(), 1);
    EXPECT_EQ(Page().CurrentTune(), -1);
    RunUntilStarted();
    EXPECT_EQ(board->Memory().Peek(0x0400), 42); // the program ran
}

TEST_F(GameListPage, TheEmulatorEntryStartsNothingAndSwitchesTheJoystickOff) {
    board->Config().Record().SetValue(kIdMainSwitch, 1);
    Page().LoadList(Games(3), false);
    Page().KeyDown(kVkReturn);
    EXPECT_FALSE(Page().Shown());
    EXPECT_EQ(board->Config().Value(kIdMainSwitch), 0);
    EXPECT_EQ(Page().StartState(), CGameList::kIdle);
}

TEST_F(GameListPage, ADiskFileLoadsStraightIntoMemoryOrByATypedLoad) {
    Disk64Dos disk;
    disk.NewFormatted("GAMES");
    const std::vector<uint8_t> first = PokeProgram(7), second = PokeProgram(9);
    ASSERT_NE(disk.WriteFile("FIRST", first.data(), uint32_t(first.size()), Disk64Dos::kTypePrg),
              nullptr);
    ASSERT_NE(disk.WriteFile("SECOND", second.data(), uint32_t(second.size()), Disk64Dos::kTypePrg),
              nullptr);
    const std::vector<uint8_t> image(disk.Bytes().ConstData(),
                                     disk.Bytes().ConstData() + disk.Bytes().Size());
    TBuffer list;
    AddRecord(list, "Direct", R::kTypeDisk, image, -1, R::kFlagDirect, 1);
    AddRecord(list, "Typed", R::kTypeDisk, image, -1, 0, 0);
    AddRecord(list, "Missing", R::kTypeDisk, image, -1, R::kFlagDirect, 5);
    AddRecord(list, "Named", R::kTypeDisk, image, -1, 0, 1);
    Page().LoadList(list, false);
    Page().Draw(1);
    Page().KeyDown(kVkReturn);
    RunUntilStarted();
    EXPECT_EQ(board->Memory().Peek(0x0400), 9);
    ASSERT_NE(board->GetDevice(8), nullptr); // a 1541 with the disk

    board->PowerOn(true, nullptr);
    Page().LoadList(list, false);
    Page().Draw(2);
    Page().KeyDown(kVkReturn);
    RunMs(3000);
    EXPECT_EQ(Page().TypedText(), "LOAD\"*\",8,1\n");
    // The drive reports idle after the load, and RUN follows.
    RunMs(20000);
    EXPECT_EQ(board->Memory().Peek(0x0400), 7);
    EXPECT_EQ(Page().StartState(), CGameList::kIdle);

    board->PowerOn(true, nullptr);
    Page().LoadList(list, false);
    Page().Draw(3);
    Page().KeyDown(kVkReturn);
    RunUntilStarted();
    EXPECT_EQ(Page().StartState(), CGameList::kLoading); // nothing to start

    board->PowerOn(true, nullptr);
    Page().LoadList(list, false);
    Page().Draw(4);
    Page().KeyDown(kVkReturn);
    RunMs(3000);
    EXPECT_EQ(Page().TypedText(), "LOAD\"SECOND\",8,1\n");
}

} // namespace
} // namespace CPU::front_test
