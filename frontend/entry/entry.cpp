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
#include "frontend/games/game_list_file.h"
#include "frontend/loop/debug_cartridge.h"
#include "frontend/loop/message_loop.h"
#include "frontend/loop/message_pump.h"
#include "frontend/loop/quit_queue.h"
#include "frontend/window/gl_main.h"
#include "frontend/window/window_pump.h"
#include "net/server.h"
#include "net/socket.h"
#include "platform/exe_resources.h"
#include "platform/path.h"
#include "platform/sdl/joystick.h"
#include "platform/sdl/wave_out.h"

namespace Ombrel {

namespace {

// The exit code of a run without a window that cannot start what it was asked to.
constexpr int32_t kExitCannotStart = 2;
// The built-in game server's port, where the client also looks for a server by default.
constexpr uint16_t kGamePort = 35272;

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
    bool BuildGameExe(const std::u16string& path) override {
        const bool built = CPU::BuildGameExe(path);
        if (!built)
            std::fprintf(stderr, "Ombrel: could not build a game executable from %s\n",
                         platform::ToUtf8(path.c_str()).c_str());
        return built;
    }
    void StartServer(bool sync) override {
        // One server per emulator: a second "-s" keeps the first.
        TEntryValues& values = ProcessEntryValues();
        if (values.builtInServer) return;
        auto* server = new OmbrelNET::CNetServer();
        if (sync) server->SetStreamingAllowed(false);
        if (!server->Start(tSocketAddressInet("0.0.0.0", kGamePort), nullptr, 0)) {
            // Another server holds the port (a second emulator's, say): the client joins
            // whichever answers there.
            std::fprintf(stderr,
                         "Ombrel: the game server could not be started on port %u (the port is "
                         "in use); joining the server that holds it\n",
                         unsigned(kGamePort));
            delete server;
            return;
        }
        values.builtInServer = server;
    }
    void Complain(const std::string& line) override {
        std::fprintf(stderr, "Ombrel: %s\n", line.c_str());
    }
};

} // namespace

int OmbrelMain(int argc, char** argv) {
    std::vector<std::u16string> tokens;
    for (int i = 1; i < argc; ++i)
        tokens.push_back(platform::FromUtf8(argv[i]));
    TEntryActions actions;
    tCommandLine options = ParseCommandLine(tokens, actions);
    if (options.exitCode) return *options.exitCode;

    // A game executable's games and cartridge, from its own trailer.
    platform::RegisterOwnResources();
    // The machine's sound plays through SDL's audio device.
    platform::UseSdlWaveOut();
    // PC game controllers through SDL's joystick layer.
    platform::UseSdlJoysticks();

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
        // Without a window nobody sees the status line: a file that cannot be loaded
        // ends the run, whenever its failure shows.
        board.SetQuitOnLoadFailure(!options.video, kExitCannotStart);
        board.Attach(nullptr);
        if (options.video && window->Handle() == nullptr) {
            std::fprintf(stderr, "Ombrel: no display to open the emulator's window on; use -nv "
                                 "or --no-output to run without video\n");
            exitCode = kExitCannotStart;
        } else {
            board.PowerOn(true, debugCartridge.get());
            // A plugin that cannot be used has said why; a run without a window that was
            // asked for it cannot do what it was started for.
            bool pluginsLoaded = true;
            if (options.plugins.empty()) pluginsLoaded = board.LoadConfiguredPlugin();
            for (const std::u16string& plugin : options.plugins)
                pluginsLoaded = board.LoadPlugin(plugin.c_str(), true) && pluginsLoaded;
            // The netplay game before the files: the client runs the machine.
            bool netFailed = false;
            if (options.clientHost || options.serverRequests > 0) {
                const std::string host = options.clientHost
                                             ? platform::ToUtf8(options.clientHost->c_str())
                                             : "127.0.0.1";
                board.ConnectNet(host.c_str(), 0, nullptr);
                netFailed = board.NetClient() == nullptr;
            }
            std::u16string startFile = options.startFile;
            if (startFile.empty()) {
                if (const char* script = std::getenv("SCRIPT_FILENAME"))
                    startFile = platform::FromUtf8(script);
            }
            if (!options.mountFile.empty()) board.LoadCommandLineFile(options.mountFile, 0, false);
            if (!startFile.empty())
                board.LoadCommandLineFile(startFile, TextToInt(values.entryText), true);
            if (options.joystick) ApplyJoystickOption(board, *options.joystick);
            // The reset has named each missing ROM image. A window still shows the
            // machine as it is; a run without one would only run a broken machine.
            const bool romsMissing = !board.RomsComplete();
            if (!options.video && romsMissing)
                std::fprintf(stderr, "Ombrel: ROM images are missing; nothing to run\n");
            if (!options.video &&
                (romsMissing || netFailed || board.LoadFailures() != 0 || !pluginsLoaded))
                exitCode = kExitCannotStart;
            else
                exitCode = board.RunMessageLoop();
        }
    }
    // The machine goes first: its destructor still leaves the window's event lists and
    // the loop it was built with.
    window.reset();
    loop.reset();
    // A game server started from the menu stops with the program.
    delete values.builtInServer;
    values.builtInServer = nullptr;
    debugCartridge.reset();
    RemoveQuitSignals();
    return exitCode;
}

} // namespace Ombrel
