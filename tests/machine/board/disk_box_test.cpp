// The disk box: entries and their names, the page's keys, characters, mouse and screen,
// disks going in and out of drives 8-11 with what the drives wrote, saving an entry, and
// the snapshot block with the hostile blocks it refuses. Disks come from the DOS layer
// here or from cc1541 (an independent tool), and what is saved is listed by cc1541.

#include <zlib.h>

#include <filesystem>

#include "base/string.h"
#include "machine/util/title_case.h"
#include "platform/path.h"
#include "tests/machine/board/disk_rig.h"

namespace CPU::board_test {
namespace {

using disk_test::ListWithTool;
using disk_test::ToVector;

// ---- names -----------------------------------------------------------------------------

TEST(DiskBoxNames, TitleCaseLooksAtTheFirst32Bytes) {
    const struct {
        const char* name;
        const char* cased;
    } cases[] = {
        {"pac-man", "Pac-Man"},
        {"THE LAST NINJA", "The Last Ninja"},
        {"a-b c", "A-B C"},
        {"ABC", "Abc"},
        {"2 player", "2 Player"},
        // Bytes 32 on stay as they are.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", "AbcdefghijklmnopqrstuvwxyzabcdefGHIJ"},
        {"\xC3\x84RGER", "\xC3\x84rger"},
    };
    for (const auto& c : cases) {
        char field[64] = {};
        std::strcpy(field, c.name);
        TitleCaseName(field);
        EXPECT_STREQ(field, c.cased) << c.name;
    }
}

TEST(DiskBoxNames, AnEntryIsNamedAfterThePathsLastPart) {
    const std::string sixty(60, 'x');
    const struct {
        std::u16string path;
        std::string name;
    } cases[] = {
        {u"/home/me/game.d64", "Game.d64"},
        {u"/home/me/THE LAST NINJA.D64", "The Last Ninja.d64"},
        {u"C:\\Games\\pac-man.g64", "Pac-Man.g64"},
        {u"mixed\\dir/last-one.d64", "Last-One.d64"},
        {u"game.d64", "<unknown>"},
        {u"", "<unknown>"},
        {u"\\Empty-Disk.d64", "Empty-Disk.d64"},
        // 63 bytes at most, cut before a sequence that would not fit whole.
        {u"/d/" + disk_test::Utf16(sixty) + u"abcdefgh", "X" + sixty.substr(1) + "abc"},
        {u"/d/" + std::u16string(40, u'\u00E9'),
         [] {
             std::string s;
             for (int i = 0; i < 31; ++i)
                 s += "\xC3\xA9";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        CDiskEntry entry;
        CDiskBox::SetEntryName(entry, c.path.c_str());
        EXPECT_EQ(std::string(entry.name), c.name) << platform::ToUtf8(c.path.c_str());
        EXPECT_EQ(entry.path, c.path);
        EXPECT_EQ(entry.name[CDiskEntry::kMaxName], 0);
    }
}

// ---- adding ----------------------------------------------------------------------------

class DiskBox : public DiskTest {
protected:
    // Three disks A, B, C in the box.
    void ThreeDisks() {
        ASSERT_TRUE(AddDisk("a.d64", MakeDisk("DISK A", {"ALPHA"})));
        ASSERT_TRUE(AddDisk("b.d64", MakeDisk("DISK B", {"BETA"})));
        ASSERT_TRUE(AddDisk("c.d64", MakeDisk("DISK C", {"GAMMA"})));
    }
    // The entry's image as a sector image.
    Disk64Dos EntryImage(uint32_t index) {
        Disk64Dos image;
        image.ResetImage(Box().Entry(index).image.ConstData(), Box().Entry(index).image.Size());
        return image;
    }
    bool EntryHolds(uint32_t index, const char* file) {
        return EntryImage(index).FindFile(file) != nullptr;
    }
    // The sector image a drive's disk holds now.
    Disk64Dos DriveImage(int32_t number) {
        TFake1541* drive = Drive(number);
        if (!drive) return {};
        Disk64Dos spare;
        return drive->disk.SyncSectors(spare);
    }
    int32_t Reference(int32_t number) {
        TFake1541* drive = Drive(number);
        return drive ? drive->disk.Reference() : -99;
    }
    bool PageOpen() { return board->ActiveBoard() == &Box(); }
    std::string Status() { return board->StatusText(); }
};

TEST_F(DiskBox, FilesAreAddedByTheirKindAndOthersAddNothing) {
    const Disk64Dos d64 = MakeDisk("KINDS", {"ONE"});
    std::vector<uint8_t> x64 = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x01};
    x64.resize(64);
    const std::vector<uint8_t> sectors = ToVector(d64.Bytes());
    x64.insert(x64.end(), sectors.begin(), sectors.end());
    Disk64 gcr;
    ASSERT_TRUE(gcr.EncodeImage(d64));
    const std::vector<uint8_t> g64 = ToVector(gcr.Image());
    std::vector<uint8_t> badHeader = x64;
    badHeader[0] = 0;

    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        bool added;
        uint32_t kind;
    } cases[] = {
        {"game.d64", sectors, true, CDiskEntry::kKindD64},
        {"GAME.D64", sectors, true, CDiskEntry::kKindD64},
        {"game.x64", x64, true, CDiskEntry::kKindD64},
        {"bad.x64", badHeader, false, 0},
        {"game.g64", g64, true, CDiskEntry::kKindG64},
        {"noise.g64", std::vector<uint8_t>(4000, 0x55), false, 0},
        {"short.d64", std::vector<uint8_t>(1000, 0), false, 0},
        {"game.prg", {0x01, 0x08, 0x60}, false, 0},
        {"d64", sectors, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const uint32_t before = Box().EntryCount();
        EXPECT_EQ(AddToBox(c.file, c.bytes), c.added);
        ASSERT_EQ(Box().EntryCount(), before + (c.added ? 1 : 0));
        if (!c.added) continue;
        const CDiskEntry& e = Box().Entry(before);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.path, dir.WidePath(c.file));
        // An X64 entry keeps the sectors without their header.
        EXPECT_EQ(ToVector(e.image), c.kind == CDiskEntry::kKindG64 ? g64 : sectors);
    }
    CSFile missing(dir.WidePath("missing.d64").c_str());
    EXPECT_FALSE(Box().AddFile(missing));
}

TEST_F(DiskBox, DroppingAFileTwiceAddsTwoEntriesAndInsertingItsPathTakesTheFirst) {
    dir.Write("game.d64", ToVector(MakeDisk("DROPPED", {"PROG"}).Bytes()));
    dir.Write("notes.txt", {'h', 'i'});
    OpenBox();
    std::vector<TString> paths = {TString(dir.WidePath("game.d64").c_str()),
                                  TString(dir.WidePath("notes.txt").c_str()),
                                  TString(dir.WidePath("game.d64").c_str())};
    tFileList list{paths.data(), uint32_t(paths.size())};
    window.DropFilesEvents.Fire(reinterpret_cast<intptr_t>(&list));
    ASSERT_EQ(Box().EntryCount(), 2u);
    EXPECT_STREQ(Box().Entry(0).name, "Game.d64");
    EXPECT_STREQ(Box().Entry(1).name, "Game.d64");
    EXPECT_EQ(Text().Row(6, 4), "Game.d64");
    EXPECT_EQ(Text().Row(8, 4), "Game.d64");

    CSFile stream(dir.WidePath("game.d64").c_str());
    EXPECT_TRUE(board->InsertDisk(&stream));
    EXPECT_EQ(Reference(8), 0);
    EXPECT_NE(DriveImage(8).FindFile("PROG"), nullptr);
    // The path compares exactly: a file differing in case is another file.
    EXPECT_EQ(Box().FindEntry(dir.WidePath("GAME.d64").c_str()), -1);
}

TEST_F(DiskBox, ADiskInsertedOverABoxDiskStoresItBackFirst) {
    ASSERT_TRUE(AddDisk("boxed.d64", MakeDisk("BOXED", {"OLD"})));
    ASSERT_TRUE(Box().InsertEntry(0, 8, true));
    ASSERT_TRUE(Drive(8)->WriteFile("WRITTEN", Program("W")));
    dir.Write("other.d64", ToVector(MakeDisk("OTHER", {"NEWER"}).Bytes()));
    CSFile other(dir.WidePath("other.d64").c_str());
    ASSERT_TRUE(board->InsertDisk(&other));
    EXPECT_TRUE(EntryHolds(0, "WRITTEN"));
    EXPECT_EQ(Reference(8), -1);
    EXPECT_NE(DriveImage(8).FindFile("NEWER"), nullptr);
    // An image that cannot be used leaves the box disk where it is.
    ASSERT_TRUE(Box().InsertEntry(0, 8, true));
    dir.Write("broken.d64", {1, 2, 3});
    CSFile broken(dir.WidePath("broken.d64").c_str());
    EXPECT_FALSE(board->InsertDisk(&broken));
    EXPECT_EQ(Reference(8), 0);
}

// ---- the page --------------------------------------------------------------------------

TEST_F(DiskBox, ThePageShowsEntriesDriveMarkersAndShortcuts) {
    ThreeDisks();
    ASSERT_TRUE(Box().InsertEntry(1, 8, true));
    ASSERT_TRUE(Box().InsertEntry(2, 10, true));
    OpenBox();
    const TOverlayText text = Text();
    const struct {
        int row, column;
        const char* text;
        int foreground, background;
    } lines[] = {
        {3, 4, "DISK BOX", 7, 6},
        {6, 4, "A.d64", 1, 2}, // selected
        {8, 4, "B.d64", 1, 6},
        {10, 4, "C.d64", 1, 6},
        {8, 2, "*", 1, 6},
        {10, 1, "10", 1, 6},
        {24, 4, "Shortcut Keys:", 7, 6},
        {25, 4, "F8-F11: Select Floppy Device", 15, 6},
        {26, 4, "C: Create Disk, A: Add Disks", 15, 6},
        {27, 4, "S: Save Disk,   M: Modify Disk", 15, 6},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(text.Row(l.row, l.column, int(std::strlen(l.text))), l.text);
        const tCell first = text.Cell(l.column, l.row);
        EXPECT_EQ(first.foreground, l.foreground);
        EXPECT_EQ(first.background, l.background);
    }
    EXPECT_EQ(text.Cell(0, 0).background, 6) << "the whole overlay is blue";
    EXPECT_EQ(text.Row(6, 0, 4), "") << "no marker beside an entry no drive holds";
}

TEST_F(DiskBox, InsertingKeysStoreTheDriveFirstAndCloseThePage) {
    const struct {
        uint32_t key;
        int32_t drive;
    } keys[] = {{kVkReturn, 8}, {kVkSpace, 8}, {kVkControl, 8}, {kVkF8, 8},
                {kVkF9, 9},     {kVkF10, 10},  {kVkF11, 11}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        Box().Clear(false);
        ThreeDisks();
        // The requested drive holds entry 0 and has written to it.
        ASSERT_TRUE(Box().InsertEntry(0, k.drive, false));
        ASSERT_TRUE(Drive(k.drive)->WriteFile("WRITTEN", Program("W")));
        OpenBox();
        Press(kVkDown);
        Press(kVkDown);
        EXPECT_EQ(Box().Selected(), 2);
        Press(k.key);
        EXPECT_FALSE(PageOpen());
        EXPECT_EQ(Status(), "File Loaded Successfully");
        EXPECT_TRUE(EntryHolds(0, "WRITTEN")) << "what the drive wrote went back first";
        EXPECT_EQ(Reference(k.drive), 2);
        EXPECT_EQ(Box().Held(k.drive), 2);
        EXPECT_NE(DriveImage(k.drive).FindFile("GAMMA"), nullptr);
        EXPECT_FALSE(Drive(k.drive)->disk.IsDirty());
        Box().Clear(false);
        board->Cias().AttachSerialDevice(0, k.drive);
    }
}

TEST_F(DiskBox, ADiskHeldByAnotherDriveLeavesThatDrivesBusFirst) {
    ThreeDisks();
    ASSERT_TRUE(Box().InsertEntry(1, 9, true));
    ASSERT_TRUE(Drive(9)->WriteFile("ON NINE", Program("N")));
    OpenBox();
    Press(kVkDown);
    Press(kVkF10);
    EXPECT_EQ(Drive(9), nullptr) << "drive 9 left the bus";
    EXPECT_EQ(Box().Held(9), -1);
    EXPECT_EQ(Reference(10), 1);
    EXPECT_NE(DriveImage(10).FindFile("ON NINE"), nullptr) << "the change came along";

    // With drive -1 every holder counts: drive 8 holding the entry leaves the bus and a
    // new drive takes the disk, with what the old one wrote.
    ASSERT_TRUE(Box().InsertEntry(0, 8, true));
    ASSERT_TRUE(Drive(8)->WriteFile("AGAIN", Program("A")));
    Drive(8)->mediumChanges = -100;
    ASSERT_TRUE(Box().InsertEntry(0, -1, true));
    ASSERT_NE(Drive(8), nullptr);
    EXPECT_EQ(Drive(8)->mediumChanges, 1) << "a drive made afresh";
    EXPECT_EQ(Reference(8), 0);
    EXPECT_NE(DriveImage(8).FindFile("AGAIN"), nullptr);
}

TEST_F(DiskBox, FunctionKeysEjectAndKeepTheEntry) {
    for (uint32_t key : {kVkF1, kVkF2, kVkF3, kVkF4, kVkF5, kVkF6, kVkF7, kVkF12}) {
        SCOPED_TRACE(key);
        Box().Clear(false);
        ThreeDisks();
        ASSERT_TRUE(Box().InsertEntry(0, 8, true));
        ASSERT_TRUE(Drive(8)->WriteFile("KEPT", Program("K")));
        OpenBox();
        Press(key);
        EXPECT_EQ(Drive(8), nullptr);
        EXPECT_EQ(Box().EntryCount(), 3u);
        EXPECT_TRUE(EntryHolds(0, "KEPT"));
        EXPECT_TRUE(PageOpen());
        EXPECT_EQ(Text().Row(6, 2, 1), "") << "the marker is gone";
        // Nothing more happens to an entry that no drive holds.
        Press(key);
        EXPECT_EQ(Box().EntryCount(), 3u);
    }
}

TEST_F(DiskBox, DeletingEjectsFirstThenRemovesAndLaterMarkersMoveUp) {
    for (uint32_t key : {uint32_t('D'), uint32_t(kVkDelete)}) {
        SCOPED_TRACE(key);
        Box().Clear(false);
        ThreeDisks();
        ASSERT_TRUE(Box().InsertEntry(1, 9, true));
        ASSERT_TRUE(Box().InsertEntry(2, 10, true));
        OpenBox();
        Press(kVkDown);
        Press(key);
        EXPECT_EQ(Drive(9), nullptr);
        ASSERT_EQ(Box().EntryCount(), 3u);
        Press(key);
        ASSERT_EQ(Box().EntryCount(), 2u);
        EXPECT_STREQ(Box().Entry(1).name, "C.d64");
        EXPECT_EQ(Reference(10), 1);
        EXPECT_EQ(Box().Held(10), 1);
        EXPECT_EQ(Text().Row(8, 1, 2), "10") << "drive 10's marker is one entry higher";
        EXPECT_EQ(Text().Row(10, 1, 2), "");
        board->Cias().AttachSerialDevice(0, 10);
    }
}

TEST_F(DiskBox, ABoxThatBecomesEmptyClosesItself) {
    ASSERT_TRUE(AddDisk("only.d64", MakeDisk("ONLY", {})));
    OpenBox();
    Press('D');
    EXPECT_EQ(Box().EntryCount(), 0u);
    EXPECT_FALSE(PageOpen());
    EXPECT_FALSE(board->Vic().HasOverlay());
    // Keys that act on an entry do nothing on an empty box; C still adds one.
    OpenBox();
    for (uint32_t key : {uint32_t(kVkReturn), uint32_t(kVkF9), uint32_t(kVkF1), uint32_t('D'),
                         uint32_t('S'), uint32_t('M')})
        Press(key);
    EXPECT_TRUE(PageOpen());
    EXPECT_EQ(dboard->dialogs, 0);
    Press('C');
    ASSERT_EQ(Box().EntryCount(), 1u);
    EXPECT_STREQ(Box().Entry(0).name, "Empty-Disk.d64");
    const Disk64Dos blank = EntryImage(0);
    EXPECT_EQ(Disk64Dos::BlocksFree(blank.SectorPtr(18, 0)), 664u);
    EXPECT_EQ(Text().Row(6, 4), "Empty-Disk.d64");
}

TEST_F(DiskBox, AddingThroughTheDialogTakesTheDiskFilesChosen) {
    dir.Write("one.d64", ToVector(MakeDisk("ONE", {}).Bytes()));
    dir.Write("two.d64", ToVector(MakeDisk("TWO", {}).Bytes()));
    dir.Write("three.txt", {'x'});
    dboard->chosen = {dir.WidePath("one.d64"), dir.WidePath("three.txt"), dir.WidePath("two.d64"),
                      dir.WidePath("gone.d64")};
    OpenBox();
    Press('A');
    EXPECT_EQ(dboard->filterName, "Ombrel Disk Files (*.d64; *.g64; *.x64)");
    EXPECT_EQ(dboard->patterns, "*.d64;*.g64;*.x64");
    EXPECT_EQ(dboard->maximumAsked, CDiskBox::kMaxDialogFiles);
    ASSERT_EQ(Box().EntryCount(), 2u);
    EXPECT_STREQ(Box().Entry(1).name, "Two.d64");
    EXPECT_EQ(Text().Row(8, 4), "Two.d64");
    EXPECT_TRUE(PageOpen());
}

TEST_F(DiskBox, EscapeLeftAndTheRightButtonLeaveThePage) {
    ThreeDisks();
    for (int way = 0; way < 3; ++way) {
        OpenBox();
        if (way == 0) Press(kVkEscape);
        if (way == 1) Press(kVkLeft);
        if (way == 2) Box().OnMouseDown(0, 0, 4, 6, 2, 0);
        EXPECT_FALSE(PageOpen()) << way;
        EXPECT_EQ(Reference(8), -99) << "nothing was inserted";
    }
}

TEST_F(DiskBox, TheMouseSelectsRowsAndActsAsEnter) {
    ThreeDisks();
    OpenBox();
    const struct {
        int row;
        int32_t selected;
    } moves[] = {{8, 1}, {7, 1}, {10, 2}, {12, 2}, {6, 0}, {-1, 0}, {4, 0}};
    for (const auto& m : moves) {
        Box().OnMouseMove(0, 0, 5, m.row, 0);
        EXPECT_EQ(Box().Selected(), m.selected) << m.row;
    }
    Box().OnMouseMove(0, 0, 5, 10, 0);
    EXPECT_EQ(Text().Cell(4, 10).background, 2) << "drawn selected";
    Box().OnMouseDown(0, 0, 5, 12, 0, 0); // below the list: nothing
    EXPECT_TRUE(PageOpen());
    Box().OnMouseDown(0, 0, 5, 11, 0, 0); // between rows of the list: Enter
    EXPECT_FALSE(PageOpen());
    EXPECT_EQ(Reference(8), 2);
}

TEST_F(DiskBox, TheF10AndF11CommandsActAsTheirKeys) {
    ThreeDisks();
    OpenBox();
    EXPECT_FALSE(Box().Command(32775));
    EXPECT_TRUE(PageOpen());
    EXPECT_TRUE(Box().Command(CDiskBox::kCommandF10));
    EXPECT_EQ(Reference(10), 0);
    OpenBox();
    Press(kVkDown);
    EXPECT_TRUE(Box().Command(CDiskBox::kCommandF11));
    EXPECT_EQ(Reference(11), 1);
}

TEST_F(DiskBox, ModifyOpensTheEditorOnTheHoldingDriveOrTheD64Entry) {
    ThreeDisks();
    ASSERT_TRUE(AddToBox("gcr.g64", [&] {
        Disk64 gcr;
        gcr.EncodeImage(MakeDisk("GCR", {}));
        return ToVector(gcr.Image());
    }()));
    ASSERT_TRUE(Box().InsertEntry(1, 9, true));
    const struct {
        int32_t entry;
        int32_t drive, editorEntry;
        bool closes;
    } cases[] = {{1, 9, -1, true}, {0, -1, 0, true}, {3, -2, -2, false}};
    for (const auto& c : cases) {
        dboard->editorDrive = dboard->editorEntry = -2;
        OpenBox();
        for (int32_t i = 0; i < c.entry; ++i)
            Press(kVkDown);
        Press('M');
        EXPECT_EQ(dboard->editorDrive, c.drive) << c.entry;
        EXPECT_EQ(dboard->editorEntry, c.editorEntry) << c.entry;
        EXPECT_EQ(PageOpen(), !c.closes) << c.entry;
    }
    // What the editor uses: D64 entries only, and a change marks the box.
    Disk64Dos image;
    EXPECT_FALSE(Box().GetEntryImage(3, image));
    EXPECT_FALSE(Box().SetEntryImage(3, MakeDisk("X", {}).Bytes()));
    ASSERT_TRUE(Box().GetEntryImage(0, image));
    EXPECT_NE(image.FindFile("ALPHA"), nullptr);
    EXPECT_FALSE(Box().IsChanged());
    ASSERT_TRUE(Box().SetEntryImage(0, MakeDisk("EDITED", {"NEW"}).Bytes()));
    EXPECT_TRUE(Box().IsChanged());
    EXPECT_TRUE(EntryHolds(0, "NEW"));
    EXPECT_TRUE(Box().AnyModified());
}

// ---- renaming --------------------------------------------------------------------------

TEST_F(DiskBox, RenamingTakesTheNameCharactersUpTo32) {
    ThreeDisks();
    OpenBox();
    Type("r");
    ASSERT_TRUE(Box().IsEditing());
    // Only letters, digits, blank and ! $ . # ( ) - + are taken; "r" is text now.
    Type("my-disk (r)!$.#+~%&*/=");
    EXPECT_STREQ(Box().EditText(), "my-disk (r)!$.#+");
    EXPECT_EQ(Text().Row(6, 4, 32), "my-disk (r)!$.#+");
    Press(kVkBack);
    Press(kVkBack);
    EXPECT_STREQ(Box().EditText(), "my-disk (r)!$.");
    Type(std::string(40, 'z'));
    EXPECT_EQ(std::strlen(Box().EditText()), CDiskBox::kEditChars);
    // Keys of the page do nothing while a name is edited.
    Press(kVkDown);
    Press('D');
    EXPECT_EQ(Box().EntryCount(), 3u);
    EXPECT_EQ(Box().Selected(), 0);
    Press(kVkReturn);
    EXPECT_FALSE(Box().IsEditing());
    EXPECT_TRUE(PageOpen()) << "Enter stored the name and inserted nothing";
    EXPECT_EQ(std::string(Box().Entry(0).name), "my-disk (r)!$." + std::string(18, 'z'));
    EXPECT_TRUE(Box().IsChanged());
    EXPECT_EQ(Text().Row(6, 4), std::string(Box().Entry(0).name));

    // Escape and Left end editing and keep the old name.
    for (uint32_t key : {kVkEscape, kVkLeft}) {
        Press(kVkDown);
        Type("rnew");
        Press(key);
        EXPECT_FALSE(Box().IsEditing());
        EXPECT_TRUE(PageOpen());
    }
    EXPECT_STREQ(Box().Entry(1).name, "B.d64");
    EXPECT_STREQ(Box().Entry(2).name, "C.d64");
}

TEST_F(DiskBox, TheCursorBlinksEvery300Ms) {
    ThreeDisks();
    OpenBox();
    Type("rab");
    // The cursor sits at column 4 + 2: lit (white) in state 1, the bar's red in state 2.
    EXPECT_EQ(Box().BlinkState(), 1);
    EXPECT_EQ(Text().Cell(6, 6).background, 1);
    int32_t expected = 1;
    int elapsed = 0;
    for (int step = 0; step < 12; ++step) {
        Box().Run(50);
        elapsed += 50;
        // The page's first slice after opening set the timer going from 0.
        if (elapsed % 300 == 0) expected = expected == 1 ? 2 : 1;
        EXPECT_EQ(Box().BlinkState(), expected) << elapsed;
        EXPECT_EQ(Text().Cell(6, 6).background, expected == 1 ? 1 : 2) << elapsed;
    }
}

// ---- saving ----------------------------------------------------------------------------

TEST_F(DiskBox, SavingSuggestsANameAndWritesTheEntryByteForByte) {
    ThreeDisks();
    const std::vector<uint8_t> image = ToVector(Box().Entry(0).image);
    dboard->answer = dir.WidePath("saved.d64");
    OpenBox();
    Press('S');
    EXPECT_EQ(dboard->proposed, u"a.d64");
    EXPECT_TRUE(dboard->saving);
    EXPECT_EQ(dboard->filterName, "Floppy Disk File (*.d64;*.g64)");
    EXPECT_EQ(dboard->patterns, "*.d64;*.g64");
    EXPECT_EQ(dir.Read("saved.d64"), image);
    EXPECT_EQ(Status(), "Disk Saved");
    EXPECT_FALSE(PageOpen());

    // Cancelled: nothing is written and the page stays.
    dboard->answer.reset();
    OpenBox();
    Press('S');
    EXPECT_TRUE(PageOpen());

    // A folder that does not exist: the failure is reported and nothing is left behind.
    dboard->answer = dir.WidePath("no-such-folder/x.d64");
    Press('S');
    EXPECT_EQ(Status(), "Error Saving Disk");
    EXPECT_FALSE(PageOpen());
}

TEST_F(DiskBox, SavingAG64EntryWithoutAPathSuggestsMyDisk) {
    Disk64 gcr;
    ASSERT_TRUE(gcr.EncodeImage(MakeDisk("GCR", {"GCRFILE"})));
    const std::vector<uint8_t> g64 = ToVector(gcr.Image());
    ASSERT_TRUE(AddToBox("x.g64", g64));
    // Entries loaded from a snapshot have no path.
    CSMem state;
    state.SetVersion(6);
    Box().SaveState(&state);
    CSMem read(state.ReadAll());
    read.SetVersion(6);
    ASSERT_TRUE(Box().LoadState(&read));
    ASSERT_TRUE(Box().Entry(0).path.empty());

    const struct {
        std::u16string answer;
        std::string written;
    } cases[] = {{u"backup", "backup.g64"}, {u"copy.G64", "copy.G64"}, {u"flat.d64", "flat.d64"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        dboard->answer = dir.WidePath("") + c.answer;
        OpenBox();
        Press('S');
        EXPECT_EQ(dboard->proposed, u"MyDisk.g64");
        EXPECT_EQ(Status(), "Disk Saved");
        const std::vector<uint8_t> written = dir.Read(c.written);
        if (c.written.ends_with(".d64")) {
            // A G64 entry saved under a D64 name is its decoded sector image.
            ASSERT_EQ(written.size(), Disk64Dos::kImage35);
            Disk64Dos sectors;
            sectors.ResetImage(written.data(), uint32_t(written.size()));
            EXPECT_NE(sectors.FindFile("GCRFILE"), nullptr);
        } else {
            EXPECT_EQ(written, g64);
        }
    }
}

TEST_F(DiskBox, SavingReplacesAnOldFileWhole) {
    ThreeDisks();
    dir.Write("old.d64", std::vector<uint8_t>(300000, 0xEE));
    dboard->answer = dir.WidePath("old.d64");
    OpenBox();
    Press('S');
    EXPECT_EQ(dir.Read("old.d64"), ToVector(Box().Entry(0).image));
    // Only the file itself is left in the folder: the temporary one was renamed over it.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("")))
        files += e.path().filename().string().rfind("old.d64", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

// ---- what drives write -----------------------------------------------------------------

class DiskBoxTool : public DiskBox {
protected:
    void SetUp() override {
        if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
        DiskBox::SetUp();
    }
    // A disk made by cc1541 with the files given (each holding its name), as a D64 and,
    // with gcr, as a G64 written beside it.
    void MakeWithTool(const std::string& d64, const std::vector<std::string>& files,
                      const std::string& g64 = "") {
        std::vector<std::string> arguments = {"cc1541", "-q", "-n", "tool disk", "-i", "td"};
        for (const std::string& f : files) {
            dir.Write(f, Program(f));
            arguments.insert(arguments.end(), {"-f", f, "-w", f});
        }
        if (!g64.empty()) arguments.insert(arguments.end(), {"-g", g64});
        arguments.push_back(d64);
        int code = 0;
        disk_test::RunTool(arguments, dir.Path(""), &code);
        ASSERT_EQ(code, 0);
    }
    // Saves entry 0 with "S" under the name and lists the file with cc1541.
    disk_test::tListing SaveAndList(const std::string& name) {
        dboard->answer = dir.WidePath(name);
        OpenBox();
        Press('S');
        EXPECT_EQ(Status(), "Disk Saved");
        return ListWithTool(dir, name);
    }
};

TEST_F(DiskBoxTool, WhatADriveWroteSurvivesEjectSnapshotAndSave) {
    MakeWithTool("made.d64", {"first"});
    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(road);
        Box().Clear(false);
        board->Cias().AttachSerialDevice(0, 8);
        CSFile file(dir.WidePath("made.d64").c_str());
        ASSERT_TRUE(Box().AddFile(file));
        OpenBox();
        Press(kVkReturn);
        ASSERT_EQ(Reference(8), 0);
        ASSERT_TRUE(Drive(8)->WriteFile("SAVED", Program("SAVED", 2000)));
        if (road == 0) {
            OpenBox();
            Press(kVkF1); // eject
            EXPECT_EQ(Drive(8), nullptr);
            EXPECT_TRUE(Box().AnyModified()) << "the change lives only in the box now";
        } else if (road == 1) {
            CSMem snapshot;
            EXPECT_TRUE(board->SaveState(&snapshot));
            EXPECT_FALSE(Box().IsChanged());
        }
        // "S" stores the drive's disk itself.
        EXPECT_EQ(EntryHolds(0, "SAVED"), road < 2);
        const disk_test::tListing listing = SaveAndList("out" + std::to_string(road) + ".d64");
        EXPECT_TRUE(EntryHolds(0, "SAVED"));
        ASSERT_EQ(listing.files.count("saved"), 1u);
        EXPECT_EQ(listing.files.at("saved").blocks, 8u);
        EXPECT_EQ(listing.files.count("first"), 1u);
    }
}

TEST_F(DiskBoxTool, AProgramSavedOnTheMachineEndsUpInTheSavedFile) {
    MakeWithTool("boxed.d64", {"already"});
    CSFile file(dir.WidePath("boxed.d64").c_str());
    ASSERT_TRUE(Box().AddFile(file));
    Boot();
    OpenBox();
    Press(kVkReturn);
    ASSERT_EQ(Reference(8), 0);
    RunMs(1000);
    // A BASIC line typed at the prompt and SAVEd through the real KERNAL.
    board->Typer().Type("10 PRINT 1\nSAVE\"TYPED\",8\n", 0);
    for (int i = 0; i < 300 && !board->Typer().IsIdle(); ++i)
        RunMs(20);
    RunMs(1000);
    EXPECT_TRUE(Drive(8)->disk.IsDirty());
    OpenBox();
    Press(kVkF1);
    const disk_test::tListing listing = SaveAndList("typed.d64");
    ASSERT_EQ(listing.files.count("typed"), 1u);
    EXPECT_EQ(listing.files.at("typed").blocks, 1u);
    EXPECT_EQ(listing.files.count("already"), 1u);
}

TEST_F(DiskBoxTool, ASnapshotRoundTripKeepsTheChangeAndPutsTheDisksBack) {
    MakeWithTool("d.d64", {"dee"}, "g.g64");
    for (const char* file : {"d.d64", "g.g64"}) {
        CSFile stream(dir.WidePath(file).c_str());
        ASSERT_TRUE(Box().AddFile(stream));
    }
    ASSERT_EQ(Box().Entry(1).kind, CDiskEntry::kKindG64);
    ASSERT_TRUE(Box().InsertEntry(0, 8, true));
    ASSERT_TRUE(Box().InsertEntry(1, 9, true));
    ASSERT_TRUE(Drive(8)->WriteFile("ON D64", Program("D", 900)));
    ASSERT_TRUE(Drive(9)->WriteFile("ON G64", Program("G", 900)));

    CSMem snapshot;
    ASSERT_TRUE(board->SaveState(&snapshot));
    // The drives' own blocks keep only the reference: the contents travel in the box.
    Box().Clear(false);
    board->Cias().AttachSerialDevice(0, 9);
    board->Cias().AttachSerialDevice(0, 8);
    CSMem read(snapshot.ReadAll());
    ASSERT_TRUE(board->LoadState(&read));
    ASSERT_EQ(Box().EntryCount(), 2u);
    EXPECT_TRUE(Box().Entry(0).path.empty());
    EXPECT_STREQ(Box().Entry(1).name, "G.g64");
    EXPECT_EQ(Reference(8), 0);
    EXPECT_EQ(Reference(9), 1);
    EXPECT_NE(DriveImage(8).FindFile("ON D64"), nullptr);
    EXPECT_NE(DriveImage(9).FindFile("ON G64"), nullptr);
    EXPECT_FALSE(Box().IsChanged());
    EXPECT_EQ(Box().Entry(1).kind, CDiskEntry::kKindG64);

    // The G64 entry saved as a D64 lists its new file beside cc1541's.
    OpenBox();
    Press(kVkDown);
    dboard->answer = dir.WidePath("g-out.d64");
    Press('S');
    const disk_test::tListing listing = ListWithTool(dir, "g-out.d64");
    EXPECT_EQ(listing.files.count("on g64"), 1u);
    EXPECT_EQ(listing.files.count("dee"), 1u);
}

// ---- the snapshot block ----------------------------------------------------------------

// A stream's bytes read back by hand.
struct tReader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
                     uint32_t(bytes[at + 3]) << 24;
        at += 4;
        return v;
    }
    uint16_t U16() {
        const uint16_t v = uint16_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return v;
    }
    std::vector<uint8_t> Take(size_t n) {
        std::vector<uint8_t> out(bytes.begin() + long(at), bytes.begin() + long(at + n));
        at += n;
        return out;
    }
};

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> out(2u << 20);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, packed.data(), uLong(packed.size())) != Z_OK) return {};
    out.resize(size);
    return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(compressBound(uLong(plain.size())));
    uLongf size = uLongf(out.size());
    compress(out.data(), &size, plain.data(), uLong(plain.size()));
    out.resize(size);
    return out;
}

TEST_F(DiskBox, TheBlockHoldsVersionKindsNamesAndDeflatedImages) {
    ASSERT_TRUE(AddDisk("first.d64", MakeDisk("ONE", {"A"})));
    Disk64 gcr;
    ASSERT_TRUE(gcr.EncodeImage(MakeDisk("TWO", {})));
    ASSERT_TRUE(AddToBox("second.g64", ToVector(gcr.Image())));
    CSMem out;
    out.SetVersion(6);
    ASSERT_TRUE(Box().SaveState(&out));
    const std::vector<uint8_t> bytes = ToVector(out.ReadAll());
    tReader r{bytes};
    EXPECT_EQ(r.U16(), CDiskBox::kStateVersion);
    ASSERT_EQ(r.U32(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(r.U32(), Box().Entry(i).kind);
        const uint32_t nameLength = r.U32();
        const std::vector<uint8_t> name = r.Take(nameLength);
        EXPECT_EQ(std::string(name.begin(), name.end()), Box().Entry(i).name);
        const std::vector<uint8_t> packed = r.Take(r.U32());
        EXPECT_LT(packed.size(), Box().Entry(i).image.Size() / 4) << "deflated";
        EXPECT_EQ(Inflate(packed), ToVector(Box().Entry(i).image));
    }
    EXPECT_EQ(r.at, bytes.size());

    // A stream of version 4 has no block version: the count comes first.
    std::vector<uint8_t> old(bytes.begin() + 2, bytes.end());
    Box().Clear(false);
    CSMem read(disk_test::ToBuffer(old));
    read.SetVersion(4);
    ASSERT_TRUE(Box().LoadState(&read));
    EXPECT_EQ(Box().EntryCount(), 2u);
    EXPECT_STREQ(Box().Entry(1).name, "Second.g64");
}

TEST_F(DiskBox, AStreamWithAModeCarriesNoEntriesAndTheDrivesKeepTheirDisks) {
    ASSERT_TRUE(AddDisk("net.d64", MakeDisk("NET", {"SHARED"})));
    ASSERT_TRUE(Box().InsertEntry(0, 8, true));
    ASSERT_TRUE(Drive(8)->WriteFile("LATER", Program("L")));
    CSMem out;
    out.SetMode(true, 0);
    ASSERT_TRUE(board->SaveState(&out));
    EXPECT_TRUE(Box().AnyModified());
    EXPECT_FALSE(EntryHolds(0, "LATER")) << "nothing is stored back for a netplay stream";
    CSMem read(out.ReadAll());
    read.SetMode(true, 0);
    ASSERT_TRUE(board->LoadState(&read));
    EXPECT_EQ(Box().EntryCount(), 0u);
    EXPECT_NE(DriveImage(8).FindFile("LATER"), nullptr) << "the drive's own block held it";
    EXPECT_EQ(Reference(8), -1);
}

class DiskBoxHostile : public DiskBox {
protected:
    // A machine snapshot whose disk box block is the one given: the box is empty when
    // the snapshot is taken, so its block is the 6 bytes before the last 7.
    std::vector<uint8_t> WithBlock(const std::vector<uint8_t>& block) {
        Box().Clear(false);
        CSMem out;
        board->SaveState(&out);
        return Splice(ToVector(out.ReadAll()), block);
    }
    // An empty box's block (version 1, no entries) lies before the table counter, the
    // plugin flag and the end marker: it is replaced by the one given.
    static std::vector<uint8_t> Splice(std::vector<uint8_t> bytes,
                                       const std::vector<uint8_t>& block) {
        const size_t at = bytes.size() - 7 - 6;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + 6)),
                  (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
        bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at + 6));
        bytes.insert(bytes.begin() + long(at), block.begin(), block.end());
        return bytes;
    }
    static void U32(std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    // version, count, then each entry as {kind, name, packed image}.
    struct tEntry {
        uint32_t kind;
        std::string name;
        std::vector<uint8_t> packed;
        uint32_t packedLength = UINT32_MAX; // the stored length: the bytes' own unless set
    };
    static std::vector<uint8_t> Block(uint32_t count, const std::vector<tEntry>& entries) {
        std::vector<uint8_t> b = {1, 0};
        U32(b, count);
        for (const tEntry& e : entries) {
            U32(b, e.kind);
            U32(b, uint32_t(e.name.size()));
            b.insert(b.end(), e.name.begin(), e.name.end());
            U32(b, e.packedLength == UINT32_MAX ? uint32_t(e.packed.size()) : e.packedLength);
            b.insert(b.end(), e.packed.begin(), e.packed.end());
        }
        return b;
    }
    TBuffer MachineState() {
        CSMem out;
        out.SetMode(true, 0);
        board->SaveState(&out);
        return out.ReadAll();
    }
};

TEST_F(DiskBoxHostile, RefusedBlocksLeaveTheMachineAsItWas) {
    const std::vector<uint8_t> d64 = ToVector(MakeDisk("GOOD", {"FILE"}).Bytes());
    Disk64 gcr;
    ASSERT_TRUE(gcr.EncodeImage(MakeDisk("GCR", {})));
    const std::vector<uint8_t> good = Deflate(d64);
    const std::vector<uint8_t> goodGcr = Deflate(ToVector(gcr.Image()));
    const struct {
        const char* what;
        std::vector<uint8_t> block;
        bool loads;
    } cases[] = {
        {"a good block", Block(2, {{0, "Good", good}, {1, "Gcr", goodGcr}}), true},
        {"an entry without an image", Block(1, {{0, "Blank", {}}}), true},
        {"an entry without a name", Block(1, {{0, "", good}}), true},
        {"kind 2", Block(1, {{2, "Odd", good}}), false},
        {"a name of 64 bytes", Block(1, {{0, std::string(64, 'n'), good}}), false},
        {"an image length past the end", Block(1, {{0, "Cut", good, uint32_t(good.size() + 9)}}),
         false},
        {"an image that inflates beyond 1 MiB",
         Block(1, {{1, "Huge", Deflate(std::vector<uint8_t>((1u << 20) + 1, 0x55))}}), false},
        {"an image that is no D64", Block(1, {{0, "Small", Deflate(std::vector<uint8_t>(9000))}}),
         false},
        {"a D64 given as a G64", Block(1, {{1, "Wrong", good}}), false},
        {"bytes that do not inflate", Block(1, {{0, "Raw", d64}}), false},
        {"a count beyond the entries", Block(40000, {{0, "One", good}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The machine as it is before each load: a box entry in drive 8 that was written.
        Box().Clear(false);
        ASSERT_TRUE(AddDisk("held.d64", MakeDisk("HELD", {"OLD"})));
        const std::vector<uint8_t> snapshot = WithBlock(c.block);
        ASSERT_TRUE(AddDisk("held.d64", MakeDisk("HELD", {"OLD"})));
        ASSERT_TRUE(Box().InsertEntry(0, 8, true));
        ASSERT_TRUE(Drive(8)->WriteFile("DIRTY", Program("Y")));
        const TBuffer before = MachineState();
        const TBuffer gcrBefore = Drive(8)->disk.Image();

        CSMem stream(disk_test::ToBuffer(snapshot));
        EXPECT_EQ(board->LoadState(&stream), c.loads);
        if (c.loads) continue;
        EXPECT_TRUE(before.Equals(MachineState()));
        ASSERT_EQ(Box().EntryCount(), 1u);
        EXPECT_STREQ(Box().Entry(0).name, "Held.d64");
        EXPECT_EQ(Box().Entry(0).path, dir.WidePath("held.d64"));
        ASSERT_NE(Drive(8), nullptr);
        EXPECT_EQ(Reference(8), 0);
        EXPECT_TRUE(Drive(8)->disk.IsDirty()) << "the drive's disk is the very same";
        EXPECT_TRUE(Drive(8)->disk.Image().Equals(gcrBefore));
        EXPECT_FALSE(EntryHolds(0, "DIRTY")) << "nothing was stored back by the refused load";
    }
}

TEST_F(DiskBoxHostile, AGoodBlockLoadsItsEntriesAndForgetsReferencesPastThem) {
    const std::vector<uint8_t> good = Deflate(ToVector(MakeDisk("GOOD", {"FILE"}).Bytes()));
    ASSERT_TRUE(AddDisk("a.d64", MakeDisk("A", {})));
    ASSERT_TRUE(AddDisk("b.d64", MakeDisk("B", {})));
    ASSERT_TRUE(Box().InsertEntry(1, 8, true));
    // Drive 8's block refers to entry 1, which the loaded box does not have.
    Box().Clear(true);
    CSMem out;
    board->SaveState(&out);
    CSMem read(
        disk_test::ToBuffer(Splice(ToVector(out.ReadAll()), Block(1, {{0, "Only One", good}}))));
    ASSERT_TRUE(board->LoadState(&read));
    ASSERT_EQ(Box().EntryCount(), 1u);
    EXPECT_STREQ(Box().Entry(0).name, "Only One");
    EXPECT_NE(EntryImage(0).FindFile("FILE"), nullptr);
    EXPECT_EQ(Reference(8), -1);
}

TEST_F(DiskBox, ClearingKeepsTheDisksInTheirDrives) {
    ASSERT_TRUE(AddDisk("a.d64", MakeDisk("A", {"AFILE"})));
    ASSERT_TRUE(Box().InsertEntry(0, 8, true));
    Box().Clear(true);
    EXPECT_EQ(Box().EntryCount(), 0u);
    EXPECT_EQ(Reference(8), 0) << "kept for a snapshot load";
    Box().Clear(false);
    EXPECT_EQ(Reference(8), -1);
    EXPECT_NE(DriveImage(8).FindFile("AFILE"), nullptr);

    ASSERT_TRUE(AddDisk("b.d64", MakeDisk("B", {})));
    board->DetachDevices();
    EXPECT_EQ(Box().EntryCount(), 0u);
}

} // namespace
} // namespace CPU::board_test
