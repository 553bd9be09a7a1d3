// The emulator binary run as a process: exit codes, the exit screenshot and the boot
// screen, and what a user meets who gives it a bad file or a bad option. Test programs
// are bytes written here; pictures are read back with libpng.

#include <gtest/gtest.h>

#include <csignal>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "tests/e2e/e2e_run.h"
#include "tests/util/tap_writer.h"

namespace {

namespace fs = std::filesystem;

bool HaveRoms() {
    return platform::HasBuiltinRom(platform::kRomKernal) &&
           platform::HasBuiltinRom(platform::kRomBasic) &&
           platform::HasBuiltinRom(platform::kRomCharacters);
}

#define SKIP_WITHOUT_ROMS()                                                                        \
    if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)"

// Runs the emulator with the arguments; its exit code, or -1 when it did not exit. With
// a signal, that signal is sent after the given delay.
int RunOmbrel(const std::vector<std::string>& arguments, int signal = 0, unsigned delayMs = 0) {
    e2e::tRunOptions options;
    options.signal = signal;
    options.signalDelayMs = delayMs;
    return e2e::Run(OMBREL_BINARY, arguments, options).exitCode;
}

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "ombrel_e2e_" + std::to_string(getpid()) + "_" + name;
}

// A program at $0801: the BASIC line 10 SYS2061, then the machine code at $080D.
std::vector<uint8_t> ProgramBytes(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> bytes = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E,
                                  '2',  '0',  '6',  '1',  0x00, 0x00, 0x00};
    for (const uint8_t b : code)
        bytes.push_back(b);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    if (!bytes.empty())
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
}

std::string WriteProgram(const std::string& name, const std::vector<uint8_t>& code) {
    const std::string path = TempPath(name);
    WriteBytes(path, ProgramBytes(code));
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
    SKIP_WITHOUT_ROMS();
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
    SKIP_WITHOUT_ROMS();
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
    SKIP_WITHOUT_ROMS();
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
    SKIP_WITHOUT_ROMS();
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
    const std::vector<uint8_t> code = {0x09, 0x80, 0x09, 0x80, 0xC3, 0xC2, 0xCD, 0x38, 0x30,
                                       0xA9, 0x02, 0x8D, 0x20, 0xD0, 0x4C, 0x0E, 0x80};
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
    SKIP_WITHOUT_ROMS();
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

// A PSID tune: its code assembled by acme, its big-endian header packed by Python's struct.
// Init sounds voice 1 (a triangle at 433 Hz, full volume); play does nothing.
bool WriteTune(const std::string& path, int songs, int start, const std::string& name) {
    const std::string source = TempPath("tune.a"), code = TempPath("tune.bin");
    std::ofstream(source) << "* = $1000\n"
                             "        jmp init\n"
                             "        jmp play\n"
                             "init    ldx #0\n"
                             "-       lda voice,x\n"
                             "        sta $d400,x\n"
                             "        inx\n"
                             "        cpx #7\n"
                             "        bne -\n"
                             "        lda #$0f\n"
                             "        sta $d418\n"
                             "play    rts\n"
                             "voice   !byte $d6, $1c, $00, $08, $11, $00, $f0\n";
    const std::string script = TempPath("tune.py");
    std::ofstream(script) << "import struct, sys\n"
                             "code = open(sys.argv[1], 'rb').read()\n"
                             "h = struct.pack('>4sHHHHHHHI32s32s32sHBBBB', b'PSID', 2, 0x7C, "
                             "0x1000, 0x1000, 0x1003, "
                          << songs << ", " << start
                          << ", 0, sys.argv[3].encode(), b'Ombrel', b'2024 Tests', 0, 0, 0, 0, 0)\n"
                             "open(sys.argv[2], 'wb').write(h + code)\n";
    const bool made =
        std::system(("acme -f plain -o '" + code + "' '" + source + "'").c_str()) == 0 &&
        std::system(
            ("python3 '" + script + "' '" + code + "' '" + path + "' '" + name + "'").c_str()) == 0;
    std::remove(source.c_str());
    std::remove(code.c_str());
    std::remove(script.c_str());
    return made;
}

TEST(Ombrel, ATuneOnTheCommandLinePlaysWithItsSongMenu) {
    SKIP_WITHOUT_ROMS();
    for (const char* tool : {"acme", "python3"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    const std::string tune = TempPath("tune.sid"), png = TempPath("tune.png");
    ASSERT_TRUE(WriteTune(tune, 3, 2, "Command Line Tune"));
    std::remove(png.c_str());
    // The loader starts the tune once the machine has booted, then it plays on.
    ASSERT_EQ(RunOmbrel({"--no-output", "-warp", "-limitcycles", "8000000", "-exitscreenshot", png,
                         tune}),
              1);
    tImage image;
    ASSERT_TRUE(ReadPng(png, &image));
    ASSERT_EQ(image.width, 384u);
    ASSERT_EQ(image.height, 272u);
    const std::string chargen = std::string(OMBREL_SHARED_DIR) + "/roms/chargen-901225-01.bin";
    std::ifstream rom(chargen, std::ios::binary);
    if (!rom) GTEST_SKIP() << "no character ROM at " << chargen;
    std::vector<uint8_t> glyphs(4096);
    rom.read(reinterpret_cast<char*>(glyphs.data()), 4096);
    // The page's text cell (column, row) in the screenshot: the overlay's text area starts
    // at (24, 43); the screenshot adds 8 columns and leaves out the overlay's 6 top lines.
    const uint32_t black = image.At(2, 2);
    // The colour the text stands in at the cell, glyph for glyph in the lower and upper
    // case set, on black (black for blanks); 0xFFFFFFFF when it is not there.
    auto textColour = [&](const std::string& text, int column, int row) {
        uint32_t colour = 0xFFFFFFFF;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const int code = c >= 'a' && c <= 'z' ? c - 'a' + 1 : c;
            for (int line = 0; line < 8; ++line)
                for (int bit = 0; bit < 8; ++bit) {
                    const uint32_t x = uint32_t(32 + 8 * (column + int(i)) + bit);
                    const uint32_t y = uint32_t(37 + 8 * row + line);
                    const uint32_t pixel = image.At(x, y);
                    if ((glyphs[0x800 + code * 8 + line] & (0x80 >> bit)) == 0) {
                        if (pixel != black) return 0xFFFFFFFFu;
                    } else if (colour == 0xFFFFFFFF) {
                        colour = pixel;
                    } else if (pixel != colour) {
                        return 0xFFFFFFFFu;
                    }
                }
        }
        // A text without a set pixel (blanks) shows only the background.
        return colour == 0xFFFFFFFF ? black : colour;
    };
    const uint32_t title = textColour("SID SONGS", 14, -2);
    const uint32_t entry = textColour("EXIT", 2, 0);
    ASSERT_NE(title, 0xFFFFFFFFu) << "the page's title";
    ASSERT_NE(entry, 0xFFFFFFFFu);
    EXPECT_NE(title, entry);
    EXPECT_NE(entry, black);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(textColour("Song " + std::to_string(k), 2, k + 2), entry) << k;
    EXPECT_EQ(textColour("*", 0, 4), entry) << "the start song is marked";
    EXPECT_EQ(textColour(" ", 0, 3), black);
    EXPECT_EQ(textColour(" ", 0, 5), black);
    const uint32_t text = textColour("Command Line Tune", 12, 18);
    EXPECT_NE(text, 0xFFFFFFFFu) << "the tune's name";
    EXPECT_EQ(textColour("Ombrel", 12, 20), text);
    EXPECT_EQ(textColour("2024 Tests", 12, 22), text);
    // The level bars from row 5 at column 14: the voice's bar (433 Hz: the sixth of
    // twenty over 10-1500 Hz) is lit high up, its neighbours are not.
    auto barPixel = [&](int bar, int level) {
        return image.At(uint32_t(32 + 8 * 14 + 4 * bar + 1), uint32_t(37 + 8 * 5 + 42 - level));
    };
    EXPECT_NE(barPixel(5, 40), black);
    EXPECT_EQ(barPixel(4, 40), black);
    EXPECT_EQ(barPixel(6, 40), black);
    std::remove(png.c_str());
    std::remove(tune.c_str());
}

// ---------------------------------------------------------------------------------------
// What a user meets first: one table of command lines through the built binary.

// The files the table names as "@name": made once, in a folder of their own.
class TFixtures {
public:
    static TFixtures& Get() {
        static TFixtures fixtures;
        return fixtures;
    }
    const std::string& Folder() const { return folder_; }
    // "@name" becomes the fixture's path, in arguments and in expected texts.
    std::string Expand(const std::string& text) const {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '@') {
                out += text[i];
                continue;
            }
            size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                         text[end] == '.' || text[end] == '_'))
                ++end;
            const std::string name = text.substr(i + 1, end - i - 1);
            out += name == "long" ? longSource_ : folder_ + "/" + name;
            i = end - 1;
        }
        return out;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(folder_ + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    TFixtures() {
        folder_ = TempPath("fixtures");
        fs::create_directories(folder_ + "/folder");
        // LDA #7; STA $D7FF; JMP *
        WriteBytes(folder_ + "/exit7.prg",
                   ProgramBytes({0xA9, 0x07, 0x8D, 0xFF, 0xD7, 0x4C, 0x12, 0x08}));
        WriteBytes(folder_ + "/one.prg", {0x01});
        WriteBytes(folder_ + "/empty.prg", {});
        WriteBytes(folder_ + "/notes.txt", {'h', 'i', '\n'});
        WriteBytes(folder_ + "/bad.p00", std::vector<uint8_t>(30, 'x'));
        // Tunes the loader refuses: a version 2 header with the data offset of version 1,
        // and a BASIC tune (magic RSID, flags bit 1).
        std::vector<uint8_t> tune(0x7C, 0);
        const uint8_t head[] = {'P',  'S', 'I', 'D', 0, 2, 0, 0x76, 0x08,
                                0x01, 0,   0,   0,   0, 0, 1, 0,    1};
        std::copy(std::begin(head), std::end(head), tune.begin());
        tune.push_back(0x60);
        WriteBytes(folder_ + "/bad.sid", tune);
        tune[0] = 'R';
        tune[7] = 0x7C;
        tune[0x77] = 0x02;
        WriteBytes(folder_ + "/basic.sid", tune);
        // Five gigabytes that take neither room nor time unless they are read.
        for (const char* name : {"huge.prg", "huge.d64"}) {
            std::ofstream(folder_ + "/" + name);
            fs::resize_file(folder_ + "/" + name, std::uintmax_t{5} << 30);
        }
        mkfifo((folder_ + "/pipe.prg").c_str(), 0600);
        const std::string socketPath = folder_ + "/socket.prg";
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socketPath.size() < sizeof(address.sun_path)) {
            std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
            bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        }
        WriteBytes(folder_ + "/broken.d64", {1, 2, 3});
        WriteBytes(folder_ + "/broken.t64", {1, 2, 3});
        WriteBytes(folder_ + "/broken.tap", std::vector<uint8_t>(40, 'x'));
        WriteBytes(folder_ + "/tune.sid", {'P', 'S', 'I', 'D', 0, 2});
        WriteBytes(folder_ + "/broken.zip", {'P', 'K', 3, 4, 'n', 'o', 't', ' ', 'a', ' ', 'z'});
        std::ofstream(folder_ + "/bad.asm") << "*=$c000\n lda nowhere\n";
        std::ofstream(folder_ + "/src.asm") << "*=$1000\n rts\n";
        std::ofstream(folder_ + "/past.asm") << "; ends one byte late\n*=$FFFE\n nop\n nop\n nop\n";
        std::ofstream(folder_ + "/div.asm") << "*=$1000\n lda #1/0\n";
        // Plugins: copies of the test plugins, and a file that is no shared object.
        for (const char* name : {"c_sample", "probe_no_init", "probe_version7"}) {
            std::error_code ignored;
            fs::copy_file(std::string(OMBREL_TEST_PLUGIN_DIR) + "/" + name + ".so",
                          folder_ + "/" + name + ".so", ignored);
        }
        WriteBytes(folder_ + "/notelf.so", {'n', 'o', ' ', 'E', 'L', 'F', '\n'});
        // A source whose path is longer than 260 characters.
        fs::path deep = folder_;
        while (deep.string().size() < 300)
            deep /= "a_rather_long_folder_name";
        fs::create_directories(deep);
        longSource_ = (deep / "long.asm").string();
        std::ofstream(longSource_) << "*=$c000\n rts\n";
    }
    ~TFixtures() {
        if (socket_ >= 0) close(socket_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string folder_;
    std::string longSource_;
    int socket_ = -1;
};

enum class ERoms { Any, Needed, Absent };

struct tCommandCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    // Texts the standard error and output hold, in this order.
    std::vector<std::string> err;
    std::vector<std::string> out;
    ERoms roms = ERoms::Any;
    // Peak memory the run may take, in MiB (0: not measured).
    long maxMiB = 0;
    // A fixture whose bytes the run must leave as they are.
    const char* keeps = nullptr;
    std::vector<std::string> environment = {};
};

// Headless runs that would go on for a while if they started at all.
const std::vector<std::string> kHeadless = {"--no-output", "-warp", "-limitcycles", "1000000"};

std::vector<std::string> Headless(std::initializer_list<std::string> more) {
    std::vector<std::string> all = kHeadless;
    all.insert(all.end(), more);
    return all;
}

const tCommandCase kCommandCases[] = {
    // Start and mount files that cannot be loaded: 2 at once, and why, on stderr.
    {"MissingStartFile",
     Headless({"@none.prg"}),
     2,
     {"Ombrel: Error Loading File: @none.prg (no such file or directory)\n"},
     {}},
    {"FolderAsStartFile",
     Headless({"@folder"}),
     2,
     {"Ombrel: Error Loading File: @folder (a folder)\n"},
     {}},
    {"EmptyProgram",
     Headless({"@empty.prg"}),
     2,
     {"Ombrel: Error Loading File: @empty.prg (empty)\n"},
     {}},
    {"ProgramTooShort",
     Headless({"@one.prg"}),
     2,
     {"Ombrel: Error Loading File: @one.prg (too short for a program's load address)\n"},
     {}},
    {"UnknownKind",
     Headless({"@notes.txt"}),
     2,
     {"Ombrel: Error Loading File: @notes.txt (not a kind of file Ombrel opens)\n"},
     {}},
    {"TuneWithAWrongHeader",
     Headless({"@bad.sid"}),
     2,
     {"Ombrel: Error Loading SID File: @bad.sid (its data offset does not fit its version)\n"},
     {}},
    {"BasicTuneRefused",
     Headless({"@basic.sid"}),
     2,
     {"Ombrel: Error Loading SID File: @basic.sid (a BASIC tune, which Ombrel does not play)\n"},
     {}},
    {"DamagedContainer",
     Headless({"@bad.p00"}),
     2,
     {"Ombrel: Error Loading File: @bad.p00 (its PC64 header is damaged)\n"},
     {}},
    {"FifoRefusedAtOnce",
     Headless({"@pipe.prg"}),
     2,
     {"Ombrel: Error Loading File: @pipe.prg (not a regular file)\n"},
     {}},
    {"DeviceRefused",
     Headless({"/dev/zero"}),
     2,
     {"Ombrel: Error Loading File: /dev/zero (not a regular file)\n"},
     {}},
    {"SocketRefused",
     Headless({"@socket.prg"}),
     2,
     {"Ombrel: Error Loading File: @socket.prg (not a regular file)\n"},
     {}},
    {"HugeDiskImageIsNotRead",
     Headless({"@huge.d64"}),
     2,
     {"Ombrel: Error Loading File: @huge.d64 ("},
     {},
     ERoms::Any,
     256},
    {"MissingMountFile",
     Headless({"--mount", "@none.d64"}),
     2,
     {"Ombrel: Error Loading File: @none.d64 (no such file or directory)\n"},
     {}},
    {"MissingStartFileWithoutVideoOnly",
     {"-nv", "-warp", "-limitcycles", "1000000", "@none.prg"},
     2,
     {"Ombrel: Error Loading File: @none.prg"},
     {}},
    {"MissingScriptFile",
     kHeadless,
     2,
     {"Ombrel: Error Loading File: @none.prg"},
     {},
     ERoms::Any,
     0,
     nullptr,
     {"SCRIPT_FILENAME=@none.prg"}},
    // Files that load run as before.
    {"ProgramEndsWithItsOwnCode",
     {"--no-output", "-warp", "-debugcart", "-limitcycles", "20000000", "@exit7.prg"},
     7,
     {},
     {},
     ERoms::Needed},
    // Every other kind fails on its own terms.
    {"BrokenDiskImage",
     Headless({"@broken.d64"}),
     2,
     {"Ombrel: Error Loading File: @broken.d64 (not a disk image Ombrel can use)\n"},
     {}},
    {"BrokenTapeArchive",
     Headless({"@broken.t64"}),
     2,
     {"Ombrel: Error Loading File: @broken.t64 (not a T64 archive Ombrel can use)\n"},
     {},
     ERoms::Needed},
    {"TapeWithoutItsSignature",
     Headless({"@broken.tap"}),
     2,
     {"Ombrel: Error Loading File: @broken.tap (not a tape image or recording Ombrel can "
      "read)\n"},
     {},
     ERoms::Needed},
    {"TuneCutInItsHeader",
     Headless({"@tune.sid"}),
     2,
     {"Ombrel: Error Loading SID File: @tune.sid (its data offset does not fit its version)\n"},
     {}},
    {"ArchiveWithoutMembers",
     Headless({"@broken.zip"}),
     2,
     {"Ombrel: Error Loading File: @broken.zip (not a ZIP archive with members Ombrel can "
      "unpack)\n"},
     {}},
    {"AssemblerSourceWithAnError",
     Headless({"@bad.asm"}),
     2,
     {"Ombrel: bad.asm(2): error \"nowhere\" variable or label: @bad.asm (bad.asm(2): error "
      "\"nowhere\" variable or label not found)\n"},
     {},
     ERoms::Needed},
    {"MountDiskMountsItsSecondArgument",
     Headless({"--mount-disk", "@none.d64", "@broken.d64"}),
     2,
     {"Ombrel: Error Loading File: @broken.d64 (not a disk image Ombrel can use)\n"},
     {}},
    {"MountLoadsWithoutStarting",
     {"--no-output", "-warp", "-debugcart", "-limitcycles", "20000000", "--mount", "@exit7.prg"},
     1,
     {},
     {},
     ERoms::Needed},
    {"HugeProgramIsReadOnlyAsFarAsMemory", Headless({"@huge.prg"}), 1, {}, {}, ERoms::Needed, 256},
    // Options.
    {"UnknownOptionIsNamed",
     Headless({"-x"}),
     1,
     {"Ombrel: unknown option -x (taken as entry text)\n"},
     {},
     ERoms::Needed},
    {"AsmWithoutItsSource", {"--asm"}, 2, {"Ombrel: option --asm needs a source file\n"}, {}},
    {"AsmPrgWithoutItsOutput",
     {"--asm_prg", "@src.asm"},
     2,
     {"Ombrel: option --asm_prg needs a source file and an output file; only part of it was "
      "given\n"},
     {}},
    {"LimitCyclesLast",
     {"--no-output", "-limitcycles"},
     2,
     {"Ombrel: option -limitcycles needs a number of cycles\n"},
     {}},
    {"LimitCyclesLetters",
     {"--no-output", "-limitcycles", "abc"},
     2,
     {"Ombrel: option -limitcycles needs a decimal number of cycles, not \"abc\"\n"},
     {}},
    {"LimitCyclesNegative",
     {"--no-output", "-limitcycles", "-1"},
     2,
     {"Ombrel: option -limitcycles needs a decimal number of cycles, not \"-1\"\n"},
     {}},
    {"LimitCyclesExponent",
     {"--no-output", "-limitcycles", "1e6"},
     2,
     {"Ombrel: option -limitcycles needs a decimal number of cycles, not \"1e6\"\n"},
     {}},
    {"HelpAsBefore", {"-h"}, 0, {}, {"\n\nOmbrel [filename] [entry] [options] [--plugin]"}},
    // Plugins: one that works sees the machine and the entry text; files that cannot be
    // used are named with the reason, and a run without a window ends.
    {"PluginSeesTheMachineAndTheEntryText",
     {"--no-output", "-warp", "-debugcart", "-limitcycles", "20000000", "@exit7.prg", "hello",
      "world", "--plugin", "@c_sample.so"},
     7,
     {},
     {"c_sample: cycles counted, row \"READY.\", entry \"hello world\"\n"},
     ERoms::Needed},
    {"PluginThatIsNoSharedObject",
     Headless({"--plugin", "@notelf.so"}),
     2,
     {"Ombrel: plugin @notelf.so: cannot be loaded: "},
     {},
     ERoms::Needed},
    {"PluginThatIsMissing",
     Headless({"--plugin", "@none.so"}),
     2,
     {"Ombrel: plugin @none.so: cannot be loaded: No such file or directory\n"},
     {},
     ERoms::Needed},
    {"PluginWithoutItsInitialisation",
     Headless({"--plugin", "@probe_no_init.so"}),
     2,
     {"Ombrel: plugin @probe_no_init.so: exports no OBR_Initialize\n"},
     {},
     ERoms::Needed},
    {"PluginOfAnotherInterface",
     Headless({"--plugin", "@probe_version7.so"}),
     2,
     {"Ombrel: plugin @probe_version7.so: speaks interface version 7; Ombrel speaks 6\n"},
     {},
     ERoms::Needed},
    {"BrokenPluginDoesNotStopTheOthers",
     {"--no-output", "-warp", "-debugcart", "-limitcycles", "20000000", "@exit7.prg", "--plugin",
      "@notelf.so", "--plugin", "@c_sample.so"},
     2,
     {"Ombrel: plugin @notelf.so: cannot be loaded: "},
     {"c_sample: "},
     ERoms::Needed},
    // The command-line assembler.
    {"AsmNamesAMissingSource",
     {"--asm", "@none.asm"},
     1,
     {},
     {"@none.asm(1): error Error Opening File\n"}},
    {"AsmOpensALongPathAsAPath", {"--asm", "@long"}, 0, {}, {"Compile Ok.\n"}},
    {"AsmPrgKeepsItsSource",
     {"--asm_prg", "@src.asm", "@src.asm"},
     1,
     {},
     {"Error Saving PRG File: @src.asm is a source file of the program.\n"},
     ERoms::Any,
     0,
     "src.asm"},
    {"AsmStopsAtTheEndOfMemory",
     {"--asm", "@past.asm"},
     1,
     {},
     {"@past.asm(5): error \"nop\" code runs past $FFFF\n"}},
    {"AsmStopsAtADivisionByZero",
     {"--asm", "@div.asm"},
     1,
     {},
     {"@div.asm(2): error \"/\" division by zero\n"}},
    // What the machine needs to run at all.
    {"NoRomsEndsAtOnce",
     {"--no-output", "-warp"},
     2,
     {"ROM is missing", "Ombrel: ROM images are missing; nothing to run\n"},
     {},
     ERoms::Absent},
    {"NoDisplayForTheWindow",
     {"-warp", "-limitcycles", "1000"},
     2,
     {"Ombrel: no display to open the emulator's window on"},
     {},
     ERoms::Any,
     0,
     nullptr,
     {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
};

// Failure messages name the case, not its bytes.
void PrintTo(const tCommandCase& c, std::ostream* os) {
    *os << c.name;
}

class OmbrelCommandLine : public ::testing::TestWithParam<tCommandCase> {};

// Each text must follow the previous one in the stream.
void ExpectInOrder(const std::string& stream, const std::vector<std::string>& texts,
                   const char* what) {
    const TFixtures& f = TFixtures::Get();
    size_t at = 0;
    for (const std::string& text : texts) {
        const std::string expected = f.Expand(text);
        const size_t found = stream.find(expected, at);
        EXPECT_NE(found, std::string::npos) << what << " lacks: " << expected << "\n"
                                            << what << " was: " << stream;
        if (found != std::string::npos) at = found + expected.size();
    }
}

TEST_P(OmbrelCommandLine, AnswersAsAUserExpects) {
    const tCommandCase& c = GetParam();
    if (c.roms == ERoms::Needed) SKIP_WITHOUT_ROMS();
    if (c.roms == ERoms::Absent && HaveRoms())
        GTEST_SKIP() << "the build has ROM images: this case is for a build without them";
    const TFixtures& f = TFixtures::Get();
    const std::string kept = c.keeps ? f.Read(c.keeps) : std::string();
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments)
        arguments.push_back(f.Expand(a));
    e2e::tRunOptions options;
    for (const std::string& e : c.environment)
        options.environment.push_back(f.Expand(e));
    const e2e::tRun run = e2e::Run(OMBREL_BINARY, arguments, options);
    ASSERT_FALSE(run.hung) << "it did not end; stderr: " << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << "stderr: " << run.err << "\nstdout: " << run.out;
    ExpectInOrder(run.err, c.err, "stderr");
    ExpectInOrder(run.out, c.out, "stdout");
    if (c.maxMiB) {
        EXPECT_LT(run.maxRssKiB, c.maxMiB * 1024);
    }
    if (c.keeps) {
        EXPECT_EQ(f.Read(c.keeps), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Ombrel, OmbrelCommandLine, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<tCommandCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// ---------------------------------------------------------------------------------------
// Every kind of medium started from the command line, as a user starts a game: a program
// assembled by 64tass, the disk cc1541 writes with it, Info-ZIP's archive of the disk and
// a tape image of the program and a recording of the tape. Each ends with the exit code the
// program writes.

namespace {

bool HaveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in the folder; true when it ended with 0.
bool Shell(const std::string& folder, const std::string& command) {
    return std::system(("cd '" + folder + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The media of one program in a folder of their own, made once.
class TMedia {
public:
    static const TMedia& Get() {
        static TMedia media;
        return media;
    }
    // Why the media could not be made; empty when they were.
    std::string missing;
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

private:
    TMedia() {
        folder_ = TempPath("media");
        fs::create_directories(folder_);
        for (const char* tool : {"64tass", "cc1541", "zip", "python3"})
            if (!HaveTool(tool)) missing += std::string(tool) + " is not installed; ";
        if (!missing.empty()) return;
        // 10 SYS2061, then the exit code into the debug cartridge's register. The second
        // program paints the screen and waits for the cycle limit.
        std::ofstream(File("exit.asm")) << "*=$0801\n .word end, 10\n .byte $9e\n .text \"2061\"\n"
                                           " .byte 0\nend .word 0\n lda #42\n sta $d7ff\n"
                                           "loop jmp loop\n";
        std::ofstream(File("paint.asm")) << "*=$0801\n .word end, 10\n .byte $9e\n"
                                            " .text \"2061\"\n .byte 0\nend .word 0\n"
                                            " lda #2\n sta $d020\n lda #5\n sta $d021\n"
                                            "loop jmp loop\n";
        if (!Shell(folder_, "64tass -q -o exit.prg exit.asm && 64tass -q -o paint.prg paint.asm"))
            missing += "64tass failed; ";
        if (!Shell(folder_, "cc1541 -q -n 'exit disk' -f exit -w exit.prg exit.d64 && "
                            "cc1541 -q -n 'paint disk' -f paint -w paint.prg paint.d64"))
            missing += "cc1541 failed; ";
        if (!Shell(folder_, "zip -q exit.zip exit.d64")) missing += "zip failed; ";
        // Two disks, the lowest-numbered (the one that starts) stored second: the disk box
        // takes both.
        if (!Shell(folder_, "cp exit.d64 disk1.d64 && cp paint.d64 disk2.d64 && "
                            "zip -q two.zip disk2.d64 disk1.d64"))
            missing += "zip failed; ";
        if (!test_util::WriteTap(File("exit.prg"), File("exit.tap"), "EXIT", File("tap.py")))
            missing += "the TAP writer failed; ";
        else if (!test_util::WriteWav(File("exit.tap"), File("exit.wav"), File("wav.py")))
            missing += "the WAV writer failed; ";
    }
    ~TMedia() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string folder_;
};

bool HaveTrueDrive() {
    return platform::HasBuiltinRom(platform::kRomDos1541);
}

struct tMediumCase {
    const char* name;
    const char* file;
    bool needsDrive;
    const char* limit;
};

class OmbrelStartsEveryKind : public ::testing::TestWithParam<tMediumCase> {};

TEST_P(OmbrelStartsEveryKind, ToTheProgramsExitCode) {
    const tMediumCase& c = GetParam();
    SKIP_WITHOUT_ROMS();
    if (c.needsDrive && !HaveTrueDrive()) GTEST_SKIP() << "the build has no 1541 DOS ROM";
    const TMedia& media = TMedia::Get();
    if (!media.missing.empty()) GTEST_SKIP() << media.missing;
    const e2e::tRun run = e2e::Run(OMBREL_BINARY, {"--no-output", "-warp", "-debugcart",
                                                   "-limitcycles", c.limit, media.File(c.file)});
    ASSERT_FALSE(run.hung) << "stderr: " << run.err;
    EXPECT_EQ(run.exitCode, 42) << "stderr: " << run.err;
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Ombrel, OmbrelStartsEveryKind,
    ::testing::Values(tMediumCase{"Program", "exit.prg", false, "20000000"},
                      tMediumCase{"Disk", "exit.d64", true, "60000000"},
                      tMediumCase{"ZipOfTheDisk", "exit.zip", true, "60000000"},
                      tMediumCase{"ZipOfTwoDisks", "two.zip", true, "60000000"},
                      tMediumCase{"Tape", "exit.tap", false, "300000000"},
                      tMediumCase{"TapeRecording24Bit", "exit.wav", false, "300000000"}),
    [](const ::testing::TestParamInfo<tMediumCase>& info) { return std::string(info.param.name); });

TEST(Ombrel, ExitScreenshotOfAStartedDiskShowsTheProgramsScreen) {
    SKIP_WITHOUT_ROMS();
    if (!HaveTrueDrive()) GTEST_SKIP() << "the build has no 1541 DOS ROM";
    const TMedia& media = TMedia::Get();
    if (!media.missing.empty()) GTEST_SKIP() << media.missing;
    const std::string png = TempPath("paint.png");
    std::remove(png.c_str());
    const e2e::tRun run =
        e2e::Run(OMBREL_BINARY, {"--no-output", "-warp", "-limitcycles", "40000000",
                                 "-exitscreenshot", png, media.File("paint.d64")});
    ASSERT_EQ(run.exitCode, 1) << "the cycle limit ends the run; stderr: " << run.err;
    tImage image;
    ASSERT_TRUE(ReadPng(png, &image));
    // The program's colours: a red border (2) round a green screen (5).
    const uint32_t border = image.At(2, 2);
    const uint32_t screen = image.At(image.width / 2, image.height - 60);
    EXPECT_GT(border >> 16, border & 0xFF) << std::hex << border;
    EXPECT_GT(border >> 16, (border >> 8) & 0xFF) << std::hex << border;
    EXPECT_GT((screen >> 8) & 0xFF, screen >> 16) << std::hex << screen;
    EXPECT_GT((screen >> 8) & 0xFF, screen & 0xFF) << std::hex << screen;
    std::remove(png.c_str());
}

} // namespace
