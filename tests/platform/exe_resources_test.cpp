// The resource trailer of executables: written, replaced and kept, read back with and
// without the program's bytes, and refused where it does not fit the file.

#include "platform/exe_resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/util/temp_folder.h"

namespace {

using platform::tExeResource;

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

class ExeResources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Ok());
        exe = dir.File16("program");
        dir.Write("program", program);
        chmod(dir.File("program").c_str(), 0755);
    }
    bool Write(const char* type, uint32_t id, const std::string& data) {
        return platform::WriteExeResource(exe.c_str(), type, id, data.data(), data.size());
    }
    std::vector<tExeResource> Read() {
        std::vector<tExeResource> resources;
        EXPECT_TRUE(platform::ReadExeResources(exe.c_str(), &resources));
        return resources;
    }

    TTempFolder dir;
    std::u16string exe;
    const std::string program = std::string("\x7F"
                                            "ELF",
                                            4) +
                                std::string(1000, 'p');
};

TEST_F(ExeResources, ResourcesAreAddedReplacedAndKeptBehindTheProgram) {
    EXPECT_TRUE(Read().empty());
    ASSERT_TRUE(Write("GAMELIST", 144, "first list"));
    ASSERT_TRUE(Write("CRT", 143, "cartridge"));
    ASSERT_TRUE(Write("gamelist", 144, "second")); // the type in any case is the same
    const std::vector<tExeResource> resources = Read();
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].type, "gamelist");
    EXPECT_EQ(resources[0].id, 144u);
    EXPECT_EQ(resources[0].data, Bytes("second"));
    EXPECT_EQ(resources[1].type, "CRT");
    EXPECT_EQ(resources[1].data, Bytes("cartridge"));

    std::vector<uint8_t> body;
    std::vector<tExeResource> again;
    ASSERT_TRUE(platform::ReadExeFile(exe.c_str(), &body, &again));
    EXPECT_EQ(body, Bytes(program));
    EXPECT_EQ(again.size(), 2u);
    // The program stays runnable.
    struct stat st {};
    ASSERT_EQ(stat(dir.File("program").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(ExeResources, AFooterThatDoesNotFitTheFileIsNoTrailer) {
    ASSERT_TRUE(Write("CRT", 143, "abc"));
    std::string bytes = dir.Read("program");
    const struct {
        const char* what;
        size_t at; // from the end
        char value;
    } damage[] = {
        {"magic", 1, 'x'},
        {"count", 9, 7},
        {"directory offset", 13, 0x40},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.what);
        std::string broken = bytes;
        broken[broken.size() - d.at] = d.value;
        dir.Write("program", broken);
        std::vector<uint8_t> body;
        std::vector<tExeResource> resources;
        ASSERT_TRUE(platform::ReadExeFile(exe.c_str(), &body, &resources));
        EXPECT_TRUE(resources.empty());
        EXPECT_EQ(body.size(), broken.size()); // all of it is program
    }
    dir.Write("program", "tiny");
    EXPECT_TRUE(Read().empty());
}

TEST_F(ExeResources, AFailedWriteLeavesTheFileAsItWas) {
    ASSERT_TRUE(Write("CRT", 143, "abc"));
    const std::string before = dir.Read("program");
    EXPECT_FALSE(Write("A TYPE LONGER THAN SIXTEEN", 1, "x"));
    const std::u16string missing = dir.File16("none");
    EXPECT_FALSE(platform::WriteExeResource(missing.c_str(), "CRT", 143, "x", 1));
    chmod(dir.Path().c_str(), 0555); // the replacement cannot be made beside it
    const bool wrote = Write("GAMELIST", 144, "list");
    chmod(dir.Path().c_str(), 0755);
    if (geteuid() != 0) {
        EXPECT_FALSE(wrote);
    }
    if (!wrote) {
        EXPECT_EQ(dir.Read("program"), before);
    }
}

TEST_F(ExeResources, ACopyKeepsTheModeAndTheTrailer) {
    ASSERT_TRUE(Write("CRT", 143, "abc"));
    const std::u16string copy = dir.File16("copy");
    ASSERT_TRUE(platform::CopyExecutable(exe.c_str(), copy.c_str()));
    EXPECT_EQ(dir.Read("copy"), dir.Read("program"));
    struct stat st {};
    ASSERT_EQ(stat(dir.File("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(platform::CopyExecutable(dir.File16("none").c_str(), copy.c_str()));
    // The test program itself is found through /proc.
    EXPECT_FALSE(platform::OwnExecutablePath().empty());
}

} // namespace
