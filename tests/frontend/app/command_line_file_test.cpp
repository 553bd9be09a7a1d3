#include "frontend/app/board_screen.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/loop/quit_queue.h"

namespace {

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "ombrel_cmdfile_" + std::to_string(getpid()) + "_" + name;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = TempPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

void DrainQuitQueue() {
    int32_t code = 0;
    while (Ombrel::ProcessQuitQueue().Take(&code)) {
    }
}

TEST(CommandLineFile, AFileThatCannotBeLoadedFailsOnStderrWithItsNameAndWhy) {
    const std::string folder = TempPath("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        const char* what;
        std::string path;
        const char* reason; // null: it loads
    } cases[] = {
        {"missing", TempPath("missing.prg"), "no such file or directory"},
        {"a folder", folder, "a folder"},
        {"an unknown kind", WriteFile("notes.txt", {1, 2, 3}), "not a kind of file Ombrel opens"},
        {"a name too short for a kind", WriteFile("a.p", {1, 8, 0}),
         "not a kind of file Ombrel opens"},
        {"too short", WriteFile("one.prg", {1}), "too short for a program's load address"},
        {"a program", WriteFile("good.prg", {0x01, 0x08, 0x00, 0x00}), nullptr},
    };
    for (const auto& c : cases) {
        for (const bool autostart : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (autostart ? ", started" : ", mounted"));
            CPU::CBoardSave board(nullptr, nullptr, false);
            board.PowerOn(true, nullptr);
            testing::internal::CaptureStderr();
            const bool loaded = board.LoadCommandLineFile(Wide(c.path), 0, autostart);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(loaded, c.reason == nullptr);
            EXPECT_EQ(board.LoadFailures(), c.reason ? 1u : 0u);
            if (c.reason) {
                EXPECT_EQ(said, "Ombrel: Error Loading File: " + c.path + " (" + c.reason + ")\n");
                EXPECT_STREQ(board.StatusText(), "Error Loading File");
            } else {
                EXPECT_EQ(said, "");
            }
        }
    }
    for (const auto& c : cases)
        std::remove(c.path.c_str());
    rmdir(folder.c_str());
}

TEST(CommandLineFile, AnUnknownKindDroppedOnTheWindowStillDoesNothing) {
    const std::string path = WriteFile("dropped.txt", {1, 2, 3});
    CPU::CBoardSave board(nullptr, nullptr, false);
    board.PowerOn(true, nullptr);
    CPU::CSFile file(Wide(path).c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(board.LoadFile(&file, 0, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(board.LoadFailures(), 0u);
    std::remove(path.c_str());
}

TEST(CommandLineFile, OnlyARunAskingForItEndsWithTheExitCode) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit);
        DrainQuitQueue();
        CPU::CBoardSave board(nullptr, nullptr, false);
        board.SetQuitOnLoadFailure(quit, 2);
        board.PowerOn(true, nullptr);
        testing::internal::CaptureStderr();
        board.LoadCommandLineFile(Wide(TempPath("none.prg")), 0, true);
        board.LoadCommandLineFile(Wide(TempPath("none.d64")), 0, false);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(board.LoadFailures(), 2u);
        int32_t code = -1;
        EXPECT_EQ(Ombrel::ProcessQuitQueue().Take(&code), quit);
        if (quit) {
            EXPECT_EQ(code, 2);
        }
        EXPECT_FALSE(Ombrel::ProcessQuitQueue().Pending()) << "one request for the run";
    }
}

TEST(CommandLineFile, RomsCompleteNeedsAllThreeImages) {
    CPU::CBoardSave board(nullptr, nullptr, false);
    testing::internal::CaptureStderr();
    board.PowerOn(true, nullptr);
    testing::internal::GetCapturedStderr();
    if (!board.RomsComplete()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    board.Memory().FreeBank(CPU::kBankCharacters);
    EXPECT_FALSE(board.RomsComplete());
}

} // namespace
