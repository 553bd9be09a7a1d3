// The disk editor page on the front end's board: where the copy comes from and where it
// goes back, adding files by kind, the keys that change the directory, renaming, the
// mouse and saving a file to the host. The edited image is checked by reading it back
// and, where cc1541 is installed, by cc1541's own listing.

#include "frontend/menus/disk_mod.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/board/disk_box.h"
#include "machine/interfaces/serial.h"
#include "media/disk/byte_order.h"
#include "media/disk/disk64.h"
#include "platform/virtual_keys.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/media/disk/disk_fixtures.h"

namespace CPU::front_test {
namespace {

using namespace platform::virtual_keys;
using D = Disk64Dos;
using L = TDiskModLine;

// A name as the directory stores it, up to its padding.
std::string NameOf(const uint8_t* entry) {
    return std::string(reinterpret_cast<const char*>(entry + D::kEntryName),
                       D::NameLength(entry + D::kEntryName));
}

std::vector<std::string> FileNames(const D& image) {
    std::vector<std::string> names;
    for (int32_t n = 0; const uint8_t* e = image.DirEntry(n); ++n)
        if (e[D::kEntryType] != 0) names.push_back(NameOf(e));
    return names;
}

// A disk with the files named, each of a few bytes of PRG.
D DiskWith(const std::vector<std::string>& names, uint8_t type = D::kTypePrg) {
    D disk;
    disk.NewFormatted("SOURCE");
    for (size_t i = 0; i < names.size(); ++i) {
        const uint8_t data[] = {0x01, 0x08, uint8_t(i), 0x60};
        EXPECT_NE(disk.WriteFile(names[i].c_str(), data, sizeof data, type), nullptr);
    }
    return disk;
}

class DiskEditor : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(dir.Ok());
        board->PowerOn(true, nullptr);
    }
    TDiskMod& Page() { return board->DiskEditor(); }
    // The disk as a disk-box entry, opened in the editor.
    void OpenEntry(const D& disk) {
        board->DiskBox().AddDiskImage(disk, u"/disks/work.d64");
        entry = int32_t(board->DiskBox().EntryCount()) - 1;
        board->OpenDiskModPage(-1, entry);
        ASSERT_EQ(board->ActiveBoard(), &Page());
    }
    // The list index of the line for directory entry n.
    int32_t LineOf(int32_t n) {
        for (size_t i = 0; i < Page().Lines().size(); ++i)
            if (Page().Lines()[i].id == n) return int32_t(i);
        ADD_FAILURE() << "no line for entry " << n;
        return -1;
    }
    void Select(int32_t index) {
        while (Page().Selection() < index)
            Page().KeyDown(kVkDown);
        while (Page().Selection() > index)
            Page().KeyDown(kVkUp);
    }
    void Press(uint32_t key, int32_t line) {
        Select(line);
        Page().KeyDown(key);
    }
    const uint8_t* Entry(int32_t n) { return Page().Image().DirEntry(n); }
    D BoxImage() {
        D image;
        EXPECT_TRUE(board->DiskBox().GetEntryImage(entry, image));
        return image;
    }
    std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir.Write(name, bytes);
        return dir.WidePath(name);
    }

    disk_test::TempDir dir;
    int32_t entry = -1;
};

TEST_F(DiskEditor, TheListShowsTheDirectoryBetweenTheFixedLinesAndTheFreeBlocks) {
    OpenEntry(DiskWith({"FIRST", "SECOND"}));
    const auto& lines = Page().Lines();
    ASSERT_EQ(lines.size(), 6u);
    const struct {
        int32_t id;
        int32_t colour;
        int32_t row;
        const char* text;
    } expected[] = {
        {L::kAddFiles, 1, 0, "Add Files..."}, {L::kAssign, 1, 2, "Assign Changes and Exit"},
        {L::kHeader, 3, 6, "DSK:0 SOURCE"},   {0, 14, 7, "1    \"FIRST\""},
        {1, 14, 8, "1    \"SECOND\""},        {L::kBlocksFree, 3, 9, "662 BLOCKS FREE."},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].id, expected[i].id);
        EXPECT_EQ(lines[i].colour, expected[i].colour);
        EXPECT_EQ(lines[i].row, expected[i].row);
        EXPECT_EQ(lines[i].text.rfind(expected[i].text, 0), 0u) << lines[i].text;
    }
    EXPECT_TRUE(board->Vic().HasOverlay());
}

TEST_F(DiskEditor, LeavingDropsTheCopyAndAssigningWritesItIntoTheEntry) {
    OpenEntry(DiskWith({"KEEP", "GONE"}));
    Press('D', LineOf(1));
    EXPECT_EQ(FileNames(Page().Image()), std::vector<std::string>{"KEEP"});
    Page().KeyDown(kVkEscape);
    EXPECT_NE(board->ActiveBoard(), &Page());
    EXPECT_EQ(FileNames(BoxImage()), (std::vector<std::string>{"KEEP", "GONE"}));
    EXPECT_FALSE(board->DiskBox().IsChanged());

    board->OpenDiskModPage(-1, entry);
    Press('D', LineOf(1));
    Press(kVkReturn, 1); // "Assign Changes and Exit"
    EXPECT_STREQ(board->StatusText(), "Disk Successfully Changed");
    EXPECT_NE(board->ActiveBoard(), &Page());
    EXPECT_EQ(FileNames(BoxImage()), std::vector<std::string>{"KEEP"});
    EXPECT_TRUE(board->DiskBox().IsChanged());
}

TEST_F(DiskEditor, TheDiskBoxOpensItOnAnEntryOrOnTheDriveHoldingIt) {
    board->DiskBox().AddDiskImage(DiskWith({"BOXED"}), u"/disks/boxed.d64");
    board->DiskBox().ModifyEntry(0);
    ASSERT_EQ(board->ActiveBoard(), &Page());
    EXPECT_EQ(Page().Entry(), 0);
    EXPECT_EQ(Page().Device(), -1);
    EXPECT_EQ(FileNames(Page().Image()), std::vector<std::string>{"BOXED"});
    Page().KeyDown(kVkEscape);
    ASSERT_TRUE(board->DiskBox().InsertEntry(0, 8, false));
    board->DiskBox().ModifyEntry(0);
    ASSERT_EQ(board->ActiveBoard(), &Page());
    EXPECT_EQ(Page().Entry(), -1);
    EXPECT_EQ(Page().Device(), 8);
    EXPECT_EQ(FileNames(Page().Image()), std::vector<std::string>{"BOXED"});
}

TEST_F(DiskEditor, ADriveWithoutADiskGivesAnEmptyDiskThatAssigningPutsIntoANew1541) {
    constexpr int32_t kDrive = 9;
    ASSERT_EQ(board->GetDevice(kDrive), nullptr);
    board->OpenDiskModPage(kDrive, -1);
    ASSERT_EQ(board->ActiveBoard(), &Page());
    EXPECT_EQ(Page().Lines()[2].text.rfind("DSK:0 EMPTY", 0), 0u);
    EXPECT_EQ(Page().Lines().size(), 4u); // the fixed lines, header and free blocks
    const std::u16string hello = WriteFile("hello.prg", {0x01, 0x08, 0x60});
    ASSERT_TRUE(Page().AddFiles(&hello, 1));
    Press(kVkSpace, 1);
    EXPECT_STREQ(board->StatusText(), "Disk Successfully Changed");
    ISerial* drive = board->GetDevice(kDrive);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->GetType(), ISerial::kType1541);
    auto* disk = static_cast<Disk64*>(drive->Medium(ISerial::kMediumDisk));
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->IsDirty()); // the question about unsaved disks covers it
    D spare;
    EXPECT_EQ(FileNames(disk->SyncSectors(spare)), std::vector<std::string>{"HELLO"});

    // Opened again on that drive, the editor reads the disk the drive now holds.
    board->OpenDiskModPage(kDrive, -1);
    EXPECT_EQ(FileNames(Page().Image()), std::vector<std::string>{"HELLO"});
    Page().KeyDown(kVkLeft);
    EXPECT_NE(board->ActiveBoard(), &Page());
}

TEST_F(DiskEditor, AddedFilesGetTheirTypeByExtensionInReverseOrderOfTheDialog) {
    OpenEntry(DiskWith({}));
    // A loose file is named after its host name; a PC64 container by its header.
    std::vector<uint8_t> p00 = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
    const char inner[16] = "INNER NAME";
    p00.insert(p00.end(), inner, inner + 16);
    p00.insert(p00.end(), {0, 0, 0x01, 0x08, 0x60});
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* name;
        uint8_t type;
    } cases[] = {
        {"game.PRG", {0x01, 0x08, 0x60}, "GAME", D::kTypePrg},
        {"game.p00", p00, "INNER NAME", D::kTypePrg},
        {"text.cvt", {1, 2, 3}, "TEXT", D::kTypeSeq},
        {"data.seq", {4}, "DATA", D::kTypeSeq},
        {"notes.txt", {5, 6}, "NOTES", D::kTypeUsr},
        {"mine.usr", {7}, "MINE", D::kTypeUsr},
    };
    board->chosen.clear();
    for (const auto& c : cases)
        board->chosen.push_back(WriteFile(c.file, c.bytes));
    board->chosen.push_back(dir.WidePath("missing.prg")); // skipped
    Press(kVkReturn, 0);                                  // "Add Files..."
    EXPECT_EQ(board->dialogMax, TDiskMod::kMaxDialogFiles);
    EXPECT_EQ(board->dialogFilter.patterns,
              "*.prg;*.p00;*.cvt;*.usr;*.seq;*.s00;*.u00;*.d64;*.x64");
    const size_t n = std::size(cases);
    for (size_t i = 0; i < n; ++i) {
        const auto& c = cases[n - 1 - i]; // the last file comes first
        SCOPED_TRACE(c.file);
        const uint8_t* e = Entry(int32_t(i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(NameOf(e), c.name);
        EXPECT_EQ(e[D::kEntryType], D::kTypeClosed | c.type);
    }
    board->chosen.clear();
    EXPECT_FALSE(Page().AddFiles(nullptr, 0)); // nothing chosen
}

TEST_F(DiskEditor, AnAddedImageBringsAllItsFilesAndABrokenOneNothing) {
    OpenEntry(DiskWith({"OWN"}));
    const D other = DiskWith({"ONE", "TWO"});
    const std::vector<uint8_t> bytes(other.Bytes().ConstData(),
                                     other.Bytes().ConstData() + other.Bytes().Size());
    const std::u16string paths[] = {WriteFile("broken.d64", {1, 2, 3}),
                                    WriteFile("other.D64", bytes)};
    EXPECT_TRUE(Page().AddFiles(paths, 2));
    EXPECT_EQ(FileNames(Page().Image()), (std::vector<std::string>{"OWN", "ONE", "TWO"}));
    EXPECT_FALSE(Page().AddFiles(paths, 1));
}

TEST_F(DiskEditor, PageKeysMoveEntriesButNotPastTheFixedLines) {
    OpenEntry(DiskWith({"A", "B", "C"}));
    const int32_t first = LineOf(0), last = LineOf(2);
    Press(kVkPrior, first);
    EXPECT_EQ(Page().Selection(), first - 1);
    Press(kVkNext, last);
    EXPECT_EQ(Page().Selection(), last + 1);
    EXPECT_EQ(FileNames(Page().Image()), (std::vector<std::string>{"A", "B", "C"}));
    Press(kVkNext, first);
    EXPECT_EQ(FileNames(Page().Image()), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(Page().Selection(), first + 1);
    Press(kVkPrior, last);
    EXPECT_EQ(FileNames(Page().Image()), (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(DiskEditor, ASeparatorIsALockedDelEntryInsertedAtTheSelectedLine) {
    OpenEntry(DiskWith({"A", "B"}));
    Press(kVkInsert, LineOf(1));
    ASSERT_EQ(FileNames(Page().Image()).size(), 3u);
    const uint8_t* separator = Entry(1);
    EXPECT_EQ(separator[D::kEntryType], 0xC0);
    EXPECT_EQ(separator[D::kEntryTrack], 19);
    EXPECT_EQ(NameOf(separator), "----------------");
    EXPECT_EQ(ReadLe16(separator + D::kEntryBlocks), 0u);
    EXPECT_EQ(NameOf(Entry(2)), "B");
    // On the free-blocks line it becomes the first entry.
    Press(kVkInsert, int32_t(Page().Lines().size()) - 1);
    EXPECT_EQ(FileNames(Page().Image()),
              (std::vector<std::string>{"----------------", "A", "----------------", "B"}));
}

TEST_F(DiskEditor, ASeparatorInAnEmptyFirstSlotKeepsTheDirectoryChain) {
    // Nine files fill the first directory sector and start a second; the first slot is
    // then emptied as if never used, so that it is the free entry and carries the link.
    D disk = DiskWith({"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"});
    uint8_t* slot = disk.DirEntryGrow(0);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot[0], 0); // the link to the second directory sector
    std::fill(slot + D::kEntryType, slot + D::kEntryBytes, uint8_t(0));
    OpenEntry(disk);
    Press(kVkInsert, LineOf(1));
    const std::vector<std::string> names = FileNames(Page().Image());
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names.front(), "----------------");
    EXPECT_EQ(names.back(), "F8"); // still reached through the link
}

TEST_F(DiskEditor, LockTypeDeleteAndRestoreChangeTheTypeByte) {
    OpenEntry(DiskWith({"FILE"}, D::kTypeSeq));
    const int32_t line = LineOf(0);
    Press('L', line);
    EXPECT_EQ(Entry(0)[D::kEntryType], 0xC1);
    // SEQ, PRG, USR and round again, the flags kept.
    for (const uint8_t type : {0xC2, 0xC3, 0xC1}) {
        Press('P', line);
        EXPECT_EQ(Entry(0)[D::kEntryType], type);
    }
    Press('L', line);
    Press('D', line);
    EXPECT_EQ(Entry(0)[D::kEntryType], 0);
    EXPECT_EQ(Page().Lines().size(), 4u); // the scratched slot is not shown
    Page().KeyDown(kVkF1);
    const TDiskModLine& shown = Page().Lines()[size_t(LineOf(0))];
    EXPECT_TRUE(shown.deleted);
    EXPECT_EQ(shown.colour, 0); // black
    Press(kVkDelete, LineOf(0));
    EXPECT_NE(Entry(0)[D::kEntryType], 0);
    EXPECT_FALSE(Page().Lines()[size_t(LineOf(0))].deleted);

    // A REL file keeps its type; a DEL entry becomes SEQ.
    D disk = DiskWith({"REL", "DEL"});
    disk.DirEntryGrow(0)[D::kEntryType] = D::kTypeClosed | D::kTypeRel;
    disk.DirEntryGrow(1)[D::kEntryType] = D::kTypeClosed | D::kTypeDel;
    OpenEntry(disk);
    Press('P', LineOf(0));
    Press('P', LineOf(1));
    EXPECT_EQ(Entry(0)[D::kEntryType], 0x84);
    EXPECT_EQ(Entry(1)[D::kEntryType], 0x81);
}

TEST_F(DiskEditor, ARenameStoresCapitalsPaddedWithShiftedSpaces) {
    OpenEntry(DiskWith({"OLD"}));
    Select(LineOf(0));
    Page().Char('r');
    ASSERT_TRUE(Page().IsRenaming());
    EXPECT_EQ(Page().CursorPhase(), TDiskMod::kPhaseBlock);
    for (const char c : std::string("new-x*y"))
        Page().Char(uint32_t(c)); // "*" is no name character
    EXPECT_STREQ(Page().RenameText(), "NEW-XY");
    Page().KeyDown(kVkBack);
    Page().KeyDown('A'); // keys other than the editing ones do nothing
    EXPECT_STREQ(Page().RenameText(), "NEW-X");
    Page().Run(TDiskMod::kBlinkMs);
    EXPECT_EQ(Page().CursorPhase(), TDiskMod::kPhaseQuote);
    Page().KeyDown(kVkReturn);
    EXPECT_FALSE(Page().IsRenaming());
    const uint8_t* e = Entry(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + D::kEntryName), 5), "NEW-X");
    for (uint32_t i = 5; i < D::kNameBytes; ++i)
        EXPECT_EQ(e[D::kEntryName + i], 0xA0) << i;

    // The disk name, with more characters than a name holds; Escape keeps the old one.
    Select(2);
    Page().Char('r');
    for (const char c : std::string("abcdefghijklmnopqrst"))
        Page().Char(uint32_t(c));
    EXPECT_STREQ(Page().RenameText(), "ABCDEFGHIJKLMNOP");
    Page().KeyDown(kVkReturn);
    const uint8_t* bam = Page().Image().SectorPtr(D::kDirectoryTrack, D::kBamSector);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bam + D::kBamName), 16),
              "ABCDEFGHIJKLMNOP");
    Page().Char('r');
    Page().Char('z');
    Page().KeyDown(kVkEscape);
    EXPECT_FALSE(Page().IsRenaming());
    EXPECT_EQ(board->ActiveBoard(), &Page()); // Escape ended the rename, not the page
    EXPECT_EQ(bam[D::kBamName], 'A');
    Select(0);
    Page().Char('r'); // "Add Files..." has no name
    EXPECT_FALSE(Page().IsRenaming());
}

TEST_F(DiskEditor, ExportingOffersMyFileWithTheTypesExtensionAndWritesTheBytes) {
    D disk = DiskWith({"PROG", "RECORDS", "GONE"});
    disk.DirEntryGrow(1)[D::kEntryType] = D::kTypeClosed | D::kTypeRel;
    OpenEntry(disk);
    board->recordFileDialogs = true;
    board->fileAnswer = dir.WidePath("saved");
    Press('S', LineOf(0));
    ASSERT_EQ(board->fileDialogs.size(), 1u);
    EXPECT_EQ(board->fileDialogs[0].offered, u"MyFile.prg");
    EXPECT_TRUE(board->fileDialogs[0].save);
    EXPECT_EQ(board->fileDialogs[0].patterns, "*.prg;*.usr;*.seq");
    EXPECT_EQ(dir.Read("saved.prg"), (std::vector<uint8_t>{0x01, 0x08, 0x00, 0x60}));

    board->fileAnswer = dir.WidePath("records.dat");
    EXPECT_TRUE(Page().ExportEntry(1));
    EXPECT_EQ(board->fileDialogs.back().offered, u"MyFile.seq");
    EXPECT_EQ(dir.Read("records.dat").size(), 4u); // a name with an extension keeps it

    board->fileAnswer.clear(); // cancelled
    EXPECT_FALSE(Page().ExportEntry(0));
    Press('D', LineOf(2));
    const size_t asked = board->fileDialogs.size();
    EXPECT_FALSE(Page().ExportEntry(2));  // scratched
    EXPECT_FALSE(Page().ExportEntry(40)); // no such entry
    EXPECT_EQ(board->fileDialogs.size(), asked);
}

TEST_F(DiskEditor, ThePointerSelectsScrollsAndTheRightButtonLeaves) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("FILE" + std::to_string(i));
    OpenEntry(DiskWith(names));
    ASSERT_EQ(Page().Lines().size(), 34u);
    Page().OnMouseMove(0, 0, 3, 2, 0);
    EXPECT_EQ(Page().Selection(), 1);
    Page().OnMouseMove(0, 0, 3, 10, 0);
    EXPECT_EQ(Page().Selection(), 6);
    Page().OnMouseMove(0, 0, 3, 4, 0); // no line there
    EXPECT_EQ(Page().Selection(), 6);
    // The last shown line (index 19, row 23) brings the next one into view.
    Page().OnMouseMove(0, 0, 3, 23, 0);
    EXPECT_EQ(Page().Selection(), 20);
    EXPECT_EQ(Page().Scroll(), 1);
    // The first shown file line of a scrolled list brings the one above back.
    Page().OnMouseMove(0, 0, 3, 6, 0);
    EXPECT_EQ(Page().Selection(), 2);
    EXPECT_EQ(Page().Scroll(), 0);
    // A click on a line acts on the selection: "Add Files..." asks for files.
    Page().OnMouseMove(0, 0, 3, 0, 0);
    const int dialogs = board->dialogs;
    Page().OnMouseDown(0, 0, 3, 0, 0, 0);
    EXPECT_EQ(board->dialogs, dialogs + 1);
    Page().OnMouseDown(0, 0, 3, 0, TDiskMod::kRightButton, 0);
    EXPECT_NE(board->ActiveBoard(), &Page());
}

TEST_F(DiskEditor, TheAssignedImageListsInCc1541AsTheEditorShowedIt) {
    if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
    OpenEntry(DiskWith({"ALPHA", "BETA", "GAMMA"}));
    Press('D', LineOf(1));
    Press(kVkInsert, LineOf(0));
    Press('P', LineOf(3)); // GAMMA: PRG to USR
    Press(kVkReturn, 1);
    const D saved = BoxImage();
    const std::vector<uint8_t> bytes(saved.Bytes().ConstData(),
                                     saved.Bytes().ConstData() + saved.Bytes().Size());
    dir.Write("out.d64", bytes);
    const disk_test::tListing listing = disk_test::ListWithTool(dir, "out.d64");
    ASSERT_EQ(listing.files.size(), 3u);
    EXPECT_EQ(listing.files.at("alpha").type, "prg");
    EXPECT_EQ(listing.files.at("gamma").type, "usr");
    EXPECT_EQ(listing.files.at("----------------").type, "del");
    EXPECT_EQ(listing.files.count("beta"), 0u);
    EXPECT_EQ(listing.blocksFree, int(D::BlocksFree(saved.SectorPtr(18, 0))));
}

} // namespace
} // namespace CPU::front_test
