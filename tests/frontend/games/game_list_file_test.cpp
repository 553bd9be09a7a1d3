// Game list records from host files: the types by extension, names, the controller byte
// and the start spec from the dot parts, disks and tape archives by their directory, the
// compressed resource in an executable, and "-cd" through the built program. Disk images
// come from cc1541 where it is installed.

#include "frontend/games/game_list_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/disk/disk64_dos.h"
#include "platform/exe_resources.h"
#include "tests/media/disk/disk_fixtures.h"
#include "tests/util/temp_folder.h"

namespace CPU {
namespace {

using R = TGameRecord;

// A D64 image whose files are the names given, each a few PRG bytes.
std::string DiskImage(const std::vector<std::string>& names) {
    Disk64Dos disk;
    disk.NewFormatted("GAMES");
    for (const std::string& n : names) {
        const uint8_t data[] = {0x01, 0x08, 0x60};
        EXPECT_NE(disk.WriteFile(n.c_str(), data, sizeof data, Disk64Dos::kTypePrg), nullptr);
    }
    return std::string(reinterpret_cast<const char*>(disk.Bytes().ConstData()),
                       disk.Bytes().Size());
}

// A T64 archive of one or more files of three bytes each.
std::string TapeArchive(const std::vector<std::string>& names) {
    std::string t64(0x40 + 32 * names.size(), '\0');
    std::memcpy(t64.data(), "C64 tape image file", 19);
    t64[0x22] = char(names.size());
    t64[0x24] = char(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        char* e = t64.data() + 0x40 + 32 * i;
        const uint32_t offset = uint32_t(t64.size() + 3 * i);
        e[0] = 1;
        e[1] = char(0x82);
        e[2] = 0x01, e[3] = 0x08; // start
        e[4] = 0x04, e[5] = 0x08; // end
        e[8] = char(offset), e[9] = char(offset >> 8);
        std::memset(e + 16, 0x20, 16);
        std::memcpy(e + 16, names[i].data(), names[i].size());
    }
    for (size_t i = 0; i < names.size(); ++i)
        t64 += std::string("\x60\x60\x60", 3);
    return t64;
}

class GameListFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    std::vector<TGameRecord> Records(const std::vector<std::string>& files) {
        list = TBuffer();
        for (const std::string& f : files)
            AddFileToGameList(dir.File16(f), list);
        return ReadGameList(list);
    }
    TTempFolder dir;
    TBuffer list;
};

TEST_F(GameListFiles, FilesBecomeRecordsByTheirExtension) {
    std::string crt(0x40, '\0');
    std::memcpy(crt.data(), "C64 CARTRIDGE", 13);
    std::memcpy(crt.data() + 0x20, "SUPER GAME", 10);
    dir.Write("cart.crt", crt);
    dir.Write("Pac-Man.prg", "\x01\x08\x60");
    dir.Write("music.sid", "PSID");
    dir.Write("readme.txt", "text");
    dir.Write("state.S64", "snapshot");
    dir.Write("Pac-Man.1.prg", "\x01\x08");
    dir.Write("THE LAST NINJA.prg", "\x01\x08");
    dir.Write("my.games/Title.prg", "\x01\x08");
    const struct {
        const char* file;
        const char* name;
        uint8_t type;
        int8_t controller;
        uint32_t length;
    } cases[] = {
        {"cart.crt", "Super Game", R::kTypeCartridge, -1, 0x40},
        {"Pac-Man.prg", "Pac-Man", R::kTypeProgram, -1, 3},
        {"music.sid", "Music", R::kTypeTune, -1, 4},
        {"state.S64", "State", R::kTypeSnapshot, -1, 8},
        {"Pac-Man.1.prg", "Pac-Man", R::kTypeProgram, 1, 2},
        {"THE LAST NINJA.prg", "The Last Ninja", R::kTypeProgram, -1, 2},
        // The dot of the folder counts: the text between it and the extension has no
        // digits.
        {"my.games/Title.prg", "Title", R::kTypeProgram, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<TGameRecord> records = Records({c.file});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, c.name);
        EXPECT_EQ(records[0].type, c.type);
        EXPECT_EQ(records[0].controller, c.controller);
        EXPECT_EQ(records[0].length, c.length);
        EXPECT_EQ(records[0].flags, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].data), c.length),
                  dir.Read(c.file));
    }
    EXPECT_TRUE(Records({"readme.txt", "missing.prg", "noextension"}).empty());
    EXPECT_TRUE(IsTuneRecord(Records({"music.sid"})[0]));
    EXPECT_FALSE(IsTuneRecord(Records({"Pac-Man.prg"})[0]));
}

TEST_F(GameListFiles, DisksAndArchivesNeedTheSpecOfTheFileThatStarts) {
    dir.Write("Game.d64", DiskImage({"INTRO", "PAC-MAN"}));
    dir.Write("Game.F1.2.d64", dir.Read("Game.d64"));
    dir.Write("Game.L2.-1.d64", dir.Read("Game.d64"));
    dir.Write("Game.L2.d64", dir.Read("Game.d64"));   // "L2" is the controller part
    dir.Write("Game.F9.0.d64", dir.Read("Game.d64")); // no ninth file
    dir.Write("Broken.F1.0.d64", "not a disk");
    dir.Write("Tape.L2.-1.t64", TapeArchive({"FIRST", "SECOND"}));
    dir.Write("Tape.L3.-1.t64", TapeArchive({"FIRST", "SECOND"}));
    const struct {
        const char* file;
        const char* name;
        uint8_t type;
        int8_t controller;
        uint32_t flags, entry;
    } cases[] = {
        {"Game.F1.2.d64", "Intro", R::kTypeDisk, 2, R::kFlagDirect, 0},
        {"Game.L2.-1.d64", "Pac-Man", R::kTypeDisk, -1, 0, 1},
        {"Tape.L2.-1.t64", "Second", R::kTypeTape, -1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<TGameRecord> records = Records({c.file});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, c.name);
        EXPECT_EQ(records[0].type, c.type);
        EXPECT_EQ(records[0].controller, c.controller);
        EXPECT_EQ(records[0].flags, c.flags);
        EXPECT_EQ(records[0].directoryEntry, c.entry);
        EXPECT_EQ(records[0].length, dir.Read(c.file).size());
    }
    EXPECT_TRUE(
        Records({"Game.d64", "Game.L2.d64", "Game.F9.0.d64", "Broken.F1.0.d64", "Tape.L3.-1.t64"})
            .empty());
}

TEST_F(GameListFiles, ADiskMadeByCc1541GivesItsFirstFilesName) {
    if (!disk_test::HaveTool("cc1541")) GTEST_SKIP() << "cc1541 is not installed";
    dir.Write("prog", "\x01\x08\x60");
    int code = 0;
    disk_test::RunTool(
        {"cc1541", "-q", "-n", "games", "-f", "pac-man", "-w", "prog", "Arcade.F1.1.d64"},
        dir.Path(), &code);
    ASSERT_EQ(code, 0);
    const std::vector<TGameRecord> records = Records({"Arcade.F1.1.d64"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "Pac-Man"); // PETSCII capitals padded with shifted spaces
    EXPECT_EQ(records[0].controller, 1);
}

TEST_F(GameListFiles, ARecordRunningPastTheListEndsTheWalk) {
    dir.Write("a.prg", "\x01\x08\x60");
    dir.Write("b.prg", "\x01\x08\x60\x60");
    ASSERT_EQ(Records({"a.prg", "b.prg"}).size(), 2u);
    TBuffer cut = list.Mid(0, int64_t(list.Size()) - 1);
    const std::vector<TGameRecord> records = ReadGameList(cut);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "A");
}

TEST_F(GameListFiles, AFolderBecomesTheCompressedListOfTheExecutable) {
    dir.Write("games/Pac-Man.prg", "\x01\x08\x60");
    dir.Write("games/music.sid", "PSID");
    dir.Write("games/readme.txt", "text");
    dir.Write("program", "ELF");
    const std::u16string exe = dir.File16("program");
    ASSERT_TRUE(
        BuildGameListFromDirectory(exe, kGameListResource, kGameListType, dir.File16("games")));
    std::vector<platform::tExeResource> resources;
    ASSERT_TRUE(platform::ReadExeResources(exe.c_str(), &resources));
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].type, "GAMELIST");
    EXPECT_EQ(resources[0].id, 144u);
    const TBuffer stored(resources[0].data.data(), uint32_t(resources[0].data.size()));
    bool ok = false;
    const TBuffer inflated = stored.Uncompress(&ok);
    ASSERT_TRUE(ok);
    std::vector<std::string> names;
    for (const TGameRecord& r : ReadGameList(inflated))
        names.push_back(r.name);
    std::sort(names.begin(), names.end()); // in the order the folder lists them
    EXPECT_EQ(names, (std::vector<std::string>{"Music", "Pac-Man"}));

    // Nothing to add, or no folder: false, and the executable keeps what it had.
    dir.Write("empty/readme.txt", "text");
    const std::string before = dir.Read("program");
    EXPECT_FALSE(
        BuildGameListFromDirectory(exe, kGameListResource, kGameListType, dir.File16("empty")));
    EXPECT_FALSE(
        BuildGameListFromDirectory(exe, kGameListResource, kGameListType, dir.File16("nowhere")));
    EXPECT_EQ(dir.Read("program"), before);
}

TEST_F(GameListFiles, DashCdMakesAGameExecutableBesideTheFolderOrCartridge) {
    dir.Write("arcade/Pac-Man.prg", "\x01\x08\x60");
    std::string crt(0x40, '\0');
    std::memcpy(crt.data() + 0x20, "CART", 4);
    dir.Write("game.crt", crt);
    int status = 0;
    for (const std::string& argument : {dir.File("arcade") + "/", dir.File("game.crt")}) {
        const std::string command = std::string("'") + OMBREL_PROGRAM + "' -cd '" + argument + "'";
        status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << command;
    }
    struct {
        const char* file;
        const char* type;
        uint32_t id;
    } made[] = {{"Ombrel-arcade", "GAMELIST", 144}, {"Ombrel-game", "CRT", 143}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.file);
        struct stat st {};
        ASSERT_EQ(stat(dir.File(m.file).c_str(), &st), 0);
        EXPECT_NE(st.st_mode & 0100, 0u); // runnable
        std::vector<platform::tExeResource> resources;
        ASSERT_TRUE(platform::ReadExeResources(dir.File16(m.file).c_str(), &resources));
        ASSERT_EQ(resources.size(), 1u);
        EXPECT_EQ(resources[0].type, m.type);
        EXPECT_EQ(resources[0].id, m.id);
    }
    // A folder without games says so and ends with 1.
    dir.Write("nothing/readme.txt", "x");
    const std::string command = std::string("'") + OMBREL_PROGRAM + "' -cd '" +
                                dir.File("nothing") + "' 2>'" + dir.File("err") + "'";
    status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(dir.Read("err").find("could not build"), std::string::npos);
}

TEST_F(GameListFiles, AGameExecutableShowsItsListAtPowerOn) {
    dir.Write("arcade/One.prg", "\x01\x08\x00\x00");
    dir.Write("arcade/Two.prg", "\x01\x08\x00\x00");
    const std::string program = OMBREL_PROGRAM;
    const std::string make = "'" + program + "' -cd '" + dir.File("arcade") + "'";
    ASSERT_EQ(WEXITSTATUS(std::system(make.c_str())), 0);
    // Headless runs to the cycle limit (exit code 1), each with its last screen.
    const auto run = [&](const std::string& exe, const std::string& png) {
        const std::string command = "'" + exe +
                                    "' --no-output -warp -limitcycles 3000000 -exitscreenshot '" +
                                    dir.File(png) + "' >/dev/null 2>&1";
        return WEXITSTATUS(std::system(command.c_str()));
    };
    EXPECT_EQ(run(program, "plain.png"), 1);
    EXPECT_EQ(run(dir.File("Ombrel-arcade"), "games.png"), 1);
    const std::string plain = dir.Read("plain.png"), games = dir.Read("games.png");
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(games.empty());
    EXPECT_NE(plain, games); // the page, not the READY prompt
}

} // namespace
} // namespace CPU
