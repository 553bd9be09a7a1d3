#pragma once

// The emulator's command line: `Ombrel [file] [entry] [options]`.
//
// Tokens are read in order. An option takes the tokens after it as its arguments, as they
// stand, even when they look like options; it acts as soon as its arguments are complete,
// and an option still short of arguments at the end does nothing. A token that is no
// option becomes the start file when it is the first such token, has two or more
// characters and does not start with "-" (on Linux a token starting with "/" is a path:
// only "/h" is an option). Every other plain token joins the entry text, and once entry
// text has begun no later token becomes the start file.
//
// A command line that cannot mean what it says is refused: an option without all its
// arguments at the end, or "-limitcycles" with anything but a decimal number, is named
// on stderr and ends the program with kExitBadCommandLine before anything is built or
// acted on after it. A token that looks like an option but is none is named too, and
// stays entry text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ombrel {

// What the options that act at once do; main gives the real actions, tests record them.
class ICommandLineActions {
public:
    virtual ~ICommandLineActions() = default;
    virtual void PrintHelp() = 0;
    // "--asm" (output empty) and "--asm_prg"; the exit code.
    virtual int32_t AssembleToConsole(const std::u16string& source,
                                      const std::u16string& output) = 0;
    // "-cd"; false (nothing built) ends the program with kExitGameExeFailed.
    virtual bool BuildGameExe(const std::u16string& path) = 0;
    // "-s" and "--server_sync" (sync: host streaming not allowed).
    virtual void StartServer(bool sync) = 0;
    // One line about the command line for the user (stderr), without the line end.
    virtual void Complain(const std::string& line) = 0;
};

// The exit code of a command line that is refused.
constexpr int32_t kExitBadCommandLine = 2;
// The exit code of "-cd" when no game executable could be built.
constexpr int32_t kExitGameExeFailed = 1;

// Option codes, in the order of the option table.
enum class EOption : uint8_t {
    None = 0,
    GameExe = 1,         // "-cd" <path>
    Help = 2,            // "-h", "-v", "/h", "--help"
    StartFile = 3,       // a plain token taken as the start file
    Server = 4,          // "-s"
    Client = 5,          // "-c" <host>
    NoVideo = 6,         // "-nv"
    NoAudio = 7,         // "-na"
    NoOutput = 8,        // "--no-output"
    Plugin = 9,          // "--plugin" <path>
    Joystick = 10,       // "--joy" <[mode:]device>
    Asm = 11,            // "--asm" <source>
    AsmPrg = 12,         // "--asm_prg" <source> <output>
    ServerSync = 13,     // "--server_sync"
    Warp = 14,           // "-warp"
    LimitCycles = 15,    // "-limitcycles" <number>
    ExitScreenshot = 16, // "-exitscreenshot" <path>
    DebugCart = 17,      // "-debugcart"
    MountDisk = 18,      // "--mount-disk" <ignored> <path>
    MountCrt = 19,       // "--mount-crt" <path>
    Mount = 20,          // "--mount" <path>
};

struct tOptionEntry {
    const char* name;
    EOption code;
    uint8_t arguments;
    // What the arguments are, for a message that names a missing one.
    const char* argumentText;
};

// The option table; names are matched against whole tokens, ignoring the case of ASCII
// letters.
const std::vector<tOptionEntry>& OptionTable();
// The option a token names, or null.
const tOptionEntry* FindOption(const std::u16string& token);

struct tCommandLine {
    // Set by "-cd", help, "--asm" and "--asm_prg"; the last one counts. When set, main
    // ends with it before building anything.
    std::optional<int32_t> exitCode;
    std::u16string startFile;
    std::u16string mountFile;
    std::optional<std::u16string> clientHost; // "-c"
    std::optional<std::u16string> joystick;   // "--joy"
    std::vector<std::u16string> plugins;      // "--plugin", in order
    bool video = true;
    bool audio = true;
    bool warp = false;
    bool debugCart = false;
    // How many servers "-s" and "--server_sync" asked for (one is started).
    uint32_t serverRequests = 0;
    // Tokens that are neither options, arguments nor the start file, joined by blanks.
    std::u16string entryText;
    uint32_t cycleLimit = 0; // 0: no limit
    std::u16string exitScreenshotPath;
};

// Reads the tokens after the program name.
tCommandLine ParseCommandLine(const std::vector<std::u16string>& tokens,
                              ICommandLineActions& actions);

// The integer value of a text as the C runtime's decimal conversion reads it (leading
// blanks, optional sign, digits), clamped to 32 bits; 0 without digits.
int32_t TextToInt(const std::u16string& text);
// The same read as unsigned: a minus sign negates modulo 2^32, too large values clamp to
// 0xFFFFFFFF.
uint32_t TextToUnsigned(const std::u16string& text);
// A number option's argument: decimal digits and nothing else, too large values clamped
// to 0xFFFFFFFF. False for any other text (a sign, blanks, "1e6", nothing).
bool ReadDecimal(const std::u16string& text, uint32_t* value);

// The help text, with the version text in it.
std::string HelpText();

} // namespace Ombrel
