// The disk browser and the key typer: typing traces in machine cycles, the function-key
// texts, the load of a file line straight from BASIC's input buffer, RUN after the drive
// went quiet, the listing against cc1541's own (an independent tool), scrolling, the
// mouse, and the whole road through the real ROMs: F5, Enter, LOAD and RUN.

#include "machine/board/page_colours.h"
#include "tests/machine/board/disk_rig.h"

namespace CPU::board_test {
namespace {

using disk_test::ListWithTool;
using namespace page_colours;

constexpr uint32_t kVkLShiftKey = 0xA0;

class DiskSelect : public DiskTest {
protected:
    TDiskSelect& Browser() { return board->DiskBrowser(); }
    TKeyTyper& Typer() { return board->Typer(); }
    // Drive `number` as a true drive holding the disk.
    TFake1541* InsertImage(int32_t number, const Disk64Dos& image) {
        auto* disk = static_cast<Disk64*>(board->MountOnDrive(ISerial::kType1541, number));
        EXPECT_NE(disk, nullptr);
        if (disk) {
            EXPECT_TRUE(disk->SetImage(image, -1));
        }
        return Drive(number);
    }
    // Runs the machine until the typer is idle (at most ms); the ms it took.
    uint32_t RunUntilTyped(uint32_t ms = 5000) {
        uint32_t t = 0;
        for (; t < ms && !Typer().IsIdle(); t += 20)
            board->ActiveBoard()->Run(20);
        return t;
    }
    // The keys that reached the machine since `from`, as "key+" / "key-" words.
    std::vector<std::pair<uint32_t, bool>> KeysSince(size_t from) {
        std::vector<std::pair<uint32_t, bool>> out;
        for (size_t i = from; i < dboard->keys.size(); ++i)
            out.push_back({dboard->keys[i].key, dboard->keys[i].down});
        return out;
    }
    // The presses and releases that typing the text gives, quote and shifted characters
    // with the typer's own left Shift around them.
    static std::vector<std::pair<uint32_t, bool>>
    Strokes(const std::vector<std::pair<uint32_t, bool>>& keys) {
        std::vector<std::pair<uint32_t, bool>> out;
        for (const auto& [key, shifted] : keys) {
            if (shifted) out.push_back({kVkLShiftKey, true});
            out.push_back({key, true});
            out.push_back({key, false});
            if (shifted) out.push_back({kVkLShiftKey, false});
        }
        return out;
    }
    bool PageOpen() { return board->ActiveBoard() == &Browser(); }
};

// ---- typing ----------------------------------------------------------------------------

TEST_F(DiskSelect, TypingLoadTakes70000CyclesACharacterWithShiftAroundTheQuotes) {
    InsertImage(8, MakeDisk("TRACE", {"ONE"}));
    dboard->StartStopwatch();
    const size_t from = dboard->keys.size();
    Browser().TypeLoadFirst(8);
    RunUntilTyped();
    // LOAD"*",8,1 and Return: the keys of the machine's key map for each character.
    const auto expected = Strokes({{'L', false},
                                   {'O', false},
                                   {'A', false},
                                   {'D', false},
                                   {'2', true},
                                   {kVkOemPlus, false}, // "*"
                                   {'2', true},
                                   {kVkOemComma, false},
                                   {'8', false},
                                   {kVkOemComma, false},
                                   {'1', false},
                                   {kVkReturn, false}});
    ASSERT_EQ(KeysSince(from), expected);
    // Each key is held 20000 cycles, the next follows 50000 after its release; the timer
    // fires at the end of the instruction that uses the count up.
    const std::vector<TDiskBoard::tKey> keys(dboard->keys.begin() + long(from), dboard->keys.end());
    uint64_t start = keys.front().cycle;
    size_t character = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const bool shift = keys[i].key == kVkLShiftKey;
        if (shift || !keys[i].down) continue;
        const uint64_t pressed = keys[i].cycle;
        EXPECT_NEAR(double(pressed - start), double(character * 70000), 16.0 * (character + 1))
            << "character " << character;
        // Its release: the next event of the same key.
        size_t j = i + 1;
        while (keys[j].key != keys[i].key)
            ++j;
        EXPECT_NEAR(double(keys[j].cycle - pressed), 20000, 16) << "character " << character;
        ++character;
    }
    EXPECT_EQ(character, 12u);
    EXPECT_NEAR(double(keys.back().cycle - start), 11 * 70000 + 20000, 16.0 * 13);
}

TEST_F(DiskSelect, FunctionKeysTypeTheirTextsWithTheirFlags) {
    const std::string apostrophes(20, '\'');
    const struct {
        uint32_t key;
        std::string text;
        uint32_t flag;
    } cases[] = {
        {kVkF1, "LOAD\"$\",8\n", 1},
        {kVkF2, "LIST\n", 0},
        {kVkF3, "LOAD" + apostrophes + ",8,1\n", 1},
        {kVkF4, "RUN:\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Typer().IsIdle());
        EXPECT_FALSE(Browser().TypeFunctionKey(c.key, true, true)) << "busy";
        EXPECT_FALSE(Browser().TypeFunctionKey(c.key, false, false)) << "not enabled";
        EXPECT_TRUE(Typer().IsIdle());
        const size_t from = dboard->keys.size();
        EXPECT_TRUE(Browser().TypeFunctionKey(c.key, false, true));
        EXPECT_EQ(Typer().Text(), c.text);
        EXPECT_EQ(uint32_t(Typer().Position()) >> TKeyTyper::kFlagShift, c.flag);
        ASSERT_FALSE(KeysSince(from).empty()) << "typing starts at once";
        EXPECT_EQ(KeysSince(from).front().first, uint32_t(c.text[0]));
        // While typing runs: F2 is not taken and leaves the text alone; the user's Shift
        // and Ctrl are swallowed.
        EXPECT_FALSE(Browser().TypeFunctionKey(kVkF2, false, true));
        EXPECT_EQ(Typer().Text(), c.text);
        EXPECT_TRUE(Browser().TypeFunctionKey(kVkShift, false, true));
        EXPECT_TRUE(Browser().TypeFunctionKey(kVkControl, false, true));
        EXPECT_FALSE(Browser().TypeFunctionKey('A', false, true));
        RunUntilTyped();
    }
    EXPECT_FALSE(Browser().TypeFunctionKey(kVkF6, false, true));
    EXPECT_FALSE(Browser().TypeFunctionKey(kVkShift, false, true)) << "idle: Shift is a key";
    // F3's apostrophes reach the machine as the cursor-right key.
    const size_t from = dboard->keys.size();
    Browser().TypeFunctionKey(kVkF3, false, true);
    RunUntilTyped();
    size_t rights = 0;
    for (const auto& [key, down] : KeysSince(from))
        rights += key == kVkRight && down ? 1 : 0;
    EXPECT_EQ(rights, 20u);
    // F5 opens the browser on drive 8.
    EXPECT_TRUE(Browser().TypeFunctionKey(kVkF5, false, true));
    EXPECT_TRUE(PageOpen());
    EXPECT_EQ(board->ActiveBoard()->Kind(), IBoard::kKindDiskBrowser);
    EXPECT_EQ(board->GetSubBoard(IBoard::kKindDiskBrowser), &Browser());
    EXPECT_EQ(Browser().Drive(), 8);
}

TEST_F(DiskSelect, LoadingAFileLineRunsTheLoadFromTheInputBuffer) {
    Boot();
    TFake1541* drive = InsertImage(8, MakeDisk("LINES", {"GAME"}));
    const uint16_t pc = board->Processor().Registers().pc;
    const size_t from = dboard->keys.size();
    Browser().TypeLoadFile("GAME", 8);
    const std::string command = "LOAD\"GAME\",8,1\n";
    for (size_t i = 0; i <= command.size(); ++i)
        EXPECT_EQ(Memory().Peek(uint16_t(0x0200 + i)), i < command.size() ? uint8_t(command[i]) : 0)
            << i;
    EXPECT_EQ(Memory().Peek(0x7A), 0x00);
    EXPECT_EQ(Memory().Peek(0x7B), 0x02);
    const uint8_t routine[] = {0xA9, 0x01, 0x85, 0xCC, 0x20, 0x79, 0xA5, 0x4C, 0xE1, 0xA7};
    for (size_t i = 0; i < sizeof routine; ++i)
        EXPECT_EQ(Memory().Peek(uint16_t(0xC500 + i)), routine[i]);
    EXPECT_EQ(board->Processor().Registers().pc, 0xC500);
    EXPECT_NE(pc, 0xC500);
    EXPECT_EQ(drive->Events().Size(), 1u);
    EXPECT_TRUE(KeysSince(from).empty());

    // No key until the drive reports 1; 0 (busy) does nothing, nor does a 1 before the
    // computer can have reached the drive.
    drive->Events().Fire(0);
    drive->Events().Fire(1);
    EXPECT_TRUE(Typer().IsIdle());
    EXPECT_EQ(drive->Events().Size(), 1u);
    // BASIC runs the LOAD (through the KERNAL's trap here), and the board reports the
    // drive quiet 100000 cycles after it: RUN is typed once.
    RunUntilTyped();
    for (int i = 0; i < 10 && Typer().IsIdle() && drive->Events().Size() > 0; ++i)
        board->Run(20);
    RunUntilTyped();
    EXPECT_EQ(drive->loads, 1);
    EXPECT_EQ(drive->Events().Size(), 0u) << "RUN is typed once";
    EXPECT_EQ(KeysSince(from), Strokes({{'R', false},
                                        {'U', false},
                                        {'N', false},
                                        {kVkOem3, false}, // ":"
                                        {kVkReturn, false}}));
}

TEST_F(DiskSelect, ASecondLoadStopsWaitingForTheFirstDrive) {
    TFake1541* eight = InsertImage(8, MakeDisk("EIGHT", {"A"}));
    TFake1541* nine = InsertImage(9, MakeDisk("NINE", {"B"}));
    eight = Drive(8); // the hub came in with drive 9
    Browser().TypeLoadFile("A", 8);
    ASSERT_EQ(eight->Events().Size(), 1u);
    Browser().TypeLoadFile("B", 9);
    EXPECT_EQ(eight->Events().Size(), 0u);
    EXPECT_EQ(nine->Events().Size(), 1u);
    EXPECT_EQ(Typer().AwaitedDrive(), 9);
    eight->Events().Fire(1);
    EXPECT_TRUE(Typer().IsIdle());
    // Loading the first file of another drive also leaves the earlier one.
    Browser().TypeLoadFirst(8);
    EXPECT_EQ(nine->Events().Size(), 0u);
    EXPECT_EQ(eight->Events().Size(), 1u);
}

TEST_F(DiskSelect, ADriveNumberWithoutADeviceLoadsAndWaitsForNothing) {
    InsertImage(8, MakeDisk("ONLY", {"A"}));
    const uint8_t before = Memory().Peek(0x0200);
    const uint16_t pc = board->Processor().Registers().pc;
    Browser().TypeLoadFile("A", 10);
    EXPECT_EQ(Memory().Peek(0x0200), before);
    EXPECT_EQ(board->Processor().Registers().pc, pc);
    Browser().TypeLoadFirst(11);
    EXPECT_TRUE(Typer().IsIdle());
    EXPECT_EQ(Typer().AwaitedDrive(), -1);
    EXPECT_EQ(Drive(8)->Events().Size(), 0u);
}

TEST_F(DiskSelect, AQuietDriveWhileTheLoadIsTypedDoesNotTypeRunOverIt) {
    TFake1541* drive = InsertImage(8, MakeDisk("EARLY", {"A"}));
    Browser().TypeLoadFirst(8);
    board->Run(20);
    // The drive reports the end of an earlier transfer before LOAD is through.
    drive->Events().Fire(1);
    EXPECT_EQ(Typer().Text(), std::string("LOAD\"*\",8,1\n"));
    while (!Typer().IsIdle())
        board->Run(1);
    // Just after Return, too: the computer has not reached the drive yet.
    drive->Events().Fire(1);
    EXPECT_TRUE(Typer().IsIdle());
    board->Run(100); // more than kRunSettleCycles of instructions
    drive->Events().Fire(1);
    EXPECT_EQ(Typer().Text(), std::string("RUN:\n"));
}

// ---- the listing -----------------------------------------------------------------------

class DiskSelectTool : public DiskSelect {
protected:
    void SetUp() override {
        if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
        DiskSelect::SetUp();
    }
    Disk64Dos MakeWithTool(const std::vector<std::vector<std::string>>& files) {
        std::vector<std::string> arguments = {"cc1541", "-q", "-n", "tool listing", "-i", "tl"};
        int n = 0;
        for (const auto& f : files) {
            const std::string local = "f" + std::to_string(n++);
            dir.Write(local, Program(local, 300 + 700 * size_t(n)));
            arguments.insert(arguments.end(), f.begin(), f.end());
            arguments.insert(arguments.end(), {"-w", local});
        }
        arguments.push_back("listing.d64");
        int code = 0;
        disk_test::RunTool(arguments, dir.Path(""), &code);
        EXPECT_EQ(code, 0);
        const std::vector<uint8_t> bytes = dir.Read("listing.d64");
        Disk64Dos disk;
        disk.ResetImage(bytes.data(), uint32_t(bytes.size()));
        return disk;
    }
};

TEST_F(DiskSelectTool, TheListingShowsWhatCc1541Lists) {
    // Names with a quote, files of several types, a locked one. cc1541 takes small
    // letters for PETSCII capitals.
    Disk64Dos disk = MakeWithTool({{"-f", "first"},
                                   {"-f", "quo#22te"},
                                   {"-f", "seq file", "-T", "SEQ"},
                                   {"-f", "usr file", "-T", "USR"},
                                   {"-f", "locked", "-P"},
                                   {"-f", "gone"}});
    // A scratched entry is a free slot the listing skips.
    ASSERT_TRUE(disk.ScratchFile(5));
    dir.Write("listing.d64", disk_test::ToVector(disk.Bytes()));
    const disk_test::tListing tool = ListWithTool(dir, "listing.d64");
    InsertImage(8, disk);
    board->OpenDiskBrowser(8, -1);
    const std::vector<TDiskSelectEntry>& entries = Browser().Entries();
    ASSERT_EQ(entries.size(), 2 + 1 + tool.files.size() + 1);
    EXPECT_EQ(entries[0].text, "EXIT");
    EXPECT_EQ(entries[1].text, "Load First File");
    EXPECT_EQ(Browser().Selected(), 1);
    EXPECT_EQ(entries[2].text, "DSK:0 TOOL LISTING");
    EXPECT_EQ(entries[2].kind, TDiskSelectEntry::kHeader);
    for (size_t i = 3; i + 1 < entries.size(); ++i) {
        const TDiskSelectEntry& e = entries[i];
        SCOPED_TRACE(e.text);
        ASSERT_GE(e.kind, 0);
        const uint8_t* dirEntry = disk.DirEntry(e.kind);
        ASSERT_NE(dirEntry, nullptr);
        // cc1541 prints a name with a quote in it as it stands, so its listing cannot
        // tell where such a name ends: those are checked by their raw bytes below.
        const std::string shown = disk_test::ShownName(dirEntry);
        if (shown.find('"') != std::string::npos) continue;
        ASSERT_EQ(tool.files.count(shown), 1u);
        const disk_test::tListed& listed = tool.files.at(shown);
        // "blocks  "name"  type": the number first, the type after the closing quote.
        EXPECT_EQ(std::stoul(e.text), listed.blocks);
        std::string type = e.text.substr(e.text.rfind('"') + 1);
        type.erase(0, type.find_first_not_of(' '));
        for (char& c : type)
            c = char(std::tolower(uint8_t(c)));
        EXPECT_EQ(type.substr(0, 3), listed.type);
        EXPECT_EQ(e.colour, kLightBlue);
    }
    // The file names are the raw directory names, cut at the first 0xA0.
    EXPECT_EQ(entries[3].fileName, "FIRST");
    EXPECT_EQ(entries[4].fileName, "QUO\"TE");
    EXPECT_EQ(entries[6].fileName, "USR FILE");
    EXPECT_NE(entries[4].text.find("\"QUO\"TE\""), std::string::npos);
    EXPECT_NE(entries[7].text.find("PRG<"), std::string::npos) << "the lock mark";
    EXPECT_EQ(entries.back().text, std::to_string(tool.blocksFree) + " BLOCKS FREE.");
    EXPECT_EQ(entries.back().kind, TDiskSelectEntry::kBlocksFree);

    // Drawn: the title, EXIT, the selected line, the header, the files, the free blocks.
    const TOverlayText text = Text();
    const struct {
        int row;
        std::string text;
        int foreground, background;
    } rows[] = {
        {0, "START PROGRAM", kYellow, kBlue},    {2, "EXIT", kWhite, kBlue},
        {4, "Load First File", kWhite, kRed},    {6, entries[2].text, kCyan, kBlue},
        {7, entries[3].text, kLightBlue, kBlue}, {11, entries[7].text, kLightBlue, kBlue},
        {12, entries.back().text, kCyan, kBlue},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const int column = r.row == 0 ? 8 : 0;
        EXPECT_EQ(text.Row(r.row, column, int(r.text.size())), r.text);
        EXPECT_EQ(text.Cell(column, r.row).foreground, r.foreground);
        EXPECT_EQ(text.Cell(column, r.row).background, r.background);
    }
}

TEST_F(DiskSelect, ThirtyFilesScrollByOneRow) {
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i)
        files.push_back("FILE " + std::to_string(i));
    InsertImage(8, MakeDisk("THIRTY", files));
    board->OpenDiskBrowser(8, -1);
    ASSERT_EQ(Browser().Entries().size(), 34u);
    // Down from "Load First File" to the last shown row (row 23: listing row 17).
    for (int i = 0; i < 18; ++i) {
        Down(kVkDown);
        Up(kVkDown);
    }
    EXPECT_EQ(Browser().Selected(), 19);
    EXPECT_EQ(Browser().Top(), 0);
    EXPECT_EQ(Browser().Entries()[19].row, 23);
    Down(kVkDown);
    Up(kVkDown);
    EXPECT_EQ(Browser().Top(), 1);
    EXPECT_EQ(Browser().Entries()[2].row, -1) << "the header scrolled out";
    EXPECT_EQ(Browser().Entries()[20].row, 23);
    EXPECT_EQ(Text().Row(6, 0, 10), Browser().Entries()[3].text.substr(0, 10));
    // Down to the end: the free-blocks line is the last entry and Down stops there.
    for (int i = 0; i < 40; ++i) {
        Down(kVkDown);
        Up(kVkDown);
    }
    EXPECT_EQ(Browser().Selected(), 33);
    EXPECT_EQ(Browser().Entries()[33].kind, TDiskSelectEntry::kBlocksFree);
    EXPECT_EQ(Browser().Top(), 34 - 2 - 18);
    // Up from the top of the shown rows scrolls back.
    for (int i = 0; i < 18; ++i) {
        Down(kVkUp);
        Up(kVkUp);
    }
    EXPECT_EQ(Browser().Selected(), 15);
    EXPECT_EQ(Browser().Top(), 13);
}

TEST_F(DiskSelect, AHeldArrowRepeatsEvery200Ms) {
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(std::to_string(i).insert(0, 1, 'F'));
    InsertImage(8, MakeDisk("HELD", files));
    board->OpenDiskBrowser(8, -1);
    Down(kVkDown);
    EXPECT_EQ(Browser().Selected(), 2) << "one at once";
    const int32_t expected[] = {2, 3, 3, 4, 4, 5};
    for (int32_t e : expected) {
        board->ActiveBoard()->Run(100);
        EXPECT_EQ(Browser().Selected(), e);
    }
    Up(kVkDown);
    board->ActiveBoard()->Run(400);
    EXPECT_EQ(Browser().Selected(), 5) << "the release stops the repeat";
}

TEST_F(DiskSelect, NoDiskGivesABlankListingWithExitSelected) {
    for (int way = 0; way < 2; ++way) {
        // No drive at all, then a true drive without a disk.
        if (way == 1) {
            ASSERT_NE(board->MountOnDrive(ISerial::kType1541, 8), nullptr);
        }
        board->OpenDiskBrowser(8, -1);
        EXPECT_TRUE(Browser().NoDisk());
        const std::vector<TDiskSelectEntry>& entries = Browser().Entries();
        ASSERT_EQ(entries.size(), 4u) << "EXIT, Load First File, header, free blocks";
        EXPECT_EQ(entries[2].kind, TDiskSelectEntry::kHeader);
        EXPECT_EQ(entries[3].text, "664 BLOCKS FREE.");
        EXPECT_EQ(Browser().Selected(), 0);
        EXPECT_EQ(Text().Cell(0, 2).background, kRed);
        // EXIT closes the page.
        Down(kVkReturn);
        EXPECT_TRUE(PageOpen()) << "keys act when they are released";
        Up(kVkReturn);
        EXPECT_FALSE(PageOpen());
        EXPECT_EQ(Browser().Drive(), -1);
        EXPECT_FALSE(board->Vic().HasOverlay());
    }
}

TEST_F(DiskSelect, ADirectoryThatLoopsEndsTheList) {
    Disk64Dos disk = MakeDisk("LOOP", {"ONE", "TWO"});
    // The first directory sector links back to itself.
    uint8_t* first = disk.SectorPtrGrow(18, 1);
    first[0] = 18;
    first[1] = 1;
    InsertImage(8, disk);
    board->OpenDiskBrowser(8, -1);
    ASSERT_EQ(Browser().Entries().size(), 2u + 1 + 2 + 1);
    EXPECT_EQ(Browser().Entries()[4].fileName, "TWO");
}

TEST_F(DiskSelect, EnterActsOnTheSelectedLine) {
    TFake1541* drive = InsertImage(8, MakeDisk("ACT", {"FIRST", "SECOND"}));
    const struct {
        int downs;
        bool closes;
        const char* typed; // what the typer types, or what stands at $0200
        bool fromBuffer;
    } cases[] = {
        {1, false, "", false},                   // the header line
        {4, false, "", false},                   // the free-blocks line
        {0, true, "LOAD\"*\",8,1\n", false},     // Load First File
        {3, true, "LOAD\"SECOND\",8,1\n", true}, // a file line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.downs);
        Browser().StopTyping();
        Memory().WriteByte(0x0200, 0);
        board->OpenDiskBrowser(8, -1);
        for (int i = 0; i < c.downs; ++i)
            Press(kVkDown);
        Down(kVkSpace);
        EXPECT_TRUE(PageOpen()) << "keys act when they are released";
        Up(kVkSpace);
        EXPECT_EQ(PageOpen(), !c.closes);
        if (c.fromBuffer) {
            for (size_t i = 0; c.typed[i]; ++i)
                EXPECT_EQ(Memory().Peek(uint16_t(0x0200 + i)), uint8_t(c.typed[i]));
            EXPECT_TRUE(Typer().IsIdle());
        } else if (c.closes) {
            EXPECT_EQ(std::string(Typer().Text()), c.typed);
        }
        EXPECT_EQ(drive->Events().Size(), c.closes ? 1u : 0u);
        if (!c.closes) Press(kVkEscape);
    }
}

TEST_F(DiskSelect, TheMouseSelectsRowsScrollsLongListsAndActs) {
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i)
        files.push_back(std::to_string(i).insert(0, 1, 'M'));
    TFake1541* drive = InsertImage(8, MakeDisk("MOUSE", files));
    board->OpenDiskBrowser(8, -1);
    const struct {
        int row;
        int32_t selected;
    } moves[] = {{2, 0}, {3, 0}, {4, 1}, {7, 3}, {-1, 3}, {30, 3}};
    for (const auto& m : moves) {
        Browser().OnMouseMove(0, 0, 3, m.row, 0);
        EXPECT_EQ(Browser().Selected(), m.selected) << m.row;
    }
    // The last shown row of a long list selects the entry below it and scrolls on every
    // 200 ms while the pointer stays, after the first 400 ms of the page.
    Browser().OnMouseMove(0, 0, 3, 23, 0);
    EXPECT_EQ(Browser().Selected(), 20);
    EXPECT_EQ(Browser().Top(), 1);
    const int32_t tops[] = {1, 1, 1, 2, 2, 3};
    for (int32_t t : tops) {
        board->ActiveBoard()->Run(100);
        EXPECT_EQ(Browser().Top(), t);
    }
    Browser().OnMouseMove(0, 0, 3, 12, 0);
    board->ActiveBoard()->Run(600);
    EXPECT_EQ(Browser().Top(), 3) << "the pointer left the edge row";
    // The first shown row scrolls up while the list is scrolled.
    Browser().OnMouseMove(0, 0, 3, 6, 0);
    EXPECT_EQ(Browser().Top(), 2);
    Browser().OnMouseMove(0, 0, 3, 12, 0);

    // The right button closes; another button on a line acts as Enter on it.
    Browser().OnMouseDown(0, 0, 3, 12, 2, 0);
    EXPECT_FALSE(PageOpen());
    board->OpenDiskBrowser(8, -1);
    Browser().OnMouseDown(0, 0, 3, 8, 0, 0); // the second file
    EXPECT_FALSE(PageOpen());
    EXPECT_EQ(Memory().Peek(0x0205), 'M');
    EXPECT_EQ(Memory().Peek(0x0206), '1');
    EXPECT_EQ(drive->Events().Size(), 1u);
}

TEST_F(DiskSelect, ThePointerRestingOnAnEdgeRowScrollsOnlyAsFarAsTheListGoes) {
    // Once the list has scrolled to its end, the line under the pointer stays selected:
    // the selection does not walk on to "Load First File" and "EXIT" above the listing.
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i)
        files.push_back(std::to_string(i).insert(0, 1, 'E'));
    InsertImage(8, MakeDisk("EDGES", files));
    board->OpenDiskBrowser(8, -1);
    board->ActiveBoard()->Run(400); // the page's first wait
    const struct {
        int row;
        int32_t top, selected;
    } rests[] = {
        {23, 34 - 2 - 18, 33}, // the free-blocks line, on the last shown row
        {6, 0, 2},             // the header, on the first shown row
        {23, 34 - 2 - 18, 33},
    };
    for (const auto& r : rests) {
        SCOPED_TRACE(r.row);
        Browser().OnMouseMove(0, 0, 3, r.row, 0);
        for (int t = 0; t < 60; ++t)
            board->ActiveBoard()->Run(100);
        EXPECT_EQ(Browser().Top(), r.top);
        EXPECT_EQ(Browser().Selected(), r.selected);
        EXPECT_EQ(Browser().Entries()[size_t(r.selected)].row, r.row);
    }
}

TEST_F(DiskSelect, ShortListsDoNotScrollUnderThePointer) {
    std::vector<std::string> files;
    for (int i = 0; i < 15; ++i)
        files.push_back(std::to_string(i).insert(0, 1, 'S'));
    InsertImage(8, MakeDisk("SHORT", files));
    board->OpenDiskBrowser(8, -1);
    ASSERT_EQ(Browser().Entries().size(), 19u);
    Browser().OnMouseMove(0, 0, 3, 22, 0);
    EXPECT_EQ(Browser().Selected(), 18);
    board->ActiveBoard()->Run(1000);
    EXPECT_EQ(Browser().Selected(), 18);
    EXPECT_EQ(Browser().Top(), 0);
}

// ---- the whole road --------------------------------------------------------------------

// A BASIC program "10 POKE 49152,<value>" as LOAD"...",8,1 puts it at $0801.
std::vector<uint8_t> PokeProgram(uint8_t value) {
    const std::string digits = std::to_string(value);
    std::vector<uint8_t> line = {0x0A, 0x00, 0x97}; // 10 POKE
    for (char c : std::string("49152," + digits))
        line.push_back(uint8_t(c));
    line.push_back(0);
    const uint16_t next = uint16_t(0x0801 + 2 + line.size());
    std::vector<uint8_t> program = {0x01, 0x08, uint8_t(next), uint8_t(next >> 8)};
    program.insert(program.end(), line.begin(), line.end());
    program.insert(program.end(), {0, 0});
    return program;
}

class DiskSelectRoad : public DiskSelect {
protected:
    void SetUp() override {
        DiskSelect::SetUp();
        if (!board) return;
        Boot();
        Disk64Dos disk;
        disk.NewFormatted("ROAD");
        for (const auto& [name, value] :
             {std::pair<const char*, uint8_t>{"FIRST", 42}, {"SECOND", 43}}) {
            const std::vector<uint8_t> p = PokeProgram(value);
            disk.WriteFile(name, p.data(), uint32_t(p.size()),
                           Disk64Dos::kTypePrg | Disk64Dos::kTypeClosed);
        }
        drive = InsertImage(8, disk);
        Memory().WriteByte(0xC000, 0);
        // The machine counts as idle at the prompt once it has waited there a while.
        RunMs(1000);
    }
    // Runs up to ms until $C000 holds the value.
    bool RanTo(uint8_t value, uint32_t ms = 20000) {
        for (uint32_t t = 0; t < ms; t += 20) {
            board->ActiveBoard()->Run(20);
            if (Memory().Peek(0xC000) == value && Typer().IsIdle()) return true;
        }
        return false;
    }
    TFake1541* drive = nullptr;
};

TEST_F(DiskSelectRoad, F5AndEnterLoadAndRunTheFirstProgram) {
    TapKey(kVkF5);
    ASSERT_TRUE(PageOpen());
    EXPECT_EQ(Browser().Entries()[3].fileName, "FIRST");
    TapKey(kVkReturn);
    EXPECT_FALSE(PageOpen());
    ASSERT_TRUE(RanTo(42)) << "LOAD\"*\",8,1 and RUN";
    EXPECT_EQ(drive->loads, 1);
    EXPECT_GE(FindRow("RUN:"), 0);
}

TEST_F(DiskSelectRoad, AFileLineLoadsThatFileByName) {
    TapKey(kVkF5);
    ASSERT_TRUE(PageOpen());
    TapKey(kVkDown);
    TapKey(kVkDown);
    TapKey(kVkDown);
    ASSERT_EQ(Browser().Entries()[size_t(Browser().Selected())].fileName, "SECOND");
    TapKey(kVkReturn);
    ASSERT_TRUE(RanTo(43)) << "LOAD\"SECOND\",8,1 from the input buffer, then RUN";
    EXPECT_EQ(drive->loads, 1);
}

// The screen row as text: screen codes 0-26 as "@" and capitals, 32-63 as themselves.
std::string ScreenText(const std::vector<uint8_t>& codes) {
    std::string text;
    for (uint8_t c : codes)
        text += c <= 26 ? char('@' + c) : (c >= 32 && c < 64 ? char(c) : '?');
    return text;
}

TEST_F(DiskSelectRoad, F1AndF2LoadAndListTheDirectory) {
    // A DOS-level drive answers LOAD"$" with the listing, through the KERNAL's traps.
    board->Cias().AttachSerialDevice(0, 8);
    auto* image = static_cast<Disk64Dos*>(board->MountOnDrive(ISerial::kTypeFloppy, 8));
    ASSERT_NE(image, nullptr);
    *image = MakeDisk("LISTED", {"SHOWN"});
    TapKey(kVkF1);
    RunUntilTyped();
    RunMs(1000);
    EXPECT_GE(FindRow("LOAD\"$\",8"), 0);
    TapKey(kVkF2);
    RunUntilTyped();
    RunMs(1000);
    bool file = false, free = false;
    for (int r = 0; r < 25; ++r) {
        const std::string row = ScreenText(ScreenRow(r));
        file = file || row.find("\"SHOWN\"") != std::string::npos;
        free = free || row.find("BLOCKS FREE.") != std::string::npos;
    }
    EXPECT_TRUE(file);
    EXPECT_TRUE(free);
}

TEST_F(DiskSelectRoad, AFileLineThatFailsReportsItAsADirectCommand) {
    // An error of the LOAD run from the input buffer reads as one typed at the prompt: no
    // " IN <line>" (BASIC adds it for a line of a program), even right after the boot.
    const struct {
        const char* name;
        const char* message;
    } kCases[] = {
        {"A\"B", "?SYNTAX  ERROR"},           // a quote in a directory name
        {"NOSUCH", "?FILE NOT FOUND  ERROR"}, // a name the disk does not hold
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Browser().TypeLoadFile(c.name, 8);
        RunMs(1500);
        const int row = FindRow(c.message);
        ASSERT_GE(row, 0);
        std::string want = c.message;
        want.resize(40, ' ');
        EXPECT_EQ(ScreenText(ScreenRow(row)), want);
        // A blank screen for the next case's message.
        for (int r = 0; r < 25; ++r)
            for (int i = 0; i < 40; ++i)
                Memory().WriteByte(uint16_t(0x0400 + r * 40 + i), 0x20);
    }
}

TEST_F(DiskSelectRoad, TheUsersShiftWhileTypingDoesNotChangeWhatIsTyped) {
    Typer().Type("PRINT \"AB\"\n", 0);
    board->Run(100);
    window.KeyDownEvents.Fire(intptr_t(kVkShift));
    RunUntilTyped();
    window.KeyUpEvents.Fire(intptr_t(kVkShift));
    RunMs(300);
    const int row = FindRow("PRINT \"AB\"");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(RowStartsWith(row + 1, "AB"));
}

} // namespace
} // namespace CPU::board_test
