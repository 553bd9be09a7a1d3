// The emulator binary run as a process: exit codes, the exit screenshot and the boot
// screen. Test programs are bytes written here; pictures are read back with libpng.

#include <gtest/gtest.h>

#include <csignal>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the emulator with the arguments; its exit code, or -1 when it did not exit. With
// a signal, that signal is sent after the given delay.
int RunOmbrel(const std::vector<std::string>& arguments, int signal = 0, unsigned delayMs = 0) {
    std::vector<char*> argv;
    std::string program = OMBREL_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // An AddressSanitizer report must not pass for the exit code 1 of the cycle limit.
    setenv("ASAN_OPTIONS", "exitcode=86", 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    if (signal != 0) {
        usleep(delayMs * 1000);
        kill(pid, signal);
    }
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
    // The real-time loop: the program ends about 3.2 s into the run. It saves no
    // screenshot: only the warp loop does.
    const std::string png = TempPath("realtime.png");
    std::remove(png.c_str());
    EXPECT_EQ(RunOmbrel({"--no-output", "-debugcart", "-exitscreenshot", png, program}), 7);
    EXPECT_EQ(std::fopen(png.c_str(), "rb"), nullptr);
    std::remove(program.c_str());
}

TEST(Ombrel, CycleLimitEndsAnEndlessProgramWithOne) {
    const std::string program = WriteProgram("endless.prg", kEndless);
    EXPECT_EQ(RunOmbrel({"--no-output", "-warp", "-debugcart", "-limitcycles", "1000000", program}),
              1);
    std::remove(program.c_str());
}

TEST(Ombrel, AsmPrgAssemblesASourceFileIntoAPrgFile) {
    const std::string source = TempPath("prog.asm");
    const std::string output = TempPath("prog.prg");
    std::ofstream(source) << "*=$1000\n lda #$07\n sta $d7ff\n rts\n";
    ASSERT_EQ(RunOmbrel({"--asm_prg", source, output}), 0);
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x10, 0xA9, 0x07, 0x8D, 0xFF, 0xD7, 0x60}));
    std::remove(output.c_str());

    // A source with an error saves nothing and fails; "--asm" alone checks and says so.
    std::ofstream(source) << " lda ($10),x\n";
    EXPECT_EQ(RunOmbrel({"--asm_prg", source, output}), 1);
    EXPECT_FALSE(std::ifstream(output).good());
    EXPECT_EQ(RunOmbrel({"--asm", source}), 1);
    std::remove(source.c_str());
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
    // A light blue border round a blue screen: one colour at all four corners, another in
    // the middle.
    const uint32_t border = image.At(2, 2);
    EXPECT_EQ(image.At(image.width - 3, 2), border);
    EXPECT_EQ(image.At(2, image.height - 3), border);
    EXPECT_EQ(image.At(image.width - 3, image.height - 3), border);
    const uint32_t background = image.At(image.width / 2, image.height / 2);
    EXPECT_NE(background, border);
    // Blue is bluer than it is red.
    EXPECT_GT(background & 0xFF, background >> 16);
    // The text screen: the 320 x 200 area of the background colour.
    uint32_t left = 0, top = 0;
    while (left < image.width && image.At(left, image.height / 2) != background)
        ++left;
    while (top < image.height && image.At(image.width / 2, top) != background)
        ++top;
    ASSERT_LT(left + 320, image.width);
    ASSERT_LT(top + 200, image.height);
    EXPECT_EQ(image.At(left + 319, top + 199), background);
    EXPECT_NE(image.At(left + 320, top + 100), background);
    // Row 5 reads READY., drawn in the border's colour with the character ROM's glyphs.
    const std::string chargen = std::string(OMBREL_SHARED_DIR) + "/roms/chargen-901225-01.bin";
    std::ifstream rom(chargen, std::ios::binary);
    if (!rom) GTEST_SKIP() << "no character ROM at " << chargen;
    std::vector<uint8_t> glyphs(4096);
    rom.read(reinterpret_cast<char*>(glyphs.data()), 4096);
    const uint8_t ready[] = {18, 5, 1, 4, 25, 46}; // screen codes of READY.
    for (uint32_t column = 0; column < 6; ++column) {
        for (uint32_t line = 0; line < 8; ++line) {
            const uint8_t bits = glyphs[ready[column] * 8 + line];
            for (uint32_t bit = 0; bit < 8; ++bit) {
                const uint32_t x = left + column * 8 + bit;
                const uint32_t y = top + 5 * 8 + line;
                const bool set = (bits & (0x80 >> bit)) != 0;
                EXPECT_EQ(image.At(x, y), set ? border : background)
                    << "column " << column << " line " << line << " bit " << bit;
            }
        }
    }
    std::remove(png.c_str());
}

TEST(Ombrel, MountCrtStartsTheMachineWithTheCartridge) {
    // A 16 KB bank-switching cartridge (type 7) whose ROM the KERNAL starts: "CBM80" at
    // $8004, then LDA #2; STA $D020; JMP *. Its hard reset blanks the screen, so the whole
    // picture is the border, which the code makes red.
    std::vector<uint8_t> crt(0x40, 0);
    const char signature[] = "C64 CARTRIDGE   ";
    std::copy(signature, signature + 16, crt.begin());
    crt[0x13] = 0x40;
    crt[0x17] = 7;
    const uint8_t chip[16] = {'C', 'H', 'I', 'P', 0, 0, 0x40, 0x10, 0, 0, 0, 0, 0x80, 0, 0x40, 0};
    crt.insert(crt.end(), chip, chip + 16);
    const std::vector<uint8_t> code = {0x09, 0x80, 0x09, 0x80, 0xC3, 0xC2, 0xCD, 0x38,
                                       0x30, 0xA9, 0x02, 0x8D, 0x20, 0xD0, 0x4C, 0x0E, 0x80};
    crt.insert(crt.end(), code.begin(), code.end());
    crt.resize(0x50 + 0x4000, 0xFF);
    const std::string image = TempPath("red.crt");
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(crt.data()), static_cast<std::streamsize>(crt.size()));
    const std::string png = TempPath("red.png");
    std::remove(png.c_str());
    ASSERT_EQ(RunOmbrel({"--no-output", "-warp", "-limitcycles", "3000000", "-exitscreenshot", png,
                         "--mount-crt", image}),
              1);
    tImage picture;
    ASSERT_TRUE(ReadPng(png, &picture));
    const uint32_t red = picture.At(2, 2);
    EXPECT_GT(red >> 16, red & 0xFF);
    EXPECT_GT(red >> 16, (red >> 8) & 0xFF);
    EXPECT_EQ(picture.At(picture.width / 2, picture.height / 2), red);
    EXPECT_EQ(picture.At(picture.width - 3, picture.height - 3), red);
    std::remove(png.c_str());
    std::remove(image.c_str());
}

TEST(Ombrel, SigintAndSigtermEndTheRunAsClosingTheWindowDoes) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string png = TempPath("signal.png");
        std::remove(png.c_str());
        // No limit: only the signal ends it; the warp loop still saves its screenshot.
        EXPECT_EQ(RunOmbrel({"--no-output", "-warp", "-exitscreenshot", png}, signal, 1500), 0);
        tImage image;
        EXPECT_TRUE(ReadPng(png, &image));
        std::remove(png.c_str());
    }
}

} // namespace
