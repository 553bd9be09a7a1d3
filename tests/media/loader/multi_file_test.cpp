// Several files at once on the loader's rig: dropped files collected into the disk box
// and onto the collection disk, ZIP archives loaded like dropped files, snapshot stepping
// through a folder, and the open dialog.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/media/loader/loader_rig.h"
#include "tests/media/loader/zip_fixture.h"
#include "tests/media/media_test_util.h"
#include "tests/util/temp_folder.h"

namespace {

using namespace loader_test;

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const std::vector<uint8_t> kProgram = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, '2', 0, 0, 0};

TEST(MultiFile, DroppedFilesGoToTheDiskBoxTheCollectionAndDrive8) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string disk =
        AsString(ImageBytes(DiskWith({{"ON DISK", Disk64Dos::kTypePrg, kProgram}})));
    folder.Write("disk.d64", disk);
    folder.Write("game.prg", AsString(kProgram));
    folder.Write("a.prg", AsString(kProgram));
    folder.Write("b.prg", AsString(kProgram));
    folder.Write("c.prg", AsString(kProgram));
    folder.Write("notes.seq", "some text");
    folder.Write("keys.usr", "user data");
    const std::string diskPath = folder.File("disk.d64");
    const std::string collection = "\\Files-Collection.d64";
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> box;
        std::vector<std::string> collected; // the collection disk's listing
        std::string drive8;                 // what drive 8 got
        std::vector<std::string> listing;   // drive 8's files
        const char* status;
    } cases[] = {
        {"a program, then a disk: the disk goes in from the box",
         {"game.prg", "disk.d64"},
         {diskPath, collection},
         {"GAME PRG"},
         diskPath,
         {"ON DISK PRG"},
         "File Loaded Successfully"},
        {"a disk, then a program: the collection goes in from the box",
         {"disk.d64", "game.prg"},
         {diskPath, collection},
         {"GAME PRG"},
         collection,
         {"GAME PRG"},
         "File Loaded Successfully"},
        {"three programs, collected from the last to the first",
         {"a.prg", "b.prg", "c.prg"},
         {},
         {"C PRG", "B PRG", "A PRG"},
         "",
         {"C PRG", "B PRG", "A PRG"},
         "Disk Loaded Successfully"},
        {"a lone SEQ file",
         {"notes.seq"},
         {},
         {"NOTES SEQ"},
         "",
         {"NOTES SEQ"},
         "Disk Loaded Successfully"},
        {"a USR file beside a program",
         {"keys.usr", "game.prg"},
         {},
         {"GAME PRG", "KEYS USR"},
         "",
         {"GAME PRG", "KEYS USR"},
         "Disk Loaded Successfully"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMachine m;
        MediaLoader loader(&m);
        std::vector<std::u16string> names;
        for (const std::string& n : c.names)
            names.push_back(folder.File16(n));
        EXPECT_TRUE(Open(loader, names));
        EXPECT_EQ(m.box.Paths(), c.box);
        EXPECT_EQ(TMachine::Listing(loader.CollectionDisk()), c.collected);
        EXPECT_EQ(m.inserted, c.drive8);
        EXPECT_EQ(m.Drive8Listing(), c.listing);
        EXPECT_EQ(m.status, std::vector<std::string>{c.status});
        EXPECT_EQ(m.asked, std::vector<bool>{true}) << "changed disks are offered once";
        EXPECT_EQ(loader.CollectCount(), 0);
        EXPECT_EQ(m.Fire(), 0u) << "dropped files are only mounted";
    }
}

TEST(MultiFile, ACartridgeEmptiesTheDiskBoxAndRestartsTheMachine) {
    TTempFolder folder;
    std::vector<uint8_t> image(0x40, 0);
    const char magic[] = "C64 CARTRIDGE   ";
    std::copy(magic, magic + 16, image.begin());
    image[0x13] = 0x40;
    image[0x19] = 1;
    const uint8_t chip[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 0, 0, 0, 0x80, 0, 0x20, 0};
    image.insert(image.end(), chip, chip + 16);
    image.resize(image.size() + 0x2000, 0xAB);
    folder.Write("game.crt", AsString(image));
    TMachine m;
    MediaLoader loader(&m);
    m.box.AddDiskImage(DiskWith({}), u"old.d64");
    EXPECT_TRUE(Open(loader, {folder.File16("game.crt")}));
    EXPECT_EQ(m.box.EntryCount(), 0u);
    EXPECT_FALSE(m.box.keptDrives) << "the drives keep their disks, not their entries";
    EXPECT_EQ(m.cartridgeResets, 1);
    EXPECT_TRUE(m.status.empty());
}

TEST(MultiFile, NothingLoadsWhenTheUserKeepsTheChangedDisksOrChoosesNothing) {
    TTempFolder folder;
    folder.Write("game.prg", AsString(kProgram));
    {
        TMachine m;
        MediaLoader loader(&m);
        m.askAnswer = false;
        m.box.AddDiskImage(DiskWith({}), u"changed.d64");
        EXPECT_FALSE(Open(loader, {folder.File16("game.prg")}));
        EXPECT_EQ(m.box.EntryCount(), 1u);
        EXPECT_EQ(m.memory.Ram()[0x0801], 0);
        EXPECT_TRUE(m.status.empty());
    }
    {
        SCOPED_TRACE("no names: the open dialog");
        TMachine m;
        MediaLoader loader(&m);
        EXPECT_FALSE(Open(loader, {}));
        ASSERT_EQ(m.dialogs.size(), 1u);
        EXPECT_EQ(m.dialogs[0].description,
                  "Ombrel Files (*.d64; *.g64; *.crt; *.tap; *.t64; *.x64; *.s64; *.zip; *.prg; "
                  "*.p00; *.sid; *.wav; *.asm)");
        EXPECT_EQ(m.dialogs[0].patterns,
                  "*.d64;*.g64;*.crt;*.tap;*.t64;*.x64;*.s64;*.zip;*.prg;*.p00;*.sid;*.wav;*.asm");
        EXPECT_EQ(m.dialogs[0].maxFiles, 16u);
        EXPECT_TRUE(m.asked.empty());
        m.dialogAnswer = {folder.File16("game.prg")};
        EXPECT_TRUE(Open(loader, {}));
        EXPECT_EQ(m.memory.Ram()[0x0801], 0x0B);
    }
}

TEST(MultiFile, ANameStartingWithAStarIsAFileLikeAnyOther) {
    // On Linux "*" is a character of file names; stepping through snapshots has an
    // operation of its own.
    TTempFolder folder;
    folder.Write("*game.prg", AsString(kProgram));
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    TMachine m;
    MediaLoader loader(&m);
    const bool loaded = Open(loader, {u"*game.prg"});
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(m.status, std::vector<std::string>{"File Loaded Successfully"});
    EXPECT_EQ(m.memory.Ram()[0x0801], 0x0B);
}

TEST(SnapshotStepping, NextAndPreviousWrapRoundTheFoldersSnapshots) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    for (const char* name : {"c.S64", "a.s64", "B.s64", "x.prg", "d.s64.bak", ".s64"})
        folder.Write(name, "snapshot");
    const struct {
        const char* from;
        bool previous;
        const char* to;
    } cases[] = {
        {"B.s64", false, "c.S64"}, {"B.s64", true, "a.s64"},  {"c.S64", false, "a.s64"},
        {"a.s64", true, "c.S64"},  {"A.S64", false, "B.s64"}, {"x.prg", false, "a.s64"},
        {"x.prg", true, "c.S64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.previous ? " back" : " on"));
        TMachine m;
        MediaLoader loader(&m);
        // The file loaded last is the point of reference; it need not exist.
        const std::vector<uint8_t> bytes = {1};
        CPU::CSMem named = Stream(bytes, folder.File16(c.from).c_str());
        loader.LoadFile(named, 0, false);
        m.restored.clear();
        EXPECT_TRUE(loader.StepSnapshot(c.previous));
        EXPECT_EQ(m.restored, std::vector<std::string>{folder.File(c.to)});
    }
}

TEST(SnapshotStepping, AGoneCurrentNameAnEmptyFolderAndNoLastName) {
    TTempFolder folder;
    folder.Write("one.s64", "1");
    folder.Write("two.s64", "2");
    folder.Write("three.s64", "3");
    TMachine m;
    MediaLoader loader(&m);
    EXPECT_FALSE(loader.StepSnapshot(false)) << "nothing loaded yet";
    CPU::CSFile file(folder.File16("three.s64").c_str());
    ASSERT_TRUE(loader.LoadFile(file, 0, false));
    std::filesystem::remove(folder.File("three.s64"));
    m.restored.clear();
    EXPECT_TRUE(loader.StepSnapshot(false));
    EXPECT_TRUE(loader.StepSnapshot(true));
    EXPECT_TRUE(loader.StepSnapshot(true));
    EXPECT_EQ(m.restored, (std::vector<std::string>{folder.File("one.s64"), folder.File("two.s64"),
                                                    folder.File("one.s64")}));
    std::filesystem::remove(folder.File("one.s64"));
    std::filesystem::remove(folder.File("two.s64"));
    EXPECT_FALSE(loader.StepSnapshot(false)) << "a folder without snapshots";
}

TEST(SnapshotStepping, AFolderStreamOffersItsSnapshotsAndBecomesTheReference) {
    TTempFolder folder;
    folder.Write("b.s64", "b");
    folder.Write("a.s64", "a");
    TMachine m;
    MediaLoader loader(&m);
    CPU::CSFile dir(folder.Path16().c_str());
    EXPECT_TRUE(loader.LoadFile(dir, 0, true));
    EXPECT_EQ(m.chooser, (std::vector<std::string>{folder.File("a.s64"), folder.File("b.s64")}));
    EXPECT_TRUE(m.chooserStart);
    EXPECT_EQ(platform::ToUtf8(loader.LastName().c_str()), folder.Path() + "/dir");
    EXPECT_TRUE(loader.StepSnapshot(false));
    EXPECT_EQ(m.restored, std::vector<std::string>{folder.File("a.s64")});
}

// The archive's path; empty when it could not be written.
std::string MakeZipFile(const TTempFolder& folder, const std::vector<tMember>& members) {
    return MakeZip(folder, members).empty() ? std::string() : folder.File("archive.zip");
}

TEST(ZipLoading, MembersLoadLikeDroppedFilesAndTheLowestDiskIsMounted) {
    NEED_PYTHON();
    TTempFolder folder;
    const std::string disk1 =
        AsString(ImageBytes(DiskWith({{"FIRST", Disk64Dos::kTypePrg, kProgram}})));
    const std::string disk2 =
        AsString(ImageBytes(DiskWith({{"SECOND", Disk64Dos::kTypePrg, kProgram}})));
    const std::string zip = MakeZipFile(
        folder, {{"disk1.d64", disk1}, {"disk2.d64", disk2}, {"boot.prg", AsString(kProgram)}});
    ASSERT_FALSE(zip.empty());
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "started" : "mounted");
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSFile file(platform::FromUtf8(zip.c_str()).c_str());
        EXPECT_TRUE(loader.LoadFile(file, 0, start));
        EXPECT_EQ(m.box.Paths(), (std::vector<std::string>{"zip/disk1.d64", "zip/disk2.d64",
                                                           "\\Files-Collection.d64"}));
        EXPECT_EQ(TMachine::Listing(loader.CollectionDisk()), std::vector<std::string>{"BOOT PRG"});
        if (start) {
            EXPECT_TRUE(m.inserted.empty()) << "the start waits for the machine to boot";
            EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
        }
        EXPECT_EQ(m.inserted, "zip/disk1.d64");
        EXPECT_EQ(m.Drive8Listing(), std::vector<std::string>{"FIRST PRG"});
        m.FireAll();
        EXPECT_EQ(m.keys, KeysOf(start ? "LOAD\"*\",8,1\n" : ""));
        EXPECT_EQ(m.asked.size(), start ? 0u : 1u) << "only a mount asks about changed disks";
    }
}

TEST(ZipLoading, SnapshotsAreRestoredOrOffered) {
    NEED_PYTHON();
    for (const int snapshots : {1, 2}) {
        SCOPED_TRACE(snapshots);
        TTempFolder folder;
        std::vector<tMember> members = {{"one.s64", "1"}, {"game.d64", "disk"}};
        if (snapshots == 2) members.push_back({"two.s64", "2"});
        const std::string zip = MakeZipFile(folder, members);
        ASSERT_FALSE(zip.empty());
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSFile file(platform::FromUtf8(zip.c_str()).c_str());
        EXPECT_TRUE(loader.LoadFile(file, 0, true));
        if (snapshots == 1) {
            EXPECT_EQ(m.restored, std::vector<std::string>{"zip/one.s64"});
            EXPECT_EQ(m.choosers, 0);
        } else {
            EXPECT_TRUE(m.restored.empty());
            EXPECT_EQ(m.chooser, (std::vector<std::string>{"zip/two.s64", "zip/one.s64"}));
            EXPECT_TRUE(m.chooserStart);
        }
        EXPECT_TRUE(m.inserted.empty()) << "the disk is left out";
    }
}

TEST(ZipLoading, MemberNamesNeverBecomeHostFiles) {
    NEED_PYTHON();
    TTempFolder folder;
    const std::string absolute = "/tmp/ombrel-zip-member-" + std::to_string(getpid()) + ".d64";
    const std::string disk = AsString(ImageBytes(DiskWith({{"X", Disk64Dos::kTypePrg, kProgram}})));
    const std::string zip = MakeZipFile(
        folder,
        {{"../escaped.prg", AsString(kProgram)}, {absolute, disk}, {"sub/../../up.d64", disk}});
    ASSERT_FALSE(zip.empty());
    std::filesystem::create_directories(folder.File("work"));
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(folder.File("work").c_str()), 0);
    TMachine m;
    MediaLoader loader(&m);
    CPU::CSFile file(platform::FromUtf8(zip.c_str()).c_str());
    const bool loaded = loader.LoadFile(file, 0, false);
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(std::filesystem::exists(absolute));
    EXPECT_FALSE(std::filesystem::exists(folder.File("escaped.prg")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("up.d64")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.File("work")));
    // The names stay names of streams, under "zip/". The absolute name holds digits (the
    // process id), so its disk is the one started.
    EXPECT_EQ(m.box.Paths(), (std::vector<std::string>{"zip/" + absolute, "zip/sub/../../up.d64",
                                                       "\\Files-Collection.d64"}));
    EXPECT_EQ(m.inserted, "zip/" + absolute);
}

TEST(ZipLoading, ArchivesWithoutUsableMembersShowNothing) {
    NEED_PYTHON();
    TTempFolder folder;
    const std::string zip = MakeZipFile(folder, {{"readme.txt", "hello"}});
    ASSERT_FALSE(zip.empty());
    folder.Write("broken.zip", "PK\x03\x04 not really an archive");
    for (const std::string& path : {zip, folder.File("broken.zip")}) {
        SCOPED_TRACE(path);
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSFile file(platform::FromUtf8(path.c_str()).c_str());
        EXPECT_TRUE(loader.LoadFile(file, 0, true));
        EXPECT_TRUE(m.status.empty());
        EXPECT_TRUE(m.failures.empty());
        EXPECT_EQ(m.ignored.size(), 1u);
        EXPECT_EQ(m.Fire(), 0u);
    }
}

} // namespace
