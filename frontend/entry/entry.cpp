#include "frontend/entry/entry.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "frontend/app/board_screen.h"
#include "frontend/entry/command_line.h"
#include "frontend/entry/entry_values.h"
#include "frontend/entry/joystick_option.h"
#include "frontend/loop/debug_cartridge.h"
#include "frontend/loop/message_loop.h"
#include "frontend/loop/message_pump.h"
#include "frontend/loop/quit_queue.h"
#include "frontend/window/gl_main.h"
#include "frontend/window/window_pump.h"
#include "platform/path.h"
#include "platform/sdl/wave_out.h"

namespace Ombrel {

namespace {

void Later(const char* what) {
    std::fprintf(stderr, "Ombrel: %s: not available in this version yet; ignored\n", what);
}

// The loader's own status line says so too; a run without video would not show it.
void CannotOpen(const std::u16string& path) {
    std::fprintf(stderr, "Ombrel: cannot open %s\n", platform::ToUtf8(path.c_str()).c_str());
}

// The options that act at once, as the command-line program does them.
class TEntryActions : public ICommandLineActions {
public:
    void PrintHelp() override {
        const std::string text = HelpText();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    int32_t AssembleToConsole(const std::u16string& source, const std::u16string& output) override {
        return Ombrel::AssembleToConsole(TString(source.c_str()), TString(output.c_str()));
    }
    bool BuildGameExe(const std::u16string&) override {
        Later("building a game executable (-cd)");
        return false;
    }
    void StartServer(bool) override { Later("the built-in game server (-s, --server_sync)"); }
};

} // namespace

int OmbrelMain(int argc, char** argv) {
    std::vector<std::u16string> tokens;
    for (int i = 1; i < argc; ++i)
        tokens.push_back(platform::FromUtf8(argv[i]));
    TEntryActions actions;
    tCommandLine options = ParseCommandLine(tokens, actions);
    if (options.exitCode) return *options.exitCode;

    if (options.clientHost) Later("the netplay client (-c)");
    if (!options.plugins.empty()) Later("plugins (--plugin)");

    // The machine's sound plays through SDL's audio device.
    platform::UseSdlWaveOut();

    TEntryValues& values = ProcessEntryValues();
    values.entryText = options.entryText;
    values.cycleLimit = options.cycleLimit;
    values.exitScreenshotPath = options.exitScreenshotPath;

    // Signals end the run as closing the window does.
    InstallQuitSignals();
    // With video the window's pump hands SDL's events to the window; without it the only
    // messages are quit requests.
    std::unique_ptr<IMessagePump> pump;
    std::unique_ptr<CPU::IWindow> window;
    if (options.video) {
        pump = std::make_unique<TWindowPump>();
        window = std::make_unique<TGlMain>();
    } else {
        pump = std::make_unique<THeadlessPump>();
        window = std::make_unique<TGlMainOff>();
    }
    std::unique_ptr<CMessageLoopWindows> loop =
        options.warp ? std::make_unique<CMessageLoopWindowsWarp>(pump.get())
                     : std::make_unique<CMessageLoopWindows>(pump.get());
    std::unique_ptr<CPU::CSMem> debugCartridge;
    if (options.debugCart) debugCartridge = MakeDebugCartridge();

    int32_t exitCode = 0;
    {
        CPU::CBoardSave board(window.get(), loop.get(), options.audio);
        board.Attach(nullptr);
        if (options.video && window->Handle() == nullptr) {
            std::fprintf(stderr, "Ombrel: no display to open the emulator's window on; use -nv "
                                 "or --no-output to run without video\n");
            exitCode = 1;
        } else {
            board.PowerOn(true, debugCartridge.get());
            std::u16string startFile = options.startFile;
            if (startFile.empty()) {
                if (const char* script = std::getenv("SCRIPT_FILENAME"))
                    startFile = platform::FromUtf8(script);
            }
            if (!options.mountFile.empty()) {
                CPU::CSFile mount(options.mountFile.c_str());
                if (!board.LoadFile(&mount, 0, false)) CannotOpen(options.mountFile);
            }
            if (!startFile.empty()) {
                CPU::CSFile start(startFile.c_str());
                if (!board.LoadFile(&start, TextToInt(values.entryText), true))
                    CannotOpen(startFile);
            }
            if (options.joystick) ApplyJoystickOption(board, *options.joystick);
            exitCode = board.RunMessageLoop();
        }
    }
    // The machine goes first: its destructor still leaves the window's event lists and
    // the loop it was built with.
    window.reset();
    loop.reset();
    debugCartridge.reset();
    RemoveQuitSignals();
    return exitCode;
}

} // namespace Ombrel
