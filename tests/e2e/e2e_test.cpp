// The emulator binary run as a process: exit codes, the exit screenshot and the boot
// screen. Test programs are bytes written here; pictures are read back with libpng.

#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the emulator with the arguments; its exit code, or -1 when it did not exit.
int RunOmbrel(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = OMBREL_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "ombrel_e2e_" + std::to_string(getpid()) + "_" + name;
}

// A program at $0801: the BASIC line 10 SYS2061, then the machine code at $080D.
std::string WriteProgram(const std::string& name, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> bytes = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E,
                                  '2',  '0',  '6',  '1',  0x00, 0x00, 0x00};
    bytes.insert(bytes.end(), code.begin(), code.end());
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct tImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB, top row first
    uint32_t At(uint32_t x, uint32_t y) const { return rgb[y * width + x]; }
};

bool ReadPng(const std::string& path, tImage* out) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    out->width = image.width;
    out->height = image.height;
    out->rgb.resize(size_t{image.width} * image.height);
    for (size_t i = 0; i < out->rgb.size(); ++i)
        out->rgb[i] = (uint32_t{pixels[i * 3]} << 16) | (uint32_t{pixels[i * 3 + 1]} << 8) |
                      pixels[i * 3 + 2];
    return true;
}

// LDA #7; STA $D7FF; JMP *
const std::vector<uint8_t> kExitSeven = {0xA9, 0x07, 0x8D, 0xFF, 0xD7, 0x4C, 0x12, 0x08};
// JMP *
const std::vector<uint8_t> kEndless = {0x4C, 0x0D, 0x08};

TEST(Ombrel, DebugCartridgeExitRegisterIsTheExitCodeUnderBothLoops) {
    const std::string program = WriteProgram("exit7.prg", kExitSeven);
    EXPECT_EQ(
        RunOmbrel({"--no-output", "-warp", "-debugcart", "-limitcycles", "20000000", program}), 7);
    // The real-time loop: the program ends about 3.2 s into the run.
    EXPECT_EQ(RunOmbrel({"--no-output", "-debugcart", program}), 7);
    std::remove(program.c_str());
}

TEST(Ombrel, CycleLimitEndsAnEndlessProgramWithOne) {
    const std::string program = WriteProgram("endless.prg", kEndless);
    EXPECT_EQ(RunOmbrel({"--no-output", "-warp", "-debugcart", "-limitcycles", "1000000", program}),
              1);
    std::remove(program.c_str());
}

TEST(Ombrel, HelpEndsAtOnceWithZero) {
    EXPECT_EQ(RunOmbrel({"-h"}), 0);
}

TEST(Ombrel, ExitScreenshotShowsTheBasicScreenAfterBoot) {
    const std::string png = TempPath("boot.png");
    std::remove(png.c_str());
    ASSERT_EQ(
        RunOmbrel({"--no-output", "-warp", "-limitcycles", "3000000", "-exitscreenshot", png}), 1);
    tImage image;
    ASSERT_TRUE(ReadPng(png, &image)) << "an independent decoder reads the file";
    EXPECT_EQ(image.width, 384u);
    EXPECT_EQ(image.height, 272u);
    // Border light blue around a blue screen: the same colour at all four corners, another
    // in the middle, and a third (the text) inside the screen.
    const uint32_t border = image.At(2, 2);
    EXPECT_EQ(image.At(image.width - 3, 2), border);
    EXPECT_EQ(image.At(2, image.height - 3), border);
    EXPECT_EQ(image.At(image.width - 3, image.height - 3), border);
    const uint32_t background = image.At(image.width / 2, image.height - 80);
    EXPECT_NE(background, border);
    // The banner and READY. are drawn in the border's colour on the background.
    size_t text = 0;
    for (uint32_t y = image.height / 4; y < image.height / 2; ++y)
        for (uint32_t x = image.width / 5; x < image.width * 4 / 5; ++x)
            if (image.At(x, y) == border) ++text;
    EXPECT_GT(text, 500u) << "text pixels in the upper screen";
    // Blue is bluer than it is red.
    EXPECT_GT(background & 0xFF, background >> 16);
    std::remove(png.c_str());
}

} // namespace
