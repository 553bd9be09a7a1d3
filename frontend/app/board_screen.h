#pragma once

// CPU::CBoardScreen: the machine as the emulator's front end. This part holds the
// power-on: ROM images (configured files, else the built-in ones), the resets, the
// "-debugcart" cartridge and the fast start-up; it also keeps the emulated clock chips in
// step with the PC clock and routes the debug cartridge's exit register to the message
// loop's quit request. CPU::CBoardSave derives from it; only that class is built.

#include <cstdint>
#include <string>

#include "machine/board/board.h"

namespace CPU {

class CBoardScreen : public CBoard {
public:
    // The configuration values power-on reads, with their defaults; the configuration
    // page owns them once it exists.
    struct tPowerOnSettings {
        // KERNAL, BASIC and character ROM files; empty: the built-in image.
        std::u16string romFiles[3];
        bool fastStartup = false; // "Fast Startup"
        uint32_t syncPcTime = 0;  // "Sync PC Time": 0 off, 1 CIA1, 2 CIA2, 3 both
    };

    // The PC-time counter starts here at power-on, so the first slice syncs the clocks.
    static constexpr uint32_t kPcTimeSyncMs = 60000;

    CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound);
    ~CBoardScreen() override;

    bool Run(uint32_t ms) override;
    virtual void PowerOn(bool hard, ISStream* cartridge);

    tPowerOnSettings& PowerOnSettings() { return settings_; }
    // Whether the KERNAL image in use is the built-in one.
    bool KernalBuiltIn() const { return kernalBuiltIn_; }
    // Whether KERNAL, BASIC and character ROM are all in place (after PowerOn).
    bool RomsComplete();

    // A medium that cannot be loaded says so on stderr as well, with its name and why:
    // a run without a window has no status line. With quit on, the first such failure
    // also ends the run with that exit code (a script tells it from the cycle limit).
    void MediumFailed(const char16_t* name, const char* status, const char* reason) override;
    void MediumUnknown(const char16_t* name) override;
    void SetQuitOnLoadFailure(bool quit, int32_t exitCode) {
        quitOnLoadFailure_ = quit;
        loadFailureExitCode_ = exitCode;
    }
    uint32_t LoadFailures() const { return loadFailures_; }
    // The start file or a mount file of the command line: opened and handed to LoadFile;
    // a file that cannot be opened, and one of a kind the loader does not know, fail as
    // a medium does. False when it failed so far (a later action may still fail).
    bool LoadCommandLineFile(const std::u16string& path, int32_t entry, bool autostart);

private:
    static void OnQuit(void* self, int exitCode);

    tPowerOnSettings settings_;
    uint32_t pcTime_ = 0;
    bool kernalBuiltIn_ = true;
    bool quitOnLoadFailure_ = false;
    int32_t loadFailureExitCode_ = 0;
    uint32_t loadFailures_ = 0;
    // While a command-line file loads: a kind the loader does not know is a failure.
    bool commandLineLoad_ = false;
};

// The front end's board; for now it only answers that it is the front end, which lets
// power-on use the fast start-up.
class CBoardSave : public CBoardScreen {
public:
    using CBoardScreen::CBoardScreen;
    bool AllowsFastStartup() override { return true; }
};

} // namespace CPU
