#include "frontend/app/board_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/loop/debug_cartridge.h"
#include "frontend/loop/quit_queue.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "tests/util/temp_folder.h"

namespace {

bool HaveRoms() {
    return platform::HasBuiltinRom(platform::kRomKernal) &&
           platform::HasBuiltinRom(platform::kRomBasic) &&
           platform::HasBuiltinRom(platform::kRomCharacters);
}

std::u16string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return std::u16string(path.begin(), path.end());
}

TEST(PowerOn, FastStartupOnlyForThePlainFrontEndMachine) {
    if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    struct {
        const char* name;
        bool frontEnd;
        bool setting;
        bool kernalFile;
        bool cartridge;
        bool fast;
    } cases[] = {
        {"front end, setting on", true, true, false, false, true},
        {"setting off (the default)", true, false, false, false, false},
        {"not the front end", false, true, false, false, false},
        {"KERNAL from a file", true, true, true, false, false},
        {"with a cartridge", true, true, false, true, false},
    };
    // A KERNAL file: the built-in image's bytes are as good as any.
    platform::tResource kernal;
    ASSERT_TRUE(platform::FindResource("rom", platform::kRomKernal, &kernal));
    const std::u16string kernalPath = TempFile(
        "power_on_kernal.bin", std::vector<uint8_t>(kernal.data, kernal.data + kernal.size));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CPU::CBoardScreen> board =
            c.frontEnd ? std::make_unique<CPU::CBoardSave>(nullptr, nullptr, false)
                       : std::make_unique<CPU::CBoardScreen>(nullptr, nullptr, false);
        board->Config().Record().SetValue(CPU::kIdFastStartup, c.setting ? 1 : 0);
        if (c.kernalFile) board->Config().Record().SetText(CPU::kSlotKernal, kernalPath);
        std::unique_ptr<CPU::CSMem> cartridge = Ombrel::MakeDebugCartridge();
        board->PowerOn(true, c.cartridge ? cartridge.get() : nullptr);
        EXPECT_EQ(board->FastBoot(), c.fast);
        EXPECT_EQ(board->KernalBuiltIn(), !c.kernalFile);
        board->Run(20);
        // The first slice is the whole boot burst, or one ordinary 20 ms slice.
        const uint32_t ran = board->Processor().SliceCycles();
        if (c.fast) {
            EXPECT_GE(ran, 2370520u);
            EXPECT_LT(ran, 2370520u + 100);
        } else {
            EXPECT_GE(ran, 19700u);
            EXPECT_LT(ran, 19700u + 100);
        }
        EXPECT_FALSE(board->FastBoot()) << "the flag lasts one slice";
    }
}

TEST(PowerOn, DebugCartridgeExitRegisterPostsTheQuitRequest) {
    if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    int32_t code = 0;
    while (Ombrel::ProcessQuitQueue().Take(&code)) {
    }
    CPU::CBoardSave board(nullptr, nullptr, false);
    std::unique_ptr<CPU::CSMem> cartridge = Ombrel::MakeDebugCartridge();
    board.PowerOn(true, cartridge.get());
    ASSERT_NE(board.Memory().Cartridge(), nullptr);
    EXPECT_EQ(board.Memory().Cartridge()->Type(), 4099u);
    EXPECT_FALSE(Ombrel::ProcessQuitQueue().Pending());
    board.Memory().WriteByte(0xD7FF, 7);
    ASSERT_TRUE(Ombrel::ProcessQuitQueue().Take(&code));
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(board.Processor().IsHalted());
}

// A configured ROM file replaces the built-in image only when it is an image of that ROM:
// one that cannot be read, and a file of any other size, leave the built-in image and say
// so, naming the file.
TEST(PowerOn, OnlyAnImageOfTheRomsSizeReplacesTheBuiltInOne) {
    if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    platform::tResource basic;
    ASSERT_TRUE(platform::FindResource("rom", platform::kRomBasic, &basic));
    // BASIC is 8 KB at $A000-$BFFF.
    const struct {
        const char* what;
        std::string path;
        bool replaces;
    } cases[] = {
        {"missing", "/nonexistent/basic.bin", false},
        {"a folder", folder.Path(), false},
        {"empty", folder.Write("empty.bin", ""), false},
        {"a text file", folder.Write("passwd", "root:x:0:0:root:/root:/bin/bash\n"), false},
        {"a byte short", folder.Write("short.bin", std::string(8191, '\x5A')), false},
        {"a byte long", folder.Write("long.bin", std::string(8193, '\x5A')), false},
        {"an 8 KB image", folder.Write("basic.bin", std::string(8192, '\x5A')), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPU::CBoardSave board(nullptr, nullptr, false);
        board.Config().Record().SetText(CPU::kSlotBasic, platform::FromUtf8(c.path.c_str()));
        ::testing::internal::CaptureStderr();
        board.PowerOn(true, nullptr);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(board.Memory().Peek(0xA000), c.replaces ? 0x5A : basic.data[0]);
        EXPECT_EQ(board.Memory().Peek(0xBFFF), c.replaces ? 0x5A : basic.data[0x1FFF]);
        if (c.replaces) {
            EXPECT_EQ(said, "");
            EXPECT_STREQ(board.StatusText(), "");
        } else {
            EXPECT_NE(said.find("BASIC"), std::string::npos) << said;
            EXPECT_NE(said.find(c.path), std::string::npos) << said;
            EXPECT_STREQ(board.StatusText(), "Error Loading File");
        }
        EXPECT_TRUE(board.KernalBuiltIn());
    }
    // A KERNAL file of the character ROM's size is no KERNAL: the machine starts with the
    // built-in one, which fast start-up may then boot.
    platform::tResource kernal;
    ASSERT_TRUE(platform::FindResource("rom", platform::kRomKernal, &kernal));
    CPU::CBoardSave board(nullptr, nullptr, false);
    board.Config().Record().SetText(
        CPU::kSlotKernal,
        platform::FromUtf8(folder.Write("4k.bin", std::string(4096, 'K')).c_str()));
    ::testing::internal::CaptureStderr();
    board.PowerOn(true, nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("KERNAL"), std::string::npos);
    EXPECT_TRUE(board.KernalBuiltIn());
    EXPECT_EQ(board.Memory().Peek(0xFFFC), kernal.data[0x1FFC]);
}

} // namespace
