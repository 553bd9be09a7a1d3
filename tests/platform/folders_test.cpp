// The documents folder as xdg-user-dirs describes it, and the home it falls back to.

#include "platform/folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/path.h"
#include "tests/util/environment.h"
#include "tests/util/temp_folder.h"

namespace {

using TScopedVariable = TEnvironment;

std::string Documents() {
    return platform::ToUtf8(platform::DocumentsFolder().c_str());
}

TEST(Folders, DocumentsFolderFromUserDirsElseHome) {
    TTempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    const std::string home = tmp.File("home");
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(home + "/My \"Docs\"");
    std::filesystem::create_directories(tmp.File("elsewhere"));
    TScopedVariable homeVariable("HOME", home.c_str());
    TScopedVariable config("XDG_CONFIG_HOME", tmp.File("config").c_str());
    struct tCase {
        const char* what;
        std::string file; // the contents of user-dirs.dirs; "-" for no file
        std::string want;
    };
    const tCase cases[] = {
        {"no file", "-", home},
        {"as xdg-user-dirs writes it",
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n",
         home + "/Documents"},
        {"absolute path", "XDG_DOCUMENTS_DIR=\"" + tmp.File("elsewhere") + "/\"\n",
         tmp.File("elsewhere")},
        {"escaped quotes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home + "/My \"Docs\""},
        {"folder missing", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", home},
        {"relative path", "XDG_DOCUMENTS_DIR=\"Documents\"\n", home},
        {"the home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
        {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Documents\n", home},
        {"commented out", "#XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", home},
        {"$HOMEWORK is no $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", home},
        {"the last line counts",
         "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n",
         home + "/Documents"},
    };
    for (const tCase& c : cases) {
        std::filesystem::remove_all(tmp.File("config"));
        if (c.file != "-") tmp.Write("config/user-dirs.dirs", c.file);
        EXPECT_EQ(Documents(), c.want) << c.what;
    }
}

TEST(Folders, UserDirsUnderTheHomeWithoutXdgConfigHome) {
    TTempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    std::filesystem::create_directories(tmp.File("Dokumente"));
    tmp.Write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    TScopedVariable home("HOME", (tmp.Path() + "/").c_str());
    TScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(platform::HomeFolder(), tmp.Path()) << "no trailing slash";
    EXPECT_EQ(Documents(), tmp.File("Dokumente"));
}

TEST(Folders, AFolderTheUserCannotWriteIntoFallsBackToTheHome) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into every folder";
    TTempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    std::filesystem::create_directories(tmp.File("Locked"));
    ::chmod(tmp.File("Locked").c_str(), 0555);
    tmp.Write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Locked\"\n");
    TScopedVariable home("HOME", tmp.Path());
    TScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(Documents(), tmp.Path());
    ::chmod(tmp.File("Locked").c_str(), 0755);
}

} // namespace
