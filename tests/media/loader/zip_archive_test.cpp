// ZIP archives against archives that Python's zipfile and Info-ZIP's zip write at test
// time: which members an archive offers and in what order, their bytes, and the archives
// and members that are refused.

#include "media/loader/zip_archive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/media/loader/zip_fixture.h"
#include "tests/media/media_test_util.h"
#include "tests/util/temp_folder.h"

namespace {

using namespace loader_test;
using CPU::CZipStreams;
using CPU::ZipDirectory;

CPU::CSMem Stream(const std::string& bytes, const char16_t* name = u"/tmp/game.zip") {
    return CPU::CSMem(
        TBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())), name);
}

std::string Bytes(CPU::ISStream& stream) {
    const TBuffer b = stream.ReadAll();
    return std::string(reinterpret_cast<const char*>(b.ConstData()), b.Size());
}

std::vector<std::string> MemberNames(CZipStreams& streams) {
    std::vector<std::string> names;
    for (int i = 0; i < streams.EntryCount(); ++i)
        names.push_back(platform::ToUtf8(streams.Member(size_t(i)).Name()));
    return names;
}

TEST(ZipArchive, MembersAreChosenAndOrderedByKind) {
    NEED_PYTHON();
    const std::string longName(70, 'n');
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> members; // without "zip/"; the last one is started
        bool several;
    } cases[] = {
        {"a booting program goes behind the disks; the lowest disk is started",
         {"disk1.d64", "disk2.d64", "boot.prg"},
         {"boot.prg", "disk2.d64", "disk1.d64"},
         false},
        {"names without digits keep the archive's order",
         {"side a.d64", "side b.d64"},
         {"side b.d64", "side a.d64"},
         false},
        {"a second name with a key taken goes behind the numbered ones",
         {"game1b.d64", "game1.d64", "game2.d64"},
         {"game1.d64", "game2.d64", "game1b.d64"},
         false},
        {"the first digit of the last run of digits is the key",
         {"Disk 2 of 3.d64", "Disk 1 of 2.d64", "game12.d64"},
         {"Disk 2 of 3.d64", "Disk 1 of 2.d64", "game12.d64"},
         false},
        {"files and tapes, then programs, then disks; other files are ignored",
         {"readme.txt", "x.d64", "y.prg", "z.tap", "notes.seq", "w.P00"},
         {"notes.seq", "z.tap", "w.P00", "y.prg", "x.d64"},
         false},
        {"a cartridge outranks a disk", {"game.d64", "game.crt"}, {"game.crt"}, false},
        {"two snapshots are offered to choose from",
         {"level1.s64", "level2.s64", "game.d64"},
         {"level2.s64", "level1.s64"},
         true},
        {"folders stay in the name", {"game/disk1.d64"}, {"game/disk1.d64"}, false},
        {"a name longer than 63 characters is kept whole",
         {longName + ".prg"},
         {longName + ".prg"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempFolder folder;
        std::vector<tMember> members;
        for (const std::string& name : c.names)
            members.push_back({name, "data of " + name});
        const std::string archive = MakeZip(folder, members);
        ASSERT_FALSE(archive.empty());
        CPU::CSMem stream = Stream(archive);
        ZipDirectory directory;
        ASSERT_TRUE(directory.Read(stream));
        EXPECT_EQ(directory.EntryCount(), c.names.size());
        CZipStreams streams;
        bool several = !c.several;
        EXPECT_TRUE(directory.SelectEntries(several, streams));
        EXPECT_EQ(several, c.several);
        std::vector<std::string> expected;
        for (const std::string& m : c.members)
            expected.push_back("zip/" + m);
        EXPECT_EQ(MemberNames(streams), expected);
        for (int i = 0; i < streams.EntryCount(); ++i) {
            // Each entry is a stream of its own over the member's bytes and name.
            std::unique_ptr<CPU::ISStream> entry = streams.OpenEntry(i);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(Bytes(*entry), "data of " + c.members[size_t(i)]);
            EXPECT_EQ(platform::ToUtf8(entry->Name()), expected[size_t(i)]);
        }
        EXPECT_EQ(streams.OpenEntry(streams.EntryCount()), nullptr);
        EXPECT_TRUE(streams.IsOpen());
        EXPECT_EQ(streams.ReadAll().Size(), 0u) << "the archive stream has no bytes of its own";
    }
}

TEST(ZipArchive, StoredAndDeflatedMembersComeOutByteForByte) {
    NEED_PYTHON();
    std::string noise, text;
    uint32_t x = 12345;
    for (int i = 0; i < 70000; ++i) {
        x = x * 1103515245 + 12345;
        noise.push_back(char(x >> 24));
        text += "10 PRINT\"HELLO\":GOTO 10\n"[i % 24];
    }
    TTempFolder folder;
    const std::string archive =
        MakeZip(folder, {{"a.prg", noise, false}, {"b.prg", text, true}, {"c.prg", noise, true}});
    ASSERT_FALSE(archive.empty());
    CPU::CSMem stream = Stream(archive);
    ZipDirectory directory;
    ASSERT_TRUE(directory.Read(stream));
    CZipStreams streams;
    bool several = true;
    ASSERT_TRUE(directory.SelectEntries(several, streams));
    ASSERT_EQ(MemberNames(streams),
              (std::vector<std::string>{"zip/c.prg", "zip/b.prg", "zip/a.prg"}));
    EXPECT_EQ(Bytes(streams.Member(0)), noise);
    EXPECT_EQ(Bytes(streams.Member(1)), text);
    EXPECT_EQ(Bytes(streams.Member(2)), noise);
}

// Sets a 16-bit field in the local header and the central record of the first member.
void PatchFirstMember(std::string& archive, uint32_t localField, uint32_t centralField,
                      uint16_t value) {
    archive[localField] = char(value);
    archive[localField + 1] = char(value >> 8);
    const size_t central = archive.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    archive[central + centralField] = char(value);
    archive[central + centralField + 1] = char(value >> 8);
}

TEST(ZipArchive, MembersThatCannotBeUnpackedAreLeftOut) {
    NEED_PYTHON();
    {
        SCOPED_TRACE("deflate64 is accepted by the directory but never becomes a member");
        TTempFolder folder;
        std::string archive = MakeZip(folder, {{"a.prg", "first"}, {"b.prg", "second"}});
        ASSERT_FALSE(archive.empty());
        PatchFirstMember(archive, ZipDirectory::kLocalMethod, 10, ZipDirectory::kMethodDeflate64);
        CPU::CSMem stream = Stream(archive);
        ZipDirectory directory;
        ASSERT_TRUE(directory.Read(stream));
        EXPECT_EQ(directory.EntryCount(), 2u);
        CZipStreams streams;
        bool several = false;
        EXPECT_TRUE(directory.SelectEntries(several, streams));
        EXPECT_EQ(MemberNames(streams), std::vector<std::string>{"zip/b.prg"});
    }
    {
        SCOPED_TRACE("a member that needs a newer version is not an entry");
        TTempFolder folder;
        std::string archive = MakeZip(folder, {{"a.prg", "first"}, {"b.prg", "second"}});
        ASSERT_FALSE(archive.empty());
        PatchFirstMember(archive, ZipDirectory::kLocalVersion, 6, 45);
        CPU::CSMem stream = Stream(archive);
        ZipDirectory directory;
        ASSERT_TRUE(directory.Read(stream));
        EXPECT_EQ(directory.EntryCount(), 1u);
        EXPECT_EQ(directory.EntryName(0), "b.prg");
    }
    {
        SCOPED_TRACE("a deflated member whose data is damaged is left out");
        TTempFolder folder;
        std::string archive = MakeZip(folder, {{"a.prg", std::string(5000, 'a')}, {"b.prg", "b"}});
        ASSERT_FALSE(archive.empty());
        // Block type 3 does not exist: the first byte of the deflate data.
        archive[ZipDirectory::kLocalHeaderBytes + 5] = char(0xFF);
        CPU::CSMem stream = Stream(archive);
        ZipDirectory directory;
        ASSERT_TRUE(directory.Read(stream));
        CZipStreams streams;
        bool several = false;
        EXPECT_TRUE(directory.SelectEntries(several, streams));
        EXPECT_EQ(MemberNames(streams), std::vector<std::string>{"zip/b.prg"});
    }
    {
        SCOPED_TRACE("directories and empty files are passed over");
        TTempFolder folder;
        const std::string archive =
            MakeZip(folder, {{"game/", "", false}, {"empty.prg", "", false}, {"x.prg", "x"}});
        ASSERT_FALSE(archive.empty());
        CPU::CSMem stream = Stream(archive);
        ZipDirectory directory;
        ASSERT_TRUE(directory.Read(stream));
        EXPECT_EQ(directory.EntryCount(), 1u);
    }
}

TEST(ZipArchive, EncryptedMembersAreRefused) {
    if (!media_test::OnPath("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    TTempFolder folder;
    folder.Write("secret.prg", std::string(300, 's'));
    folder.Write("open.prg", std::string(300, 'o'));
    int status = -1;
    media_test::Run("cd " + folder.Path() + " && zip -q -P password locked.zip secret.prg && " +
                        "zip -q both.zip secret.prg open.prg && zip -q -P password both.zip " +
                        "secret.prg",
                    status);
    ASSERT_EQ(status, 0);
    {
        CPU::CSMem stream = Stream(folder.Read("locked.zip"));
        ZipDirectory directory;
        EXPECT_FALSE(directory.Read(stream)) << "an archive of encrypted members offers nothing";
    }
    CPU::CSMem stream = Stream(folder.Read("both.zip"));
    ZipDirectory directory;
    ASSERT_TRUE(directory.Read(stream));
    CZipStreams streams;
    bool several = false;
    EXPECT_TRUE(directory.SelectEntries(several, streams));
    EXPECT_EQ(MemberNames(streams), std::vector<std::string>{"zip/open.prg"});
}

TEST(ZipArchive, TheEndRecordIsFoundBehindAComment) {
    NEED_PYTHON();
    const struct {
        size_t comment;
        bool found;
    } cases[] = {{0, true}, {1, true}, {489, true}, {490, false}, {65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        TTempFolder folder;
        const std::string archive = MakeZip(folder, {{"a.prg", "abc"}}, c.comment);
        ASSERT_FALSE(archive.empty());
        CPU::CSMem stream = Stream(archive);
        ZipDirectory directory;
        EXPECT_EQ(directory.Read(stream), c.found);
    }
}

TEST(ZipArchive, BrokenAndHostileArchivesReadNothingOutsideThemselves) {
    NEED_PYTHON();
    TTempFolder folder;
    const std::string good = MakeZip(folder, {{"a.prg", "first"}, {"b.d64", "second"}});
    ASSERT_FALSE(good.empty());
    const size_t end = good.rfind("PK\x05\x06");
    const size_t central = good.find("PK\x01\x02");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::string out = good;
        for (size_t i = 0; i < bytes.size(); ++i)
            out[at + i] = char(bytes[i]);
        return out;
    };
    const struct {
        const char* what;
        std::string archive;
        size_t entries; // 0: Read fails
    } cases[] = {
        {"not an archive", "just some text that is long enough to hold a record", 0},
        {"empty", "", 0},
        {"the end record alone, cut", good.substr(end, 21), 0},
        {"cut before the end record", good.substr(0, good.size() - 1), 0},
        {"a second disk", patched(end + 4, {1, 0}), 0},
        {"the directory beyond the end", patched(end + 16, {0xF0, 0xFF, 0xFF, 0xFF}), 0},
        {"more records than the directory holds", patched(end + 8, {0xFF, 0xFF}), 2},
        {"a local header beyond the end", patched(central + 42, {0xFF, 0xFF, 0xFF, 0x7F}), 1},
        {"a name length past the end", patched(central + 28, {0xFF, 0xFF}), 1},
        {"a data size past the end", patched(18, {0xFF, 0xFF, 0xFF, 0x7F}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPU::CSMem stream = Stream(c.archive);
        ZipDirectory directory;
        EXPECT_EQ(directory.Read(stream), c.entries > 0);
        EXPECT_EQ(directory.EntryCount(), c.entries);
        CZipStreams streams;
        bool several = false;
        directory.SelectEntries(several, streams);
        for (int i = 0; i < streams.EntryCount(); ++i)
            EXPECT_LE(streams.Member(size_t(i)).ReadAll().Size(), good.size());
    }
}

TEST(ZipArchive, MembersInflateUpToTheCapAndNoFurther) {
    NEED_PYTHON();
    // Zeros deflate a thousandfold: a few kilobytes of archive for megabytes of members.
    const uint32_t cap = ZipDirectory::kMaxMemberBytes;
    TTempFolder folder;
    const std::string archive = MakeZip(folder, {{"huge.d64", std::string(cap + 1, '\0')},
                                                 {"half1.prg", std::string(cap / 2 + 1, '\0')},
                                                 {"half2.prg", std::string(cap / 2 + 1, '\0')},
                                                 {"small.prg", "small"}});
    ASSERT_FALSE(archive.empty());
    ASSERT_LT(archive.size(), size_t{1} << 20);
    CPU::CSMem stream = Stream(archive);
    ZipDirectory directory;
    ASSERT_TRUE(directory.Read(stream));
    TBuffer out;
    EXPECT_FALSE(directory.ExtractEntry(0, out));
    EXPECT_EQ(out.Size(), 0u);
    CZipStreams streams;
    bool several = false;
    EXPECT_TRUE(directory.SelectEntries(several, streams));
    // Both halves would pass the cap together: the second one made goes without.
    EXPECT_EQ(MemberNames(streams), (std::vector<std::string>{"zip/small.prg", "zip/half2.prg"}));
}

TEST(ZipArchive, SortKeysFollowTheNames) {
    const struct {
        const char* name;
        int32_t key;
    } cases[] = {
        {"game12.d64", 1},  {"side 2.d64", 2}, {"Disk 1 of 3.d64", 3},
        {"reboot7.prg", 1}, {"Boot.prg", 99},  {"a.d64", 99},
        {"1.d64", 1},       {"x9/y.prg", 9},   {"d64", 99},
        {"9boot.prg", 1},   {"", 99},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        EXPECT_EQ(ZipDirectory::EntryKey(name, name.size() < 4 ? 0 : name.size() - 4, 99), c.key)
            << c.name;
    }
}

} // namespace
