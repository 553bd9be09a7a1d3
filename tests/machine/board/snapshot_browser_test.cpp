// The snapshot browser: which files it lists, the grid of pictures, the keys, the mouse
// and the repeat timers on a clock the test moves, loading a snapshot, the board's hard
// reset that shows it, and crafted pictures that must stay undrawn and out of reach.

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/png.h"
#include "machine/board/snapshot_select.h"
#include "machine/state/stream.h"
#include "platform/path.h"
#include "platform/virtual_keys.h"
#include "tests/machine/board/board_rig.h"
#include "tests/util/temp_folder.h"

namespace CPU::board_test {
namespace {

using namespace platform::virtual_keys;

// A container of named members in memory, as an archive offers them.
class TFakeContainer : public CSMem {
public:
    void Add(const std::string& name, const std::vector<uint8_t>& bytes) {
        members_.push_back({platform::FromUtf8(name.c_str()), bytes});
    }
    int EntryCount() override { return int(members_.size()); }
    std::unique_ptr<ISStream> OpenEntry(int i) override {
        if (i < 0 || size_t(i) >= members_.size()) return nullptr;
        const tMember& m = members_[size_t(i)];
        return std::make_unique<CSMem>(Buffer(m.bytes), m.name.c_str());
    }

private:
    struct tMember {
        std::u16string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<tMember> members_;
};

void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back(uint8_t(x >> shift));
}

// A PNG of the layout the emulator writes, with the size it claims and the image data it
// carries chosen freely (checksums left 0: the reader does not look at them).
std::vector<uint8_t> CraftedPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& idat,
                                uint32_t claimedIdatLength) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    PutBe32(v, 13);
    v.insert(v.end(), {'I', 'H', 'D', 'R'});
    PutBe32(v, width);
    PutBe32(v, height);
    v.insert(v.end(), {8, 3, 0, 0, 0});
    PutBe32(v, 0);
    PutBe32(v, 3);
    v.insert(v.end(), {'P', 'L', 'T', 'E', 0, 0, 0});
    PutBe32(v, 0);
    PutBe32(v, claimedIdatLength);
    v.insert(v.end(), {'I', 'D', 'A', 'T'});
    v.insert(v.end(), idat.begin(), idat.end());
    return v;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& raw) {
    TBuffer b = Buffer(raw);
    EXPECT_TRUE(b.CompressInPlace());
    return Bytes(b);
}

// A snapshot head of any version and mode, with the picture and a tail of filler.
std::vector<uint8_t> Head(uint32_t version, uint8_t mode, const std::vector<uint8_t>& picture,
                          uint32_t magic = CBoard::kSnapshotMagic) {
    std::vector<uint8_t> v;
    for (uint32_t x : {magic, version})
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    v.push_back(mode);
    v.push_back(uint8_t(picture.size()));
    v.push_back(uint8_t(picture.size() >> 8));
    v.insert(v.end(), picture.begin(), picture.end());
    v.insert(v.end(), 64, 0xEE);
    return v;
}

// Two colours that differ by at most 1 in each channel: a reduced picture mixes its
// samples at half intensity, which may drop a channel's lowest bit.
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

// The picture of a snapshot's head.
std::vector<uint8_t> PictureOf(const std::vector<uint8_t>& snapshot) {
    const size_t n = size_t(snapshot[9] | snapshot[10] << 8);
    return std::vector<uint8_t>(snapshot.begin() + 11, snapshot.begin() + 11 + long(n));
}

class SnapshotBrowser : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (IsSkipped()) return;
        // The same machine on a clock the test moves.
        board = std::make_unique<CBoard>(&window, &loop, false, &clock);
        Boot();
        browser = &board->SnapshotBrowser();
    }
    // The machine with a marker byte at $C000, saved with its picture.
    std::vector<uint8_t> Snapshot(uint8_t marker) {
        Memory().WriteByte(0xC000, marker);
        CSMem out;
        EXPECT_TRUE(board->SaveState(&out));
        return Bytes(out.ReadAll());
    }
    // n snapshots named s0, s1 ... (marker i each), offered the way a folder or an archive
    // is.
    void Offer(int n, bool keepList = false) {
        TFakeContainer c;
        for (int i = 0; i < n; ++i)
            c.Add("dir/s" + std::to_string(i) + ".s64", Snapshot(uint8_t(i + 1)));
        board->SelectSnapshot(c, keepList);
    }
    void Key(uint32_t vk) {
        browser->KeyDown(vk);
        browser->KeyUp(vk);
    }
    // The overlay pixel at (x, y), counted from the top.
    uint32_t Pixel(int32_t x, int32_t y) {
        const uint32_t* p = board->Vic().GetScreenBuffer();
        return p[size_t(CVic::kOverlayHeight - 1 - y) * CVic::kWidth + size_t(x)];
    }
    uint32_t Colour(int32_t index) { return board->Vic().Palette()[index]; }
    // The columns of the name's text row that show the name's colour.
    std::vector<int32_t> NameColumns(const TSnapshotEntry& e) {
        const int32_t top = 43 + 8 * ((e.y + e.height - TSnapshotSelect::kNameLift) / 8);
        std::vector<int32_t> xs;
        for (int32_t x = 0; x < CVic::kWidth; ++x)
            for (int32_t y = top; y < top + 8; ++y)
                if (Pixel(x, y) == Colour(TSnapshotSelect::kNameColour)) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    }
    // One page slice after the clock moved on.
    void After(int64_t ms) {
        clock.now += ms;
        browser->Run(20);
    }

    TFakeClock clock;
    TSnapshotSelect* browser = nullptr;
};

TEST_F(SnapshotBrowser, ListsOnlySnapshotsWithAPictureOfVersionsThreeToSix) {
    const std::vector<uint8_t> good = Snapshot(1);
    const std::vector<uint8_t> picture = PictureOf(good);
    std::vector<uint8_t> v2 = good, v7 = good;
    v2[4] = 2;
    v7[4] = 7;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool listed;
    } cases[] = {
        {"saved.s64", good, true},
        {"three.s64", Head(3, 2, picture), true},
        {"six.s64", Head(6, 2, picture), true},
        {"magic.s64", Head(6, 2, picture, 0x5D53435C), false},
        {"two.s64", v2, false},
        {"seven.s64", v7, false},
        {"mode.s64", Head(6, 1, picture), false},
        {"empty-picture.s64", Head(6, 2, {}), false},
        {"cut-picture.s64", std::vector<uint8_t>(good.begin(), good.begin() + 200), false},
        {"nothing.s64", {}, false},
        {"no-head.s64", {0x5B, 0x43}, false},
    };
    TFakeContainer c;
    std::vector<std::string> expected;
    for (const auto& k : cases) {
        c.Add(std::string("some/folder/") + k.name, k.bytes);
        if (k.listed) expected.push_back(std::string(k.name).substr(0, std::strlen(k.name) - 4));
    }
    browser->Clear(false);
    browser->Fill(c);
    std::vector<std::string> names;
    for (const TSnapshotEntry& e : browser->Entries())
        names.push_back(e.name);
    EXPECT_EQ(names, expected);
    ASSERT_EQ(browser->Count(), 3u);
    // Each keeps its whole file and its index in the container.
    EXPECT_EQ(Bytes(browser->Entries()[0].contents), good);
    EXPECT_EQ(browser->Entries()[1].index, 1);
    EXPECT_EQ(Bytes(browser->Entries()[2].preview), picture);
    EXPECT_EQ(browser->Selected(), 0);
}

TEST_F(SnapshotBrowser, AFolderListsItsSnapshotFilesSortedWithoutCase) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::vector<uint8_t> s = Snapshot(1);
    const std::string bytes(s.begin(), s.end());
    for (const char* name : {"b.s64", "A.S64", "c.txt", "not-one.s64"})
        folder.Write(name, std::string(name) == "not-one.s64" ? "hello" : bytes);
    CSFile dir(folder.Path16().c_str());
    ASSERT_EQ(dir.EntryCount(), 3);
    browser->Clear(false);
    browser->Fill(dir);
    ASSERT_EQ(browser->Count(), 2u);
    EXPECT_EQ(browser->Entries()[0].name, "A");
    EXPECT_EQ(browser->Entries()[1].name, "b");
}

TEST_F(SnapshotBrowser, NamesAreCutToTheirField) {
    const std::vector<uint8_t> s = Snapshot(1);
    TFakeContainer c;
    c.Add(std::string(130, 'n') + ".s64", s);
    c.Add("x/" + std::string(127, 'm'), s);
    c.Add("archive.zip/inner.v1.s64", s);
    browser->Clear(false);
    browser->Fill(c);
    ASSERT_EQ(browser->Count(), 3u);
    EXPECT_EQ(browser->Entries()[0].name, std::string(127, 'n'));
    EXPECT_EQ(browser->Entries()[1].name, std::string(127, 'm'));
    EXPECT_EQ(browser->Entries()[2].name, "inner.v1");
}

TEST_F(SnapshotBrowser, GridHalvesUpToFourSnapshotsAndQuartersMore) {
    const std::vector<uint8_t> s = Snapshot(1);
    int width = 0, height = 0;
    TBuffer rows;
    ASSERT_TRUE(LoadPng(Buffer(PictureOf(s)), width, height, rows));
    const struct {
        int count;
        int32_t grid;
    } cases[] = {{1, 2}, {3, 2}, {4, 2}, {5, 4}, {16, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.count);
        RunMs(60); // a frame since the last reset: the snapshots have their pictures
        Offer(k.count);
        ASSERT_EQ(board->ActiveBoard(), browser);
        ASSERT_EQ(browser->GridSize(), k.grid);
        ASSERT_EQ(browser->Count(), size_t(k.count));
        const int32_t cellW = CVic::kWidth / k.grid, cellH = CVic::kOverlayHeight / k.grid;
        for (int i = 0; i < k.count; ++i) {
            const TSnapshotEntry& e = browser->Entries()[size_t(i)];
            EXPECT_TRUE(e.visible);
            EXPECT_EQ(e.x, cellW * (i % k.grid));
            EXPECT_EQ(e.y, cellH * (i / k.grid));
            EXPECT_EQ(e.width, width / k.grid);
            EXPECT_EQ(e.height, height / k.grid);
        }
        // The tile shows the picture reduced: its border colour in the corner of a tile that
        // is not selected (the selected one is framed).
        const TSnapshotEntry& last = browser->Entries()[size_t(k.count - 1)];
        int w = 0, h = 0;
        TBuffer lastRows;
        ASSERT_TRUE(LoadPng(last.preview, w, h, lastRows));
        const uint8_t border = lastRows.ConstData()[1];
        if (k.count > 1) {
            EXPECT_TRUE(Near(Pixel(last.x + 1, last.y + 1), Colour(border)));
        }
        const TSnapshotEntry& first = browser->Entries()[0];
        EXPECT_EQ(Pixel(first.x, first.y), Colour(TSnapshotSelect::kFrameColour));
        // Outside the tiles the page is black.
        EXPECT_EQ(Pixel(CVic::kWidth - 1, CVic::kOverlayHeight - 1), Colour(0));
        browser->Close();
    }
}

TEST_F(SnapshotBrowser, ArrowsMoveInsideTheGridAndStopAtItsEdges) {
    Offer(9);
    ASSERT_EQ(browser->GridSize(), 4);
    const struct {
        int32_t from;
        uint32_t key;
        int32_t to;
    } moves[] = {
        {5, kVkDown, 8},  {8, kVkDown, 8},  {0, kVkLeft, 0},  {0, kVkUp, 0},   {4, kVkLeft, 4},
        {3, kVkRight, 3}, {2, kVkRight, 3}, {8, kVkRight, 8}, {6, kVkUp, 2},   {1, kVkDown, 5},
        {7, kVkLeft, 6},  {4, kVkDown, 8},  {8, kVkUp, 4},    {3, kVkDown, 7},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.from << " key " << m.key);
        browser->Select(m.from);
        Key(m.key);
        EXPECT_EQ(browser->Selected(), m.to);
        EXPECT_EQ(board->ActiveBoard(), browser);
    }
}

TEST_F(SnapshotBrowser, SelectionScrollsItsRowIntoView) {
    Offer(20);
    EXPECT_EQ(browser->TopRow(), 0);
    browser->Select(19);
    EXPECT_EQ(browser->TopRow(), 1);
    EXPECT_FALSE(browser->Entries()[0].visible);
    EXPECT_TRUE(browser->Entries()[19].visible);
    EXPECT_EQ(browser->Entries()[19].x, (CVic::kWidth / 4) * 3);
    EXPECT_EQ(browser->Entries()[19].y, (CVic::kOverlayHeight / 4) * 3);
    browser->Select(2);
    EXPECT_EQ(browser->TopRow(), 0);
    EXPECT_FALSE(browser->Entries()[19].visible);
}

TEST_F(SnapshotBrowser, AHeldArrowRepeatsEveryHalfSecondUntilReleased) {
    Offer(9);
    browser->Select(0);
    browser->KeyDown(kVkRight); // held: no release yet
    EXPECT_EQ(browser->Selected(), 1);
    After(499);
    EXPECT_EQ(browser->Selected(), 1);
    After(1);
    EXPECT_EQ(browser->Selected(), 2);
    After(499);
    EXPECT_EQ(browser->Selected(), 2);
    After(1);
    EXPECT_EQ(browser->Selected(), 3);
    After(500); // the last column: it stays
    EXPECT_EQ(browser->Selected(), 3);

    browser->Select(4);
    browser->KeyDown(kVkRight);
    EXPECT_EQ(browser->Selected(), 5);
    browser->KeyUp(kVkRight);
    After(2000);
    EXPECT_EQ(browser->Selected(), 5);
}

TEST_F(SnapshotBrowser, ThePointerOnAnEdgeScrollsNoEarlierThanASecondAfterOpening) {
    Offer(20);
    browser->Select(19);
    ASSERT_EQ(browser->TopRow(), 1);
    // Close and open again: the page's own timer starts then.
    board->SetActiveBoard(board.get());
    board->SetActiveBoard(browser);
    ASSERT_EQ(browser->TopRow(), 1);
    // The upper fifth of a tile of the top shown row (row 1).
    const TSnapshotEntry& tile = browser->Entries()[5];
    ASSERT_TRUE(tile.visible);
    ASSERT_EQ(tile.y, 0);
    browser->OnMouseMove(tile.x + 4, tile.y + 2, -1, -1, 0);
    EXPECT_EQ(browser->Selected(), 5);
    EXPECT_EQ(browser->TopRow(), 1);
    After(999);
    EXPECT_EQ(browser->TopRow(), 1);
    After(1);
    EXPECT_EQ(browser->TopRow(), 0);
    EXPECT_EQ(browser->Selected(), 1);

    // The lower fifth of a tile of the last shown row scrolls down, every 500 ms.
    const TSnapshotEntry& low = browser->Entries()[13];
    browser->OnMouseMove(low.x + 4, low.y + low.height - 2, -1, -1, 0);
    EXPECT_EQ(browser->Selected(), 13);
    After(499);
    EXPECT_EQ(browser->TopRow(), 0);
    After(1);
    EXPECT_EQ(browser->TopRow(), 1);
    EXPECT_EQ(browser->Selected(), 17);
    // The middle of a tile of the top shown row, and the upper fifth of one below it: no
    // more scrolling.
    for (int32_t index : {5, 10}) {
        const TSnapshotEntry& e = browser->Entries()[size_t(index)];
        const int32_t y = index == 5 ? e.y + e.height / 2 : e.y + 2;
        browser->OnMouseMove(e.x + 4, y, -1, -1, 0);
        After(500);
        After(500);
        EXPECT_EQ(browser->TopRow(), 1);
        EXPECT_EQ(browser->Selected(), index);
    }
}

TEST_F(SnapshotBrowser, TheNameSitsCentredUnderTheTileAndALongOneAtTheLeftEdge) {
    const std::vector<uint8_t> s = Snapshot(1);
    // 2 x 2 tiles of 184 pixels; the name is centred on its tile, kept on the screen,
    // and drawn from its text column.
    const struct {
        std::string name;
        int32_t tile;
        int32_t firstX;
    } cases[] = {
        // Centred at 92 - 8 = 84: column 7, pixel 80.
        {"ab", 0, 80},
        // Wider than the screen: at x = 0.
        {std::string(50, 'w'), 0, 0},
        // On the right tile it would end past the edge: 368 - 240 = 128 (column 13).
        {std::string(30, 'u'), 1, 128},
        // 44 characters start from the screen's edge: 368 - 352 = 16 is column 2.
        {std::string(44, 'v'), 1, 16},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name.size());
        TFakeContainer c;
        c.Add((k.tile == 0 ? k.name : "first") + ".s64", s);
        c.Add((k.tile == 1 ? k.name : "second") + ".s64", s);
        board->SelectSnapshot(c, false);
        ASSERT_EQ(board->ActiveBoard(), browser);
        browser->Select(k.tile);
        const std::vector<int32_t> xs = NameColumns(browser->Entries()[size_t(k.tile)]);
        ASSERT_FALSE(xs.empty());
        EXPECT_GE(xs.front(), k.firstX);
        EXPECT_LT(xs.front(), k.firstX + 8);
        EXPECT_LE(xs.back(),
                  std::min<int32_t>(k.firstX + int32_t(k.name.size()) * 8, CVic::kWidth) - 1);
        browser->Close();
    }
}

TEST_F(SnapshotBrowser, EnterLetGoLoadsTheSelectedSnapshotAndCloses) {
    for (uint32_t key : {kVkReturn, kVkSpace, kVkControl}) {
        SCOPED_TRACE(key);
        Offer(3);
        Memory().WriteByte(0xC000, 0);
        Key(kVkRight);
        ASSERT_EQ(browser->Selected(), 1);
        browser->KeyDown(key);
        EXPECT_EQ(board->ActiveBoard(), browser) << "loads on the release";
        browser->KeyUp(key);
        EXPECT_EQ(board->ActiveBoard(), board.get());
        EXPECT_FALSE(board->Vic().HasOverlay());
        EXPECT_EQ(Memory().Peek(0xC000), 2);
        EXPECT_EQ(browser->Count(), 0u);
    }
}

TEST_F(SnapshotBrowser, EscapeAndTheRightButtonCloseWithoutLoading) {
    for (int way = 0; way < 2; ++way) {
        Offer(3);
        Memory().WriteByte(0xC000, 0x77);
        if (way == 0)
            Key(kVkEscape);
        else
            browser->OnMouseDown(10, 10, -1, -1, 2, 0);
        EXPECT_EQ(board->ActiveBoard(), board.get());
        EXPECT_EQ(Memory().Peek(0xC000), 0x77);
        EXPECT_EQ(browser->Count(), 0u);
    }
}

TEST_F(SnapshotBrowser, AClickOnATileLoadsItAndAMoveSelectsIt) {
    Offer(4);
    const TSnapshotEntry& third = browser->Entries()[2];
    browser->OnMouseMove(third.x + 10, third.y + third.height / 2, -1, -1, 0);
    EXPECT_EQ(browser->Selected(), 2);
    // A press between tiles does nothing.
    browser->OnMouseDown(CVic::kWidth - 2, CVic::kOverlayHeight - 2, -1, -1, 0, 0);
    EXPECT_EQ(board->ActiveBoard(), browser);
    const TSnapshotEntry& last = browser->Entries()[3];
    browser->OnMouseDown(last.x + 10, last.y + 10, -1, -1, 0, 0);
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_EQ(Memory().Peek(0xC000), 4);
}

TEST_F(SnapshotBrowser, TheMachineRunsBehindThePage) {
    Offer(2);
    const uint32_t frames = board->Vic().FrameCounter();
    uint64_t cycles = 0;
    for (int i = 0; i < 10; ++i) {
        browser->Run(20);
        cycles += Cpu().SliceCycles();
    }
    EXPECT_EQ(board->ActiveBoard(), browser);
    EXPECT_GE(board->Vic().FrameCounter(), frames + 9);
    EXPECT_GE(cycles, uint64_t(10 * 20 * CBoard::kCyclesPerMs));
}

TEST_F(SnapshotBrowser, AHardResetShowsAKeptListAndAnEmptyListStillOpens) {
    Offer(2, true);
    Key(kVkEscape);
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_EQ(browser->Count(), 2u);
    board->Reset(false, nullptr);
    EXPECT_EQ(board->ActiveBoard(), board.get()) << "a soft reset shows nothing";
    board->Reset(true, nullptr);
    EXPECT_EQ(board->ActiveBoard(), browser);
    EXPECT_TRUE(board->Vic().HasOverlay());
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindSnapshots), browser);

    // Not kept: gone once the page closes, and the next hard reset shows the machine.
    Offer(2, false);
    Key(kVkEscape);
    EXPECT_EQ(browser->Count(), 0u);
    board->Reset(true, nullptr);
    EXPECT_EQ(board->ActiveBoard(), board.get());

    TFakeContainer none;
    none.Add("x.txt", {1, 2, 3});
    board->SelectSnapshot(none, false);
    EXPECT_EQ(board->ActiveBoard(), browser);
    EXPECT_EQ(browser->Count(), 0u);
    Key(kVkReturn); // nothing to load
    EXPECT_EQ(board->ActiveBoard(), browser);
    Key(kVkEscape);
    EXPECT_EQ(board->ActiveBoard(), board.get());
}

TEST_F(SnapshotBrowser, CraftedPicturesStayUndrawnAndCannotBeClicked) {
    const std::vector<uint8_t> good = Snapshot(9);
    const std::vector<uint8_t> tiny = Deflated(std::vector<uint8_t>(100, 0));
    const struct {
        const char* name;
        std::vector<uint8_t> png;
    } cases[] = {
        {"huge with a tiny image", CraftedPng(4000, 4000, tiny, uint32_t(tiny.size()))},
        {"image chunk cut", CraftedPng(10, 10, tiny, 5000)},
        {"chunk length past the end", CraftedPng(10, 10, {}, 0xFFFFFFF0u)},
        {"image not deflated", CraftedPng(4, 4, std::vector<uint8_t>(20, 0x55), 20)},
        {"image smaller than its size", CraftedPng(368, 270, tiny, uint32_t(tiny.size()))},
        {"no signature", std::vector<uint8_t>(60, 0x89)},
        {"head only",
         [&] {
             std::vector<uint8_t> v = CraftedPng(4, 4, tiny, 0);
             v.resize(20);
             return v;
         }()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TFakeContainer c;
        c.Add("bad.s64", Head(6, 2, k.png));
        c.Add("good.s64", good);
        board->SelectSnapshot(c, false);
        ASSERT_EQ(browser->Count(), 2u);
        const TSnapshotEntry& bad = browser->Entries()[0];
        EXPECT_FALSE(bad.visible);
        EXPECT_TRUE(browser->Entries()[1].visible);
        // Its cell is black, and a click there loads nothing.
        EXPECT_EQ(Pixel(20, 20), Colour(0));
        Memory().WriteByte(0xC000, 0);
        browser->OnMouseMove(20, 20, -1, -1, 0);
        browser->OnMouseDown(20, 20, -1, -1, 0, 0);
        EXPECT_EQ(board->ActiveBoard(), browser);
        EXPECT_EQ(Memory().Peek(0xC000), 0);
        browser->Close();
    }
}

TEST_F(SnapshotBrowser, AFileThatIsRefusedWhenLoadedSaysSoAndChangesNothing) {
    std::vector<uint8_t> cut = Snapshot(5);
    cut.resize(cut.size() - 300);
    TFakeContainer c;
    c.Add("cut.s64", cut);
    board->SelectSnapshot(c, false);
    ASSERT_EQ(browser->Count(), 1u);
    Memory().WriteByte(0xC000, 0x42);
    Key(kVkReturn);
    EXPECT_EQ(board->ActiveBoard(), board.get());
    EXPECT_EQ(Memory().Peek(0xC000), 0x42);
    EXPECT_STREQ(board->StatusText(), "Error Loading Snapshot");
}

} // namespace
} // namespace CPU::board_test
