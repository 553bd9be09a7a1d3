#pragma once

// CPU::CBoardScreen: the machine as the emulator's front end. This part holds the
// power-on: ROM images (configured files, else the built-in ones), the resets, the
// "-debugcart" cartridge and the fast start-up; it also keeps the emulated clock chips in
// step with the PC clock and routes the debug cartridge's exit register to the message
// loop's quit request. CPU::CBoardSave derives from it; only that class is built.

#include <cstdint>
#include <string>

#include "frontend/config/config.h"
#include "machine/board/board.h"

namespace CPU {

// A file dialog's filter: its description and its patterns, ";" between them.
struct tFileFilter {
    const char* description;
    const char* patterns;
};

class CBoardScreen : public CBoard {
public:
    // The PC-time counter starts here at power-on, so the first slice syncs the clocks.
    static constexpr uint32_t kPcTimeSyncMs = 60000;

    CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound);
    ~CBoardScreen() override;

    bool Run(uint32_t ms) override;
    virtual void PowerOn(bool hard, ISStream* cartridge);

    // The configuration page with the settings record.
    CConfig& Config() { return config_; }

    // Reads the settings file into the record (before power-on); false when there is
    // none, and the defaults stay.
    bool LoadConfig() override;
    // The configuration's named values first, then the machine's. The two-argument form is
    // the plugins' (applied at once, the file keeps the stored value).
    bool SetSetting(const char* key, int32_t value) override;
    bool SetSetting(const char* key, int32_t value, bool apply, bool temporary);
    bool GetSetting(const char* key, int32_t* value, char* text) override;
    // A new host joystick with the configured button functions, handed to the CIA pair.
    virtual void CreateJoystick();

    // Commands of the configuration page: 32775 shows the help screen, 32780 switches the
    // joysticks; every command then takes the machine's own road.
    bool Command(uint32_t id) override;
    static constexpr uint32_t kCommandHelp = 32775;
    static constexpr uint32_t kCommandToggleJoystick = 32780;
    // Opens a full-screen page: the arrow pointer, the overlay screen, the page active and
    // the sound paused. The caller has prepared the page.
    void ShowPage(IBoard* page);
    // The configuration page for its kind; the machine's answer for the others.
    IBoard* GetSubBoard(uint32_t kind) override;
    // The open or save dialog of the emulator's window. name: the proposed name of a save
    // dialog; it receives the chosen path. False when cancelled (always without a display).
    virtual bool FileDialog(std::u16string& name, const tFileFilter& filter, const char* title,
                            bool save);
    // The disk editor on a drive (the disk editor page comes with its own work).
    virtual void OpenDiskModPage(int32_t drive, int32_t entry);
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

    CConfig config_;
    uint32_t pcTime_ = 0;
    bool kernalBuiltIn_ = true;
    bool quitOnLoadFailure_ = false;
    int32_t loadFailureExitCode_ = 0;
    uint32_t loadFailures_ = 0;
    // While a command-line file loads: a kind the loader does not know is a failure.
    bool commandLineLoad_ = false;
};

// The front end's board: it answers that it is the front end, which lets power-on use the
// fast start-up, and writes the settings file when it goes.
class CBoardSave : public CBoardScreen {
public:
    using CBoardScreen::CBoardScreen;
    ~CBoardSave() override;
    bool AllowsFastStartup() override { return true; }
    // The hot keys after the machine's keys: F9 opens the configuration page.
    void KeyDown(uint32_t virtualKey) override;
    // The toolbar's configuration and help buttons: each closes the page it would open
    // when that page shows, else opens it.
    void PressConfigurationButton();
    void PressHelpButton();
    // Writes the settings file when the record changed.
    void SaveConfig() override;
};

} // namespace CPU
