// The `thumbnails` program as a file manager runs it: a size, an input and an output
// file; the PNG it writes is judged by pngcheck and by an independent decoder.

#include "tests/thumbnails/thumbnail_rig.h"

#include <cstdio>
#include <sstream>
#include <sys/stat.h>

namespace thumbnail_test {
namespace {

const std::string kProgram = OMBREL_THUMBNAILS_BINARY;

bool OnPath(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The text a command prints on stdout, and its exit status.
std::string Capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The PNG's rows as RGB hex text, one per line, from the Python decoder of the PNG tests.
std::vector<std::string> DecodedRows(const std::string& png) {
    const std::string script = std::string(OMBREL_TEST_SOURCE_DIR) + "/../base/png_decode.py";
    int status = -1;
    std::istringstream text(Capture("python3 '" + script + "' '" + png + "' rgb", &status));
    EXPECT_EQ(status, 0) << "png_decode.py refused " << png;
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::string Hex(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", colour);
    return text;
}

// A row of n pixels of one colour, as the decoder prints it.
std::string Row(uint32_t colour, int n) {
    std::string row;
    for (int i = 0; i < n; ++i)
        row += Hex(colour);
    return row;
}

class ThumbnailProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The snapshot's picture: two bands, red above and green below.
        WriteFile(input, Snapshot(PictureOf(384, 272, [](int, int y) { return y < 136 ? 2 : 5; })));
    }
    TScratchFolder folder;
    const std::string input = folder / "bands.s64";
    const std::string output = folder / "bands.png";
};

TEST_F(ThumbnailProgram, WritesAPngThatIndependentReadersAccept) {
    if (!OnPath("python3")) GTEST_SKIP() << "python3 is not installed (tools/setup.sh)";
    const tRun run = RunProgram({kProgram, "-s", "256", input, output});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    if (OnPath("pngcheck")) {
        int status = -1;
        const std::string said = Capture("pngcheck -q '" + output + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << said;
    }
    const std::vector<std::string> lines = DecodedRows(output);
    ASSERT_EQ(lines.size(), 2u + 256);
    EXPECT_EQ(lines[0], "size 256 256");
    const std::string grey = Row(0xF0F0F0, 256), red = Row(Colours()[2], 256),
                      green = Row(Colours()[5], 256);
    // Grey above row 45 and below row 209; between them the red band, then the green one.
    int firstGreen = -1;
    for (int y = 0; y < 256; ++y) {
        const std::string& row = lines[2 + y];
        if (y < 45 || y > 209) {
            EXPECT_EQ(row, grey) << "row " << y;
        } else if (row == green) {
            if (firstGreen < 0) firstGreen = y;
        } else {
            EXPECT_EQ(row, red) << "row " << y;
            EXPECT_LT(firstGreen, 0) << "red below green at row " << y;
        }
    }
    // The bands meet halfway down the picture's 165 rows.
    EXPECT_GE(firstGreen, 126);
    EXPECT_LE(firstGreen, 129);
}

TEST_F(ThumbnailProgram, SizeDefaultsTo128) {
    if (!OnPath("python3")) GTEST_SKIP() << "python3 is not installed (tools/setup.sh)";
    const tRun run = RunProgram({kProgram, input, output});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<std::string> lines = DecodedRows(output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "size 128 128");
}

TEST_F(ThumbnailProgram, FailuresSayWhyExitNonZeroAndWriteNothing) {
    const std::string text = folder / "notes.s64";
    WriteFile(text, tBytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    // A FIFO without a writer: opening it to read would wait for ever.
    const std::string fifo = folder / "fifo.s64";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        const char* said; // a part of the message on stderr
    } cases[] = {
        {{kProgram, "-s", "256", text, output}, "notes.s64"},
        {{kProgram, "-s", "256", folder / "missing.s64", output}, "no such file"},
        {{kProgram, "-s", "256", folder.Path(), output}, "cannot be read"},
        {{kProgram, "-s", "256", fifo, output}, "fifo.s64"},
        {{kProgram, "-s", "256", "/dev/zero", output}, "/dev/zero"},
        {{kProgram, "-s", "0", input, output}, "-s"},
        {{kProgram, "-s", "2049", input, output}, "-s"},
        {{kProgram, "-s", "12x", input, output}, "-s"},
        {{kProgram, "-s", "-5", input, output}, "-s"},
        {{kProgram, input, output, "-s"}, "-s"},
        {{kProgram, "-q", input, output}, "unknown option -q"},
        {{kProgram, input}, "usage"},
        {{kProgram, input, output, output}, "usage"},
    };
    for (const auto& c : cases) {
        const tRun run = RunProgram(c.args);
        EXPECT_NE(run.status, 0) << c.said;
        EXPECT_NE(run.status, -1) << c.said << ": the program crashed";
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.said;
    }
    // An output that cannot be written is an error too.
    const tRun run = RunProgram({kProgram, input, folder / "no/such/folder.png"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("cannot write"), std::string::npos) << run.errors;
}

TEST_F(ThumbnailProgram, OutputThatWouldReplaceTheInputOrNoFileIsRefused) {
    const tBytes snapshot = ReadFile(input);
    std::filesystem::create_symlink(input, folder / "link.png");
    std::filesystem::create_hard_link(input, folder / "second.s64");
    for (const std::string& same : {input, folder / "link.png", folder / "second.s64"}) {
        const tRun run = RunProgram({kProgram, input, same});
        EXPECT_EQ(run.status, 2) << same;
        EXPECT_NE(run.errors.find("is the input file"), std::string::npos) << run.errors;
        EXPECT_EQ(ReadFile(input), snapshot) << same << ": the snapshot is kept";
    }
    // Neither a FIFO nor a device in the output's place is replaced by a file.
    const std::string fifo = folder / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const tRun run = RunProgram({kProgram, input, fifo});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("cannot write"), std::string::npos) << run.errors;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// The Exec line of a thumbnailer entry read the way the desktop entry format says: the
// string escapes first, then the quoting of arguments; the field codes %s, %i and %o
// are filled in and "%%" becomes "%".
std::vector<std::string> ExecArguments(const std::string& entry, const std::string& size,
                                       const std::string& in, const std::string& out) {
    std::string exec;
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    std::string value;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '\\' || i + 1 == exec.size()) {
            value += exec[i];
            continue;
        }
        const char c = exec[++i];
        value += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    }
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, inArg = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < value.size())
                arg += value[++i];
            else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%')
                arg += value[++i];
            else
                arg += c;
        } else if (c == ' ') {
            if (inArg) args.push_back(arg);
            arg.clear();
            inArg = false;
        } else if (c == '"') {
            quoted = inArg = true;
        } else if (c == '%' && i + 1 < value.size()) {
            const char code = value[++i];
            arg += code == 's' ? size : code == 'i' ? in : code == 'o' ? out : std::string(1, code);
            inArg = true;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(arg);
    return args;
}

// The program and its server library copied into a folder whose name needs every kind
// of quoting the entry format has.
class RegisteredThumbnailer : public ThumbnailProgram {
protected:
    void SetUp() override {
        ThumbnailProgram::SetUp();
        std::filesystem::create_directories(installed);
        for (const char* name : {"thumbnails", "thumbnails.so"})
            std::filesystem::copy_file(std::filesystem::path(kProgram).parent_path() / name,
                                       installed + "/" + name);
        program = installed + "/thumbnails";
    }
    const std::string installed = folder / "odd \"dir\" $HOME 50% `x` back\\slash";
    const std::string data = folder / "data";
    std::string program;
};

TEST_F(RegisteredThumbnailer, ExecLineOfTheEntryDrawsTheThumbnail) {
    const tRun registered = RunProgram({program, "--register"}, {"XDG_DATA_HOME=" + data});
    ASSERT_EQ(registered.status, 0) << registered.errors;
    const tBytes entry = ReadFile(data + "/thumbnailers/ombrel-s64.thumbnailer");
    const std::vector<std::string> args =
        ExecArguments(std::string(entry.begin(), entry.end()), "96", input, output);
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], program);
    const tRun run = RunProgram(args);
    ASSERT_EQ(run.status, 0) << run.errors;
    if (OnPath("pngcheck")) {
        int status = -1;
        const std::string said = Capture("pngcheck -q '" + output + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << said;
    }
    if (OnPath("python3")) {
        const std::vector<std::string> lines = DecodedRows(output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "size 96 96");
    }
    const tRun gone = RunProgram({program, "--unregister"}, {"XDG_DATA_HOME=" + data});
    EXPECT_EQ(gone.status, 0) << gone.errors;
    EXPECT_FALSE(std::filesystem::exists(data + "/thumbnailers/ombrel-s64.thumbnailer"));
}

TEST_F(RegisteredThumbnailer, DesktopNamesTheSnapshotType) {
    if (!OnPath("xdg-mime") || !OnPath("update-mime-database") || !OnPath("gio"))
        GTEST_SKIP() << "xdg-utils, shared-mime-info or gio is not installed (tools/setup.sh)";
    const tRun registered = RunProgram({program, "--register"}, {"XDG_DATA_HOME=" + data});
    ASSERT_EQ(registered.status, 0) << registered.errors;
    // By name, and by the "[CS]" at the start of a file of another name.
    std::filesystem::copy_file(input, folder / "bands.bin");
    for (const std::string& file : {input, folder / "bands.bin"}) {
        int status = -1;
        const std::string type = Capture("XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME='" + data +
                                             "' xdg-mime query filetype '" + file + "' 2>/dev/null",
                                         &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(type, "application/x-ombrel-snapshot\n") << file;
    }
}

TEST_F(RegisteredThumbnailer, RegistrationThatFailsSaysSo) {
    // The data folder is a file: nothing can be made below it.
    WriteFile(data, tBytes{'x'});
    const tRun run = RunProgram({program, "--register"}, {"XDG_DATA_HOME=" + data});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("registration failed"), std::string::npos) << run.errors;
}

} // namespace
} // namespace thumbnail_test
