// Command lines from arbitrary bytes (tokens split at zero bytes): every token either
// becomes the start file, entry text or an option with its arguments, or the line is
// refused with a message; nothing reads past the tokens given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/entry/command_line.h"
#include "platform/path.h"

namespace {

class TQuietActions : public Ombrel::ICommandLineActions {
public:
    void PrintHelp() override {}
    int32_t AssembleToConsole(const std::u16string&, const std::u16string&) override { return 0; }
    bool BuildGameExe(const std::u16string&) override { return false; }
    void StartServer(bool) override {}
    void Complain(const std::string&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> tokens;
    size_t begin = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            tokens.push_back(
                platform::FromUtf8(reinterpret_cast<const char*>(data + begin), i - begin));
            begin = i + 1;
        }
    }
    TQuietActions actions;
    const Ombrel::tCommandLine line = Ombrel::ParseCommandLine(tokens, actions);
    // The only codes a parse gives: done (help), refused, or the game executable that the
    // quiet actions never build.
    if (line.exitCode && *line.exitCode != 0 && *line.exitCode != Ombrel::kExitBadCommandLine &&
        *line.exitCode != Ombrel::kExitGameExeFailed)
        __builtin_trap();
    return 0;
}
