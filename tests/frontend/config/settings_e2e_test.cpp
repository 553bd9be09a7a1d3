// The settings file as a user meets it: the built emulator runs with a settings folder of
// its own, and what the file says shows on the exit screenshot.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "base/png.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/util/temp_folder.h"

namespace {

const std::string kRoms = std::string(OMBREL_SHARED_DIR) + "/roms/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The exit screenshot as palette indexes, top row first.
struct tScreen {
    int width = 0, height = 0;
    std::vector<uint8_t> index;
    uint8_t At(int x, int y) const { return index[size_t(y) * size_t(width) + size_t(x)]; }
};

bool ReadScreenshot(const std::string& path, tScreen* out) {
    const std::string bytes = ReadFile(path);
    TBuffer png;
    png.Assign(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    TBuffer rows;
    if (!LoadPng(png, out->width, out->height, rows)) return false;
    out->index.clear();
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x)
            out->index.push_back(rows.ConstData()[size_t(y) * size_t(out->width + 1) + 1 + x]);
    return true;
}

// Whether text row `row` shows the text from `column` on, drawn with the character ROM's
// upper-case glyphs in the screen's text colour on its background.
bool ShowsText(const tScreen& s, const std::vector<uint8_t>& glyphs, int row, int column,
               const std::string& text) {
    // The text area: where the middle row meets the background colour first.
    const uint8_t background = s.At(s.width / 2, s.height / 2);
    int left = 0, top = 0;
    while (left < s.width && s.At(left, s.height / 2) != background)
        ++left;
    while (top < s.height && s.At(s.width / 2, top) != background)
        ++top;
    if (left + 320 > s.width || top + 200 > s.height) return false;
    const uint8_t border = s.At(1, 1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int code = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : c; // screen codes
        for (int line = 0; line < 8; ++line) {
            const uint8_t bits = glyphs[size_t(code) * 8 + size_t(line)];
            for (int bit = 0; bit < 8; ++bit) {
                const int x = left + (column + int(i)) * 8 + bit, y = top + row * 8 + line;
                const bool set = (bits & (0x80 >> bit)) != 0;
                if (s.At(x, y) != (set ? border : background)) return false;
            }
        }
    }
    return true;
}

class SettingsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!config_test::HavePython()) GTEST_SKIP() << "python3 is not installed";
        kernal_ = ReadFile(kRoms + "kernal-901227-03.bin");
        const std::string chargen = ReadFile(kRoms + "chargen-901225-01.bin");
        if (kernal_.size() != 8192 || chargen.size() != 4096)
            GTEST_SKIP() << "no KERNAL or character ROM in " << kRoms;
        glyphs_.assign(chargen.begin(), chargen.end());
        ASSERT_TRUE(folder_.Ok());
    }
    // A version 1 file (values and texts; the key map stays the built-in one).
    void WriteSettings(int fastStartup, const std::string& kernalPath, int ramExtension = 0) {
        ASSERT_TRUE(config_test::WriteWithPython(
            folder_.File("home/Ombrel/Ombrel.conf"),
            "vals([0,6,0,0,0,1,1,1,3,8860241,0,1,0," + std::to_string(fastStartup) + ",0,1,1," +
                std::to_string(ramExtension) + ",0])+texts(['" + kernalPath + "'])"));
    }
    // A program at $0801: 10 SYS2061, then the machine code.
    std::string WriteProgram(const std::string& name, const std::vector<uint8_t>& code) {
        std::string program = {1, 8, 11, 8, 10, 0, char(0x9E), '2', '0', '6', '1', 0, 0, 0};
        program.append(code.begin(), code.end());
        return folder_.Write(name, program);
    }
    config_test::tRun Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), OMBREL_PROGRAM);
        return config_test::RunCaptured(arguments, {"XDG_CONFIG_HOME=" + folder_.File("home")});
    }

    TTempFolder folder_;
    std::string kernal_;
    std::vector<uint8_t> glyphs_;
};

TEST_F(SettingsEndToEnd, AKernalFileNamedInTheSettingsBootsAndTheFileStaysUntouched) {
    // The same KERNAL with its banner changed.
    std::string kernal = kernal_;
    const size_t at = kernal.find("COMMODORE 64");
    ASSERT_NE(at, std::string::npos);
    kernal.replace(at, 12, "OMBREL TEST!");
    const std::string kernalPath = folder_.Write("kernal-banner.bin", kernal);
    std::filesystem::create_directories(folder_.File("home/Ombrel"));
    WriteSettings(0, kernalPath);
    const std::string settings = folder_.File("home/Ombrel/Ombrel.conf");
    const std::string before = ReadFile(settings);
    struct stat st0;
    ASSERT_EQ(stat(settings.c_str(), &st0), 0);

    const std::string png = folder_.File("banner.png");
    EXPECT_EQ(Run({"--no-output", "-warp", "-limitcycles", "1", "-exitscreenshot", png}).exitCode,
              1);
    tScreen screen;
    ASSERT_TRUE(ReadScreenshot(png, &screen));
    EXPECT_TRUE(ShowsText(screen, glyphs_, 1, 9, "OMBREL TEST!"));
    EXPECT_FALSE(ShowsText(screen, glyphs_, 1, 9, "COMMODORE 64"));
    EXPECT_TRUE(ShowsText(screen, glyphs_, 5, 0, "READY."));

    struct stat st1;
    ASSERT_EQ(stat(settings.c_str(), &st1), 0);
    EXPECT_EQ(ReadFile(settings), before);
    EXPECT_EQ(st1.st_mtim.tv_sec, st0.st_mtim.tv_sec);
    EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec);
    EXPECT_EQ(st1.st_ino, st0.st_ino) << "not replaced either";
}

TEST_F(SettingsEndToEnd, FastStartupRunsTheBootInTheFirstSliceOnlyWithTheBuiltInKernal) {
    // 10 SYS2061: wait 60 jiffies, then a red border. The autostart types RUN about three
    // million cycles into the run, so the border turns red some four million cycles in.
    const std::string programPath =
        WriteProgram("wait.prg", {0xA5, 0xA2, 0x18, 0x69, 0x3C, 0x85, 0xFB, 0xA5, 0xA2, 0xC5, 0xFB,
                                  0xD0, 0xFA, 0xA9, 0x02, 0x8D, 0x20, 0xD0, 0x4C, 0x1F, 0x08});
    const std::string kernalCopy = folder_.Write("kernal-copy.bin", kernal_);
    std::filesystem::create_directories(folder_.File("home/Ombrel"));
    // The smallest limit ends the run after 150 passes: some three million cycles, or
    // over five million when the first slice boots the machine at once.
    const struct {
        const char* name;
        int fastStartup;
        bool kernalFile;
        bool fast;
    } cases[] = {
        {"fast start-up on", 1, false, true},
        {"fast start-up off", 0, false, false},
        {"on, but a KERNAL file", 1, true, false},
    };
    uint8_t plainBorder = 0xFF;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.fastStartup, c.kernalFile ? kernalCopy : "");
        const std::string png = folder_.File("fast.png");
        EXPECT_EQ(
            Run({"--no-output", "-warp", "-limitcycles", "1", "-exitscreenshot", png, programPath})
                .exitCode,
            1);
        tScreen screen;
        ASSERT_TRUE(ReadScreenshot(png, &screen));
        const uint8_t border = screen.At(1, 1);
        if (!c.fast) {
            EXPECT_TRUE(plainBorder == 0xFF || border == plainBorder);
            plainBorder = border;
        }
        EXPECT_EQ(border == 2, c.fast) << "border index " << int(border);
    }
}

TEST_F(SettingsEndToEnd, RamExtensionInTheFileGivesAStartedProgramTheReuRegisters) {
    // The REU's C64 address register ($DF02) keeps what is written: $55 and $AA read back
    // give a green border (5), anything else a red one (2).
    const std::string programPath =
        WriteProgram("reu.prg", {0xA9, 0x55, 0x8D, 0x02, 0xDF, 0xCD, 0x02, 0xDF, 0xD0, 0x0E, 0xA9,
                                 0xAA, 0x8D, 0x02, 0xDF, 0xCD, 0x02, 0xDF, 0xD0, 0x04, 0xA9, 0x05,
                                 0xD0, 0x02, 0xA9, 0x02, 0x8D, 0x20, 0xD0, 0x4C, 0x2A, 0x08});
    std::filesystem::create_directories(folder_.File("home/Ombrel"));
    for (int ram : {1, 0, 2, 3}) {
        SCOPED_TRACE(ram);
        WriteSettings(0, "", ram);
        const std::string png = folder_.File("reu.png");
        EXPECT_EQ(Run({"--no-output", "-warp", "-limitcycles", "3000000", "-exitscreenshot", png,
                       programPath})
                      .exitCode,
                  1);
        tScreen screen;
        ASSERT_TRUE(ReadScreenshot(png, &screen));
        // GeoRAM (3) has no such register: its page window at $DE00 is all there is.
        EXPECT_EQ(int(screen.At(1, 1)), ram == 1 || ram == 2 ? 5 : 2);
    }
}

} // namespace
