// The plugin the settings file names, as a user meets it: the built emulator runs with a
// settings folder of its own. The C sample plugin says on stdout, when it is unloaded,
// what it saw.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/frontend/app/front_rig.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/frontend/plugins/plugin_rig.h"
#include "tests/util/temp_folder.h"

namespace CPU::plugin_test {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PluginSettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!config_test::HavePython()) GTEST_SKIP() << "python3 is not installed";
        if (!front_test::HaveRoms()) GTEST_SKIP() << "the build has no ROM images";
        ASSERT_TRUE(folder_.Ok());
        std::filesystem::create_directories(folder_.File("home/Ombrel"));
    }
    // A version 1 file whose text slot 4 names the plugin.
    void WriteSettings(const std::string& plugin) {
        ASSERT_TRUE(config_test::WriteWithPython(
            Settings(), "vals([0,6,0,0,0,1,1,1,3,8860241,0,1,0,0,0,1,1,0,0])+texts(['','','',''"
                        ",'" +
                            plugin + "'])"));
    }
    std::string Settings() const { return folder_.File("home/Ombrel/Ombrel.conf"); }
    // Long enough for the machine to reach READY.
    config_test::tRun Run(const std::vector<std::string>& more) {
        std::vector<std::string> arguments = {OMBREL_PROGRAM, "--no-output", "-warp",
                                              "-limitcycles", "4000000"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return config_test::RunCaptured(arguments, {"XDG_CONFIG_HOME=" + folder_.File("home")});
    }

    TTempFolder folder_;
};

// How often the C sample reported: each loaded copy of it once.
size_t Reports(const std::string& output) {
    const std::string says = "c_sample: cycles counted, row \"READY.\"";
    size_t count = 0;
    for (size_t at = output.find(says); at != std::string::npos; at = output.find(says, at + 1))
        ++count;
    return count;
}

TEST_F(PluginSettings, TheNamedPluginLoadsUnlessTheCommandLineNamesOthers) {
    const std::string sample = PluginPath("c_sample");
    // A copy is a plugin of its own: both report when both are loaded.
    const std::string copy = folder_.File("copy.so");
    std::filesystem::copy_file(sample, copy);
    const std::string broken = folder_.File("broken.so");
    std::ofstream(broken) << "no shared object\n";
    const struct {
        const char* name;
        std::string configured;
        std::vector<std::string> commandLine;
        int exitCode;
        size_t reports;
    } cases[] = {
        {"the configured plugin", sample, {}, 1, 1},
        {"the command line's instead", sample, {"--plugin", copy}, 1, 1},
        {"both from the command line", "", {"--plugin", copy, "--plugin", sample}, 1, 2},
        {"no plugin", "", {}, 1, 0},
        // A run without a window cannot show the failure on its status line: it ends.
        {"a configured file that is none", broken, {}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.configured);
        const std::string before = ReadFile(Settings());
        const config_test::tRun run = Run(c.commandLine);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(Reports(run.output), c.reports) << run.output;
        // Nothing the user configured is lost, the failure included.
        EXPECT_EQ(ReadFile(Settings()), before);
    }
}

} // namespace
} // namespace CPU::plugin_test
