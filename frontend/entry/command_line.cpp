#include "frontend/entry/command_line.h"

#include <algorithm>

#include "base/ascii.h"
#include "ombrel_version.h"
#include "platform/path.h"

namespace Ombrel {

namespace {

bool EqualsNoCase(const std::u16string& token, const char* name) {
    return AsciiEqualsNoCase(token.data(), token.size(), name);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Sign and magnitude of the leading number, the magnitude saturated above 2^32.
struct tNumber {
    bool negative = false;
    uint64_t magnitude = 0;
    bool digits = false;
};

tNumber ReadNumber(const std::u16string& text) {
    tNumber n;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        n.negative = text[i] == u'-';
        ++i;
    }
    constexpr uint64_t kSaturated = uint64_t{1} << 33;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n.digits = true;
        n.magnitude = n.magnitude * 10 + static_cast<uint64_t>(text[i] - u'0');
        if (n.magnitude > kSaturated) n.magnitude = kSaturated;
    }
    return n;
}

// A token that reads as a number ("-1", "+5") is entry text of its own kind, not a
// mistyped option.
bool IsSignedNumber(const std::u16string& token) {
    size_t i = (!token.empty() && (token[0] == u'-' || token[0] == u'+')) ? 1 : 0;
    if (i == token.size()) return false;
    for (; i < token.size(); ++i)
        if (token[i] < u'0' || token[i] > u'9') return false;
    return true;
}

std::string Narrow(const std::u16string& text) {
    return platform::ToUtf8(text.c_str(), text.size());
}

// The state of the parse between tokens.
class TParser {
public:
    TParser(ICommandLineActions& actions) : actions_(actions) {}

    void Token(const std::u16string& token) {
        // After a refused option nothing more is read or done.
        if (refused_) return;
        if (pending_) {
            arguments_.push_back(token);
        } else if (const tOptionEntry* option = FindOption(token)) {
            pending_ = option;
            pendingToken_ = token;
        } else if (!entryStarted_ && token.size() >= 2 && token[0] != u'-' &&
                   result_.startFile.empty()) {
            result_.startFile = token;
        } else {
            if (token.size() >= 2 && token[0] == u'-' && !IsSignedNumber(token))
                actions_.Complain("unknown option " + Narrow(token) + " (taken as entry text)");
            if (!result_.entryText.empty()) result_.entryText += u' ';
            result_.entryText += token;
            entryStarted_ = true;
        }
        if (pending_ && arguments_.size() == pending_->arguments) {
            Act(pending_->code);
            pending_ = nullptr;
            arguments_.clear();
        }
    }

    tCommandLine Take() {
        if (pending_ && !refused_) {
            Refuse("option " + Narrow(pendingToken_) + " needs " + pending_->argumentText +
                   (arguments_.empty() ? "" : "; only part of it was given"));
        }
        return std::move(result_);
    }

private:
    void Refuse(const std::string& line) {
        actions_.Complain(line);
        result_.exitCode = kExitBadCommandLine;
        refused_ = true;
    }

    void Act(EOption code) {
        switch (code) {
        case EOption::GameExe:
            // A game executable that was not built is a failure a script must see.
            result_.exitCode = actions_.BuildGameExe(arguments_[0]) ? 0 : kExitGameExeFailed;
            break;
        case EOption::Help:
            actions_.PrintHelp();
            result_.exitCode = 0;
            break;
        case EOption::Server:
        case EOption::ServerSync:
            ++result_.serverRequests;
            actions_.StartServer(code == EOption::ServerSync);
            break;
        case EOption::Client: result_.clientHost = arguments_[0]; break;
        case EOption::NoVideo: result_.video = false; break;
        case EOption::NoAudio: result_.audio = false; break;
        case EOption::NoOutput:
            result_.video = false;
            result_.audio = false;
            break;
        case EOption::Plugin: result_.plugins.push_back(arguments_[0]); break;
        case EOption::Joystick: result_.joystick = arguments_[0]; break;
        case EOption::Asm: result_.exitCode = actions_.AssembleToConsole(arguments_[0], u""); break;
        case EOption::AsmPrg:
            result_.exitCode = actions_.AssembleToConsole(arguments_[0], arguments_[1]);
            break;
        case EOption::Warp: result_.warp = true; break;
        case EOption::LimitCycles:
            if (!ReadDecimal(arguments_[0], &result_.cycleLimit))
                Refuse("option " + Narrow(pendingToken_) +
                       " needs a decimal number of cycles, not \"" + Narrow(arguments_[0]) + "\"");
            break;
        case EOption::ExitScreenshot: result_.exitScreenshotPath = arguments_[0]; break;
        case EOption::DebugCart: result_.debugCart = true; break;
        case EOption::MountDisk: result_.mountFile = arguments_[1]; break;
        case EOption::MountCrt:
        case EOption::Mount: result_.mountFile = arguments_[0]; break;
        case EOption::None:
        case EOption::StartFile: break;
        }
    }

    ICommandLineActions& actions_;
    tCommandLine result_;
    const tOptionEntry* pending_ = nullptr;
    // The pending option as it was typed.
    std::u16string pendingToken_;
    std::vector<std::u16string> arguments_;
    bool entryStarted_ = false;
    bool refused_ = false;
};

} // namespace

const std::vector<tOptionEntry>& OptionTable() {
    static const std::vector<tOptionEntry> table = {
        {"-cd", EOption::GameExe, 1, "a folder or a cartridge file"},
        {"-h", EOption::Help, 0, ""},
        {"-v", EOption::Help, 0, ""},
        {"/h", EOption::Help, 0, ""},
        {"--help", EOption::Help, 0, ""},
        {"-s", EOption::Server, 0, ""},
        {"-c", EOption::Client, 1, "a server address"},
        {"-nv", EOption::NoVideo, 0, ""},
        {"-na", EOption::NoAudio, 0, ""},
        {"--no-output", EOption::NoOutput, 0, ""},
        {"--plugin", EOption::Plugin, 1, "a plugin file"},
        {"--joy", EOption::Joystick, 1, "[mode:]device"},
        {"--asm", EOption::Asm, 1, "a source file"},
        {"--asm_prg", EOption::AsmPrg, 2, "a source file and an output file"},
        {"--server_sync", EOption::ServerSync, 0, ""},
        {"-warp", EOption::Warp, 0, ""},
        {"-limitcycles", EOption::LimitCycles, 1, "a number of cycles"},
        {"-exitscreenshot", EOption::ExitScreenshot, 1, "a PNG file"},
        {"-debugcart", EOption::DebugCart, 0, ""},
        {"--mount-disk", EOption::MountDisk, 2, "two arguments, the second a disk file"},
        {"--mount-crt", EOption::MountCrt, 1, "a cartridge file"},
        {"--mount", EOption::Mount, 1, "a file"},
    };
    return table;
}

const tOptionEntry* FindOption(const std::u16string& token) {
    for (const tOptionEntry& option : OptionTable())
        if (EqualsNoCase(token, option.name)) return &option;
    return nullptr;
}

tCommandLine ParseCommandLine(const std::vector<std::u16string>& tokens,
                              ICommandLineActions& actions) {
    TParser parser(actions);
    for (const std::u16string& token : tokens)
        parser.Token(token);
    return parser.Take();
}

int32_t TextToInt(const std::u16string& text) {
    const tNumber n = ReadNumber(text);
    if (n.negative) {
        return n.magnitude >= uint64_t{0x80000000} ? INT32_MIN : -static_cast<int32_t>(n.magnitude);
    }
    return n.magnitude > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(n.magnitude);
}

uint32_t TextToUnsigned(const std::u16string& text) {
    const tNumber n = ReadNumber(text);
    if (n.magnitude > uint64_t{0xFFFFFFFF}) return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(n.magnitude);
    return n.negative ? 0u - value : value;
}

bool ReadDecimal(const std::u16string& text, uint32_t* value) {
    if (text.empty()) return false;
    uint64_t n = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - u'0'), 0xFFFFFFFFu);
    }
    *value = static_cast<uint32_t>(n);
    return true;
}

std::string HelpText() {
    return "\n\nOmbrel [filename] [entry] [options] [--plugin] [plugin options]\n\noptions:\n"
           "-h .................... Show help and exit.\n"
           "-cd <directory> ....... Create a new game exe and exit.\n"
           "-s .................... Start Server.\n"
           "--server_sync ......... Start Server in synchronize mode only.\n"
           "-c <ip> ............... Start Client\n"
           "-nv ................... No Video\n"
           "-na ................... No Audio\n"
           "--no-output ........... No Audio/Video\n"
           "--asm <path> .......... Compile Asm File, Print Output and Exit\n"
           "--asm_prg <path> <out>..Compile Asm File, Print Output, Save prg File and Exit\n"
           "--plugin <path> ....... Load Plugin\n"
           "--mount <filename> .... Load Ombrel File without autostart\n"
           "--joy [mode:]device ... Set Joystick Device\n"
           "\nVersion: " OMBREL_VERSION_TEXT "\n\n";
}

} // namespace Ombrel
