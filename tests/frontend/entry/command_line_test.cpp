#include "frontend/entry/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrel_version.h"

namespace Ombrel {
namespace {

// Records the actions in the order they ran; the assembler answers with a set result.
class TRecorder : public ICommandLineActions {
public:
    void PrintHelp() override { log += "help;"; }
    int32_t AssembleToConsole(const std::u16string& source, const std::u16string& output) override {
        log += "asm(" + Narrow(source) + "," + Narrow(output) + ");";
        return asmResult;
    }
    bool BuildGameExe(const std::u16string& path) override {
        log += "cd(" + Narrow(path) + ");";
        return gameExeBuilt;
    }
    void StartServer(bool sync) override { log += sync ? "server_sync;" : "server;"; }
    void Complain(const std::string& line) override { complaints.push_back(line); }

    static std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

    std::string log;
    std::vector<std::string> complaints;
    int32_t asmResult = 1;
    bool gameExeBuilt = true;
};

std::vector<std::u16string> Tokens(std::initializer_list<const char*> words) {
    std::vector<std::u16string> out;
    for (const char* w : words) {
        std::string s(w);
        out.emplace_back(s.begin(), s.end());
    }
    return out;
}

std::string N(const std::u16string& s) {
    return TRecorder::Narrow(s);
}

struct tCase {
    const char* name;
    std::initializer_list<const char*> tokens;
    // Expected results.
    const char* startFile;
    const char* entryText;
    const char* mountFile;
    const char* actions;
    int32_t exitCode; // -1000: none
};

constexpr int32_t kNoExit = -1000;

const tCase kCases[] = {
    {"file and entry", {"game.d64", "5"}, "game.d64", "5", "", "", kNoExit},
    {"entry text joins plain tokens", {"game.d64", "5", "7"}, "game.d64", "5 7", "", "", kNoExit},
    {"one character is entry text", {"x"}, "", "x", "", "", kNoExit},
    {"unknown option starts entry text", {"-x", "game.d64"}, "", "-x game.d64", "", "", kNoExit},
    {"only the first plain token is the file",
     {"a.prg", "b.prg"},
     "a.prg",
     "b.prg",
     "",
     "",
     kNoExit},
    {"an absolute Linux path is the file",
     {"/home/u/game.prg"},
     "/home/u/game.prg",
     "",
     "",
     "",
     kNoExit},
    {"/h is help, not a path", {"/h"}, "", "", "", "help;", 0},
    {"options match without case", {"--HELP", "-WaRp"}, "", "", "", "help;", 0},
    {"-c takes -s as its host", {"-c", "-s"}, "", "", "", "", kNoExit},
    {"mount-disk ignores its first argument", {"--mount-disk", "a", "b"}, "", "", "b", "", kNoExit},
    {"last mount wins", {"--mount", "x.d64", "--mount-crt", "y.crt"}, "", "", "y.crt", "", kNoExit},
    {"help then asm: the assembler's code",
     {"-h", "--asm", "src.asm"},
     "",
     "",
     "",
     "help;asm(src.asm,);",
     1},
    {"asm_prg takes two arguments",
     {"--asm_prg", "s.asm", "o.prg"},
     "",
     "",
     "",
     "asm(s.asm,o.prg);",
     1},
    {"-cd ends with 0", {"-cd", "/games/arcade"}, "", "", "", "cd(/games/arcade);", 0},
    {"asm then -cd: the last one counts",
     {"--asm", "s.asm", "-cd", "d"},
     "",
     "",
     "",
     "asm(s.asm,);cd(d);",
     0},
    {"an option short of arguments is refused",
     {"game.prg", "--asm"},
     "game.prg",
     "",
     "",
     "",
     kExitBadCommandLine},
    {"arguments are taken as they are", {"--mount", "-h"}, "", "", "-h", "", kNoExit},
    {"servers start while reading",
     {"-s", "--server_sync"},
     "",
     "",
     "",
     "server;server_sync;",
     kNoExit},
    {"a file after entry text is entry text", {"1", "game.prg"}, "", "1 game.prg", "", "", kNoExit},
};

// "-cd" ends with 0 only when the executable was built; the last action's code counts.
TEST(CommandLine, GameExeThatCannotBeBuiltEndsWithOne) {
    const struct {
        std::initializer_list<const char*> tokens;
        bool built;
        int32_t asmResult;
        int32_t exitCode;
    } cases[] = {
        {{"-cd", "/games/arcade"}, true, 0, 0},
        {{"-cd", "/games/none"}, false, 0, 1},
        {{"-cd", "/games/none", "--asm", "s.asm"}, false, 0, 0},
        {{"--asm", "s.asm", "-cd", "/games/none"}, false, 0, 1},
        {{"--asm", "s.asm", "-cd", "/games/arcade"}, true, 1, 0},
    };
    for (const auto& c : cases) {
        TRecorder actions;
        actions.gameExeBuilt = c.built;
        actions.asmResult = c.asmResult;
        const tCommandLine r = ParseCommandLine(Tokens(c.tokens), actions);
        ASSERT_TRUE(r.exitCode.has_value()) << actions.log;
        EXPECT_EQ(*r.exitCode, c.exitCode) << actions.log;
    }
}

TEST(CommandLine, TokensBecomeFileEntryTextOptionsAndExitCodes) {
    for (const tCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TRecorder actions;
        const tCommandLine r = ParseCommandLine(Tokens(c.tokens), actions);
        EXPECT_EQ(N(r.startFile), c.startFile);
        EXPECT_EQ(N(r.entryText), c.entryText);
        EXPECT_EQ(N(r.mountFile), c.mountFile);
        EXPECT_EQ(actions.log, c.actions);
        if (c.exitCode == kNoExit) {
            EXPECT_FALSE(r.exitCode.has_value());
        } else {
            ASSERT_TRUE(r.exitCode.has_value());
            EXPECT_EQ(*r.exitCode, c.exitCode);
        }
    }
}

TEST(CommandLine, RefusedOptionsAreNamedAndEndWithTwoBeforeAnythingElseActs) {
    const struct {
        const char* name;
        std::initializer_list<const char*> tokens;
        const char* complaint; // the one line said
        const char* actions;   // what ran before the refusal
    } cases[] = {
        {"--asm alone", {"--asm"}, "option --asm needs a source file", ""},
        {"--asm_prg with its source only",
         {"--asm_prg", "x.asm"},
         "option --asm_prg needs a source file and an output file; only part of it was given",
         ""},
        {"-limitcycles last",
         {"game.prg", "-limitcycles"},
         "option -limitcycles needs a number of cycles",
         ""},
        {"the option as it was typed",
         {"-LIMITCYCLES"},
         "option -LIMITCYCLES needs a number of cycles",
         ""},
        {"-c last", {"-c"}, "option -c needs a server address", ""},
        {"--mount-disk with one",
         {"--mount-disk", "a"},
         "option --mount-disk needs two arguments, the second a disk file; only part of it was "
         "given",
         ""},
        {"letters",
         {"-limitcycles", "abc"},
         "option -limitcycles needs a decimal number of cycles, not \"abc\"",
         ""},
        {"a sign",
         {"-limitcycles", "-1"},
         "option -limitcycles needs a decimal number of cycles, not \"-1\"",
         ""},
        {"an exponent",
         {"-limitcycles", "1e6"},
         "option -limitcycles needs a decimal number of cycles, not \"1e6\"",
         ""},
        {"nothing",
         {"-limitcycles", ""},
         "option -limitcycles needs a decimal number of cycles, not \"\"",
         ""},
        {"digits then blanks",
         {"-limitcycles", "12 "},
         "option -limitcycles needs a decimal number of cycles, not \"12 \"",
         ""},
        {"help before is done, the assembler after is not",
         {"-h", "-limitcycles", "x", "--asm", "a.asm"},
         "option -limitcycles needs a decimal number of cycles, not \"x\"",
         "help;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecorder actions;
        const tCommandLine r = ParseCommandLine(Tokens(c.tokens), actions);
        ASSERT_TRUE(r.exitCode.has_value());
        EXPECT_EQ(*r.exitCode, kExitBadCommandLine);
        ASSERT_EQ(actions.complaints.size(), 1u);
        EXPECT_EQ(actions.complaints[0], c.complaint);
        EXPECT_EQ(actions.log, c.actions);
    }
}

TEST(CommandLine, UnknownOptionsAreNamedAndStayEntryText) {
    const struct {
        std::initializer_list<const char*> tokens;
        const char* entryText;
        std::vector<std::string> complaints;
    } cases[] = {
        {{"-x", "game.d64"}, "-x game.d64", {"unknown option -x (taken as entry text)"}},
        {{"game.d64", "--mount-", "-warpx"},
         "--mount- -warpx",
         {"unknown option --mount- (taken as entry text)",
          "unknown option -warpx (taken as entry text)"}},
        // Numbers and single characters are entry text of their own.
        {{"game.d64", "-1"}, "-1", {}},
        {{"game.d64", "+5", "-"}, "+5 -", {}},
    };
    for (const auto& c : cases) {
        TRecorder actions;
        const tCommandLine r = ParseCommandLine(Tokens(c.tokens), actions);
        EXPECT_EQ(N(r.entryText), c.entryText);
        EXPECT_EQ(actions.complaints, c.complaints);
        EXPECT_FALSE(r.exitCode.has_value());
    }
}

TEST(CommandLine, WellFormedLinesSayNothing) {
    for (const tCase& c : kCases) {
        if (c.exitCode == kExitBadCommandLine || std::string(c.entryText).find('-') == 0) continue;
        SCOPED_TRACE(c.name);
        TRecorder actions;
        ParseCommandLine(Tokens(c.tokens), actions);
        EXPECT_TRUE(actions.complaints.empty());
    }
}

TEST(CommandLine, DecimalArgumentsAreDigitsOnlyAndClampTo32Bits) {
    const struct {
        const char16_t* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {u"0", true, 0},
        {u"3000000", true, 3000000},
        {u"007", true, 7},
        {u"4294967295", true, 0xFFFFFFFFu},
        {u"99999999999999999999", true, 0xFFFFFFFFu},
        {u"", false, 0},
        {u"+7", false, 0},
        {u" 7", false, 0},
        {u"7x", false, 0},
        {u"1e6", false, 0},
        {u"0x10", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.text));
        uint32_t value = 12345;
        EXPECT_EQ(ReadDecimal(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345u);
    }
}

TEST(CommandLine, ValueOptionsKeepTheirLastValue) {
    TRecorder actions;
    const tCommandLine r =
        ParseCommandLine(Tokens({"-c",           "host1",   "--joy",           "2:1",
                                 "-limitcycles", "5",       "-exitscreenshot", "a.png",
                                 "-c",           "host2",   "--joy",           "1",
                                 "-limitcycles", "3000000", "-exitscreenshot", "b.png",
                                 "--plugin",     "p1.so",   "--plugin",        "p2.so"}),
                         actions);
    ASSERT_TRUE(r.clientHost.has_value());
    EXPECT_EQ(N(*r.clientHost), "host2");
    ASSERT_TRUE(r.joystick.has_value());
    EXPECT_EQ(N(*r.joystick), "1");
    EXPECT_EQ(r.cycleLimit, 3000000u);
    EXPECT_EQ(N(r.exitScreenshotPath), "b.png");
    ASSERT_EQ(r.plugins.size(), 2u);
    EXPECT_EQ(N(r.plugins[0]), "p1.so");
    EXPECT_EQ(N(r.plugins[1]), "p2.so");
    EXPECT_EQ(r.serverRequests, 0u);
}

TEST(CommandLine, OutputSwitchesWarpAndDebugCartridge) {
    struct {
        std::initializer_list<const char*> tokens;
        bool video, audio, warp, debugCart;
    } cases[] = {
        {{}, true, true, false, false},
        {{"-nv"}, false, true, false, false},
        {{"-na"}, true, false, false, false},
        {{"--no-output"}, false, false, false, false},
        {{"-warp", "-debugcart"}, true, true, true, true},
    };
    for (const auto& c : cases) {
        TRecorder actions;
        const tCommandLine r = ParseCommandLine(Tokens(c.tokens), actions);
        EXPECT_EQ(r.video, c.video);
        EXPECT_EQ(r.audio, c.audio);
        EXPECT_EQ(r.warp, c.warp);
        EXPECT_EQ(r.debugCart, c.debugCart);
    }
}

TEST(CommandLine, NumbersReadAsTheCRuntimeDoesClampedTo32Bits) {
    struct {
        const char16_t* text;
        int32_t asInt;
        uint32_t asUnsigned;
    } cases[] = {
        {u"", 0, 0},
        {u"abc", 0, 0},
        {u"  42xyz", 42, 42},
        {u"+7", 7, 7},
        {u"-1", -1, 0xFFFFFFFFu},
        {u"4294967295", INT32_MAX, 0xFFFFFFFFu},
        {u"99999999999999999999", INT32_MAX, 0xFFFFFFFFu},
        {u"-2147483648", INT32_MIN, 0x80000000u},
        {u"-99999999999", INT32_MIN, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.text));
        EXPECT_EQ(TextToInt(c.text), c.asInt);
        EXPECT_EQ(TextToUnsigned(c.text), c.asUnsigned);
    }
}

TEST(CommandLine, HelpTextIsByteForByteWithOurVersion) {
    const std::string expected =
        "\n\nOmbrel [filename] [entry] [options] [--plugin] [plugin options]\n\noptions:\n-h "
        ".................... Show help and exit.\n-cd <directory> ....... Create a new game exe "
        "and exit.\n-s .................... Start Server.\n--server_sync ......... Start Server "
        "in synchronize mode only.\n-c <ip> ............... Start Client\n-nv "
        "................... No Video\n-na ................... No Audio\n--no-output "
        "........... No Audio/Video\n--asm <path> .......... Compile Asm File, Print Output and "
        "Exit\n--asm_prg <path> <out>..Compile Asm File, Print Output, Save prg File and "
        "Exit\n--plugin <path> ....... Load Plugin\n--mount <filename> .... Load Ombrel File "
        "without autostart\n--joy [mode:]device ... Set Joystick Device\n\nVersion: " +
        std::string(OMBREL_VERSION_TEXT) + "\n\n";
    EXPECT_EQ(HelpText(), expected);
    // The version text is the project version with the checkout's description.
    EXPECT_NE(std::string(OMBREL_VERSION_TEXT).find('.'), std::string::npos);
}

TEST(CommandLine, EveryOptionOfTheTableIsFoundWithItsArgumentCount) {
    const struct {
        const char* name;
        uint8_t arguments;
    } expected[] = {{"-cd", 1},         {"-h", 0},           {"-v", 0},
                    {"/h", 0},          {"--help", 0},       {"-s", 0},
                    {"-c", 1},          {"-nv", 0},          {"-na", 0},
                    {"--no-output", 0}, {"--plugin", 1},     {"--joy", 1},
                    {"--asm", 1},       {"--asm_prg", 2},    {"--server_sync", 0},
                    {"-warp", 0},       {"-limitcycles", 1}, {"-exitscreenshot", 1},
                    {"-debugcart", 0},  {"--mount-disk", 2}, {"--mount-crt", 1},
                    {"--mount", 1}};
    for (const auto& e : expected) {
        std::string s(e.name);
        const tOptionEntry* o = FindOption(std::u16string(s.begin(), s.end()));
        ASSERT_NE(o, nullptr) << e.name;
        EXPECT_EQ(o->arguments, e.arguments) << e.name;
    }
    EXPECT_EQ(FindOption(u"--mount-"), nullptr);
    EXPECT_EQ(FindOption(u"-warpx"), nullptr);
    EXPECT_EQ(FindOption(u""), nullptr);
}

} // namespace
} // namespace Ombrel
