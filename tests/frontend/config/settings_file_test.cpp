// "Ombrel.conf" through the front-end board: read when the board is attached, written
// when it goes, and only when something that the file keeps changed.

#include "frontend/config/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "frontend/app/board_screen.h"
#include "frontend/entry/joystick_option.h"
#include "platform/folders.h"
#include "platform/path.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/util/temp_folder.h"

namespace {

// XDG_CONFIG_HOME (and HOME) for one case; the previous values come back afterwards.
class TSettingsEnvironment {
public:
    TSettingsEnvironment(const char* config, const char* home) {
        Keep("XDG_CONFIG_HOME", config, &config_);
        Keep("HOME", home, &home_);
    }
    ~TSettingsEnvironment() {
        Restore("XDG_CONFIG_HOME", config_);
        Restore("HOME", home_);
    }

private:
    struct tOld {
        bool had = false;
        std::string value;
    };
    static void Keep(const char* name, const char* value, tOld* old) {
        if (const char* v = std::getenv(name)) old->had = true, old->value = v;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static void Restore(const char* name, const tOld& old) {
        if (old.had)
            setenv(name, old.value.c_str(), 1);
        else
            unsetenv(name);
    }
    tOld config_, home_;
};

int64_t ModifiedTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

TEST(SettingsFileLocation, ConfigHomeElseHomeElseTheCurrentFolder) {
    const struct {
        const char* config;
        const char* home;
        std::u16string path;
    } cases[] = {
        {"/cfg", "/home/u", u"/cfg/Ombrel/Ombrel.conf"},
        {"/cfg/", "/home/u", u"/cfg/Ombrel/Ombrel.conf"},
        {"relative", "/home/u", u"/home/u/.config/Ombrel/Ombrel.conf"},
        {nullptr, "/home/u/", u"/home/u/.config/Ombrel/Ombrel.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(unset)");
        TSettingsEnvironment environment(c.config, c.home);
        EXPECT_EQ(CPU::SettingsFilePath(false), c.path);
    }
    // Without HOME the password entry's home serves.
    TSettingsEnvironment environment(nullptr, nullptr);
    const std::string home = platform::HomeFolder();
    if (home.empty()) {
        EXPECT_EQ(CPU::SettingsFilePath(false), u"Ombrel.conf");
    } else {
        EXPECT_EQ(CPU::SettingsFilePath(false),
                  platform::FromUtf8((home + "/.config/Ombrel/Ombrel.conf").c_str()));
    }
}

// One run of the front end: attached (the file is read), then changed, then gone.
struct tCase {
    const char* name;
    bool fileBefore;
    std::function<void(CPU::CBoardSave&)> change;
    bool written;
};

TEST(SettingsFileWrites, WrittenOnlyWhenSomethingTheFileKeepsChanged) {
    const bool python = config_test::HavePython();
    const tCase cases[] = {
        {"no file, no change", false, [](CPU::CBoardSave&) {}, false},
        {"no file, a stored value changed", false,
         [](CPU::CBoardSave& b) { b.Config().OnValueChanged(CPU::kIdVolume, 5, nullptr); }, true},
        {"a file read, nothing changed", true, [](CPU::CBoardSave&) {}, false},
        {"only the player name", true,
         [](CPU::CBoardSave& b) { b.Config().Record().SetText(CPU::kSlotPlayerName, u"Me"); },
         true},
        {"an id above 18", true,
         [](CPU::CBoardSave& b) { b.Config().OnValueChanged(CPU::kIdSeekOffset, 4, nullptr); },
         false},
        {"--joy 2:1 alone", true,
         [](CPU::CBoardSave& b) { Ombrel::ApplyJoystickOption(b, u"2:1"); }, false},
        {"a plugin's mute alone", true, [](CPU::CBoardSave& b) { b.SetSetting("mute", 1); }, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fileBefore && !python) continue;
        TTempFolder folder;
        TSettingsEnvironment environment(folder.Path().c_str(), "/nonexistent");
        const std::string file = folder.File("Ombrel/Ombrel.conf");
        std::string before;
        if (c.fileBefore) {
            std::filesystem::create_directories(folder.File("Ombrel"));
            ASSERT_TRUE(config_test::WriteWithPython(
                file, "vals([0,6,0,0,0,1,2,1,3,8860241,0,1,0,0,0,1,1,0,0])+texts(['']*50)+"
                      "keys([65+i for i in range(64)])"));
            const utimbuf old{1000000000, 1000000000};
            ASSERT_EQ(utime(file.c_str(), &old), 0);
            before = folder.Read("Ombrel/Ombrel.conf");
        }
        {
            CPU::CBoardSave board(nullptr, nullptr, false);
            EXPECT_EQ(board.LoadConfig(), c.fileBefore);
            if (c.fileBefore) {
                EXPECT_EQ(board.Config().Record().KeyMap()[0], 65u);
            }
            c.change(board);
        }
        if (!c.written) {
            if (c.fileBefore) {
                EXPECT_EQ(folder.Read("Ombrel/Ombrel.conf"), before);
                EXPECT_EQ(ModifiedTime(file), 1000000000) << "not even touched";
            } else {
                EXPECT_FALSE(std::filesystem::exists(folder.File("Ombrel")))
                    << "no file and no folder made";
            }
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(file));
        // Nothing but the file: the temporary file it was written through is gone.
        int entries = 0;
        for (auto& e : std::filesystem::directory_iterator(folder.File("Ombrel")))
            entries += e.is_regular_file();
        EXPECT_EQ(entries, 1);
    }
}

TEST(SettingsFileWrites, JoystickOptionValuesGoIntoTheFileOnlyWithAnotherChange) {
    if (!config_test::HavePython()) GTEST_SKIP() << "python3 is not installed";
    TTempFolder folder;
    TSettingsEnvironment environment(folder.Path().c_str(), "/nonexistent");
    {
        CPU::CBoardSave board(nullptr, nullptr, false);
        board.LoadConfig();
        Ombrel::ApplyJoystickOption(board, u"2:1");
        int32_t value = 0;
        EXPECT_TRUE(board.GetSetting("joy_main", &value, nullptr));
        EXPECT_EQ(value, 2);
        EXPECT_TRUE(board.GetSetting("joy_config_main", &value, nullptr));
        EXPECT_EQ(value, 1);
        EXPECT_TRUE(board.Cias().IsPortSwapped()) << "applied at once";
        board.SetSetting("mute", 1);                                // a plugin mutes for a while
        board.Config().OnValueChanged(CPU::kIdPalette, 1, nullptr); // the user changes this
    }
    auto f = config_test::ReadWithPython(folder.File("Ombrel/Ombrel.conf"));
    ASSERT_EQ(f["values"].size(), 19u);
    EXPECT_EQ(f["values"][CPU::kIdPort1], 1) << "joy_config_main";
    EXPECT_EQ(f["values"][CPU::kIdPalette], 1);
    EXPECT_EQ(f["values"][CPU::kIdVolume], 3) << "the temporary mute is not stored";

    // "--joy 1" sets only the port; the next run reads the file.
    {
        CPU::CBoardSave board(nullptr, nullptr, false);
        EXPECT_TRUE(board.LoadConfig());
        EXPECT_EQ(board.Config().Value(CPU::kIdPort1), 1);
        EXPECT_EQ(board.Config().Value(CPU::kIdPalette), 1);
        Ombrel::ApplyJoystickOption(board, u"4");
        EXPECT_EQ(board.Config().Value(CPU::kIdMainSwitch), 0);
        EXPECT_EQ(board.Config().Value(CPU::kIdPort1), 4);
    }
}

// A settings file that cannot be written loses the run's changes: the user is told, with
// the file's name, and what stands in its place stays as it was.
TEST(SettingsFileWrites, AFileThatCannotBeWrittenIsNamedOnStderr) {
    const struct {
        const char* what;
        void (*prepare)(const TTempFolder&);
        bool folderIsFile;
    } cases[] = {
        {"a file where the folder would be",
         [](const TTempFolder& f) { f.Write("Ombrel", "not a folder"); }, true},
        {"a folder where the file would be",
         [](const TTempFolder& f) {
             std::filesystem::create_directories(f.File("Ombrel/Ombrel.conf"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempFolder folder;
        TSettingsEnvironment environment(folder.Path().c_str(), "/nonexistent");
        c.prepare(folder);
        ::testing::internal::CaptureStderr();
        {
            CPU::CBoardSave board(nullptr, nullptr, false);
            board.LoadConfig();
            board.Config().OnValueChanged(CPU::kIdVolume, 5, nullptr);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("settings could not be saved"), std::string::npos) << said;
        EXPECT_NE(said.find(folder.File("Ombrel/Ombrel.conf")), std::string::npos) << said;
        if (c.folderIsFile) {
            EXPECT_EQ(folder.Read("Ombrel"), "not a folder");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(folder.File("Ombrel/Ombrel.conf")));
            EXPECT_TRUE(std::filesystem::is_empty(folder.File("Ombrel/Ombrel.conf")));
        }
    }
    // A file written as it should be says nothing.
    TTempFolder folder;
    TSettingsEnvironment environment(folder.Path().c_str(), "/nonexistent");
    ::testing::internal::CaptureStderr();
    {
        CPU::CBoardSave board(nullptr, nullptr, false);
        board.Config().OnValueChanged(CPU::kIdVolume, 5, nullptr);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(std::filesystem::exists(folder.File("Ombrel/Ombrel.conf")));
}

// A settings file that is there but cannot be read (a folder or a FIFO in its place) is
// named on stderr and the defaults stay; no file at all is the first run and says nothing.
TEST(SettingsFile, AFileThatCannotBeReadIsNamedAndTheDefaultsStay) {
    const struct {
        const char* what;
        int (*make)(const std::string& path);
        bool said;
    } cases[] = {
        {"no file", [](const std::string&) { return 0; }, false},
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0755); }, true},
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempFolder folder;
        TSettingsEnvironment environment(folder.Path().c_str(), "/nonexistent");
        std::filesystem::create_directories(folder.File("Ombrel"));
        ASSERT_EQ(c.make(folder.File("Ombrel/Ombrel.conf")), 0);
        ::testing::internal::CaptureStderr();
        {
            CPU::CBoardSave board(nullptr, nullptr, false);
            EXPECT_FALSE(board.LoadConfig());
            EXPECT_EQ(board.Config().Value(CPU::kIdVolume), 3) << "the default";
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find(folder.File("Ombrel/Ombrel.conf")) != std::string::npos, c.said)
            << said;
    }
}

} // namespace
