#pragma once

// CPU::CBoardScreen: the machine as the emulator's front end. It owns the menu pages and
// answers which page belongs to a kind, turns the accelerator commands into actions,
// powers the machine on (ROM images from the configured files, else the built-in ones;
// the cartridge, game list, snapshot chooser, plugin cartridge or RAM expansion, in that
// order; the fast start-up), keeps the emulated clock chips in step with the PC clock,
// hands each frame to the window with its toolbar picture and to the plugins, and offers
// the file dialogs. CBoardSave derives from it; only that class is built.
//
//   board_screen.cpp    construction, pages, power-on, the clock sync, the frame end
//   board_commands.cpp  commands, the speed, devices, dropped files, joystick buttons
//   board_dialogs.cpp   the open and save dialogs
//   board_snapshot.cpp  snapshots with the plugin block, quick save and load

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/config/config.h"
#include "frontend/games/game_list.h"
#include "frontend/menus/disk_mod.h"
#include "frontend/menus/plugin_page.h"
#include "frontend/net/net_config_page.h"
#include "machine/board/board.h"
#include "machine/interfaces/joystick.h"
#include "media/psid/sid_menu.h"
#include "platform/dialogs.h"
#include "platform/sdl/message_box.h"

namespace CPU {

// A file dialog's filter: its description and its patterns, ";" between them.
using tFileFilter = platform::tFileFilter;

// The page while the window is minimised: it runs no machine and draws nothing. A key or
// a press reaches it only when the window shows after all (a window system without a
// window manager never minimises): onInput, when set, is told.
class CDummyBoard : public IBoard {
public:
    bool Run(uint32_t ms) override {
        (void)ms;
        return true;
    }
    uint32_t Kind() override { return kKindDummy; }
    bool FrameTick() override { return true; }
    void KeyDown(uint32_t) override { Input(); }
    void OnMouseDown(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) override { Input(); }

    std::function<void()> onInput;

private:
    void Input() {
        if (onInput) onInput();
    }
};

class CBoardScreen : public CBoard {
public:
    // The PC-time counter starts here at power-on, so the first slice syncs the clocks.
    static constexpr uint32_t kPcTimeSyncMs = 60000;

    // Command ids of the accelerator table that the front end acts on.
    static constexpr uint32_t kCommandHelp = 32775;
    static constexpr uint32_t kCommandQuickLoad = 32777;
    static constexpr uint32_t kCommandQuickSave = 32778;
    static constexpr uint32_t kCommandSpeed = 32779;
    static constexpr uint32_t kCommandToggleJoystick = 32780;
    static constexpr uint32_t kCommandUnloadDevices = 32782;
    static constexpr uint32_t kCommandOpenFiles = 32786;
    static constexpr uint32_t kCommandPages = 32788;
    static constexpr uint32_t kCommandChat = 32790;
    static constexpr uint32_t kCommandScreenshot = 32792;
    // Ombrel's own: a joystick button's power cycle, posted like the other button actions.
    // The power-on replaces the host joystick, which is still inside its read of the
    // buttons when it reports one.
    static constexpr uint32_t kCommandPowerCycle = 32800;

    // Joystick button actions ("Button %d"); 0, 1, 7 and 8 are the joystick's own.
    enum TButtonAction : int32_t {
        kButtonOff = 0,
        kButtonFire = 1,
        kButtonQuickSave = 2,
        kButtonQuickLoad = 3,
        kButtonSpeed = 4,
        kButtonSpace = 5,
        kButtonReturn = 6,
        kButtonPaddleX = 7,
        kButtonPaddleY = 8,
        kButtonPowerCycle = 9,
    };
    // How long a button's key stays pressed.
    static constexpr uint32_t kButtonKeyCycles = 20000;
    // Dropped files beyond these are left out.
    static constexpr uint32_t kMaxDroppedFiles = 64;
    static constexpr int32_t kSpeedNormal = 1;
    static constexpr int32_t kSpeedHigh = 5;

    CBoardScreen(IWindow* window, IMessageLoop* loop, bool realSound,
                 const IClock* clock = nullptr);
    ~CBoardScreen() override;

    bool Run(uint32_t ms) override;
    bool Command(uint32_t id) override;
    void OpenDroppedFiles(const tFileList& files) override;
    void FrameDone() override;
    IBoard* GetSubBoard(uint32_t kind) override;
    virtual void PowerOn(bool hard, ISStream* cartridge);

    // The file dialogs, owned by the emulator's window (none without one). Open: path
    // is cleared first; save: path is the name offered. True when a name was chosen.
    bool FileDialog(std::u16string& path, const tFileFilter& filter, const char* title,
                    bool save) override;
    // Several files: at most `max` paths; their number, 0 when cancelled.
    uint32_t MultiFileDialog(std::vector<std::u16string>& paths, uint32_t max,
                             const tFileFilter& filter, const char* title) override;

    // ---- snapshots (board_snapshot.cpp) ----
    // The machine's snapshot with the plugin block: the plugins' data while plugins are
    // loaded and the stream carries no mode bits. False when a byte was not written.
    bool SaveState(ISStream* stream) override;
    // A snapshot into the machine, the pages around it closed; after a load the port
    // sources and the drives' settings are applied again and the next slice syncs the
    // clocks. False, with the machine as it was, for a file that is no snapshot, a newer
    // version or one that is refused part-way.
    bool LoadState(ISStream* stream) override;
    // Alt+F2: the in-memory quick snapshot of a netplay game, else the quick snapshot file
    // once changed disks were offered for saving. LoadState's result: false for a
    // cancelled question, a missing or a refused file.
    bool QuickLoadSnapshot();
    // The in-memory quick snapshot during a netplay game (unless forceFile); else a file:
    // the quick snapshot file, or with dialog the name chosen in "Save Snapshot" (".s64"
    // added when it does not end so). A file is written whole or not at all: the old one
    // stays until the new one is complete. True when it was written.
    virtual bool SaveSnapshotFile(bool forceFile, bool dialog);
    // Alt+F2 and Alt+F3 with their status texts; a quick save is refused while a drive is
    // busy.
    bool QuickLoad();
    bool QuickSave();
    // A file of that name in the documents folder; the bare name without one.
    static std::u16string DocumentsFile(const char16_t* name);
    // "snapshot.s64" in the documents folder.
    static std::u16string QuickSnapshotPath();
    // The in-memory quick snapshot (empty until a netplay game took one).
    const TBuffer& QuickSnapshot() const { return quickSnapshot_; }

    // The opening steps of every full-screen page: the arrow pointer, the overlay screen,
    // the page's own preparation, the page active, the sound paused.
    void ShowPage(IBoard* page, const std::function<void()>& prepare = {});
    // The do-nothing page (while the window is minimised).
    void OpenDummyPage() { ShowPage(&dummy_); }
    CDummyBoard& DummyPage() { return dummy_; }

    // 1 or 5, with the frame divisor, the status text and the plugins told.
    void SetSpeed(int32_t factor);
    // A joystick button (0-7) did its configured action.
    intptr_t OnJoystickButton(intptr_t button);
    // The one-shot timer's callback: releases the key a button action pressed.
    intptr_t ReleaseHeldKey(intptr_t);
    uint32_t HeldKey() const { return heldKey_; }
    // The toolbar picture FrameDone presents: 0 while the pointer is hidden, else 1-8.
    uint32_t ToolbarIndex();

    // The configuration page with the settings record.
    CConfig& Config() { return config_; }
    // The network page (kind 7).
    CNetConfig& NetworkPage() { return netConfig_; }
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
    // The drive gets the configured floppy settings when it is attached anew.
    void* MountOnDrive(uint32_t kind, int32_t number) override;
    // The machine's devices and the disk box let go; the port sources applied again.
    void DetachDevices() override;

    // The disk editor on a drive's disk (entry -1) or on a disk-box entry, as the active
    // page.
    void OpenDiskModPage(int32_t drive, int32_t entry) override;
    TDiskMod& DiskEditor() { return diskMod_; }
    CGameList& GameList() { return gameList_; }
    // A soft power-on in which the SID keeps its state, then the song through the tune
    // menu; with show the menu becomes the active page with the sound playing.
    void PlaySidFile(PsidFile& tune, int32_t song, bool show) override;
    CSIDMenu& TuneMenu() { return tuneMenu_; }

    // Whether the KERNAL image in use is the built-in one.
    bool KernalBuiltIn() const { return kernalBuiltIn_; }
    uint32_t PcTimeCounter() const { return pcTime_; }

    // Whether KERNAL, BASIC and character ROM are all in place (after PowerOn).
    bool RomsComplete();

    // A medium that cannot be loaded says so on stderr as well, with its name and why:
    // a run without a window has no status line. With quit on, the first such failure
    // also ends the run with that exit code (a script tells it from the cycle limit).
    void MediumFailed(const char16_t* name, const char* status, const char* reason) override;
    void MediumIgnored(const char16_t* name, const char* reason) override;
    void SetQuitOnLoadFailure(bool quit, int32_t exitCode) {
        quitOnLoadFailure_ = quit;
        loadFailureExitCode_ = exitCode;
    }
    uint32_t LoadFailures() const { return loadFailures_; }
    // The start file or a mount file of the command line: opened and handed to LoadFile;
    // a file that cannot be opened, and one of a kind the loader does not know, fail as
    // a medium does. False when it failed so far (a later action may still fail).
    bool LoadCommandLineFile(const std::u16string& path, int32_t entry, bool autostart);

protected:
    bool FunctionKeysEnabled() override { return config_.Value(kIdFunctionKeys) != 0; }
    // The pages power-on may show, ready to be shown: the built-in game list (loaded,
    // told whether netplay runs; none until that page exists) and the snapshot chooser
    // while it holds snapshots.
    virtual IBoard* LoadGameList();
    virtual IBoard* SnapshotChooser() {
        return SnapshotBrowser().Count() > 0 ? &SnapshotBrowser() : nullptr;
    }
    // The plugin block goes to the plugins while they are loaded; without them data found
    // in a file is read past, with a warning once the load is through.
    void WritePluginBlock(TStateWriter& io) override;
    uint32_t ReadPluginBlock(TStateReader& io) override;
    // Whether the disk box holds at least one disk.
    virtual bool DiskBoxHoldsDisks() { return DiskBox().EntryCount() > 0; }
    // Dropped or chosen files go to the media loader (no names: it asks for them).
    virtual bool OpenFiles(const std::u16string* names, uint32_t count) {
        return Loader().OpenFiles(names, count);
    }

private:
    // What the tune menu asks of the machine under it.
    class TTuneLink : public ITuneMachine {
    public:
        explicit TTuneLink(CBoardScreen& board) : board_(board) {}
        bool RunMachine(uint32_t ms) override { return board_.CBoard::Run(ms); }
        void CloseMenu() override { board_.CloseMenu(); }
        void HardResetMachine() override { board_.Reset(true, nullptr); }
        void PlaySidFile(PsidFile& tune, int32_t song, bool show) override {
            board_.PlaySidFile(tune, song, show);
        }
        bool MachineCommand(uint32_t id) override { return board_.Command(id); }
        void MachineDroppedFiles(const tFileList& files) override {
            board_.OpenDroppedFiles(files);
        }
        void MachineFrameDone() override { board_.FrameDone(); }
        CVic& Screen() override { return board_.Vic(); }

    private:
        CBoardScreen& board_;
    };

    static void OnQuit(void* self, int exitCode);
    void LoadConfiguredRoms();
    void PressHeldKey(uint32_t virtualKey);

    CConfig config_;
    CNetConfig netConfig_{*this};
    TBuffer quickSnapshot_;
    bool pluginDataSkipped_ = false;
    uint32_t pcTime_ = 0;
    bool kernalBuiltIn_ = true;
    CDummyBoard dummy_;
    uint32_t heldKey_ = 0;
    bool quitOnLoadFailure_ = false;
    int32_t loadFailureExitCode_ = 0;
    uint32_t loadFailures_ = 0;
    // While a command-line file loads: a kind the loader does not know is a failure.
    bool commandLineLoad_ = false;
    TTuneLink tuneLink_{*this};
    CSIDMenu tuneMenu_{&tuneLink_, &Sid(), &Memory(), &Processor()};
    TDiskMod diskMod_{*this, DiskBox()};
    CGameList gameList_{*this};
};

// CPU::CBoardSave: the object main builds. It ties the front end to its desktop: the
// borderless window's caption strip with its buttons, the pointer that hides and comes
// back, the sizing grip, the debugger's hot keys, the PNG screenshot, the question about
// disk changes that would be lost, the settings file at the end, and the factory hook
// that makes the printer.
//
//   board_save.cpp     construction, hot keys, screenshot, disk changes, the hook
//   board_pointer.cpp  the pointer and the caption strip's buttons
//
// The window system moves and sizes the window through the window's hit test, whose
// regions follow the same strip; the board keeps the pointer's states for its shapes.
class CBoardSave : public CBoardScreen {
public:
    // The pointer over the borderless window.
    enum class TPointer : uint8_t {
        Free = 0,
        // (1, moving, is the window system's: its hit test takes those presses.)
        Resizing = 2, // a press on the sizing grip
        OverGrip = 3, // hovering over the grip: the sizing shape
    };
    // A hidden pointer comes back only when it moves farther than this (pixels per axis).
    static constexpr int32_t kPointerJitter = 3;
    // "Create Game Exe" takes at most this many files.
    static constexpr uint32_t kMaxGameExeFiles = 32;
    static constexpr const char16_t* kScreenshotName = u"Ombrel_screen_snapshot.png";
    // The break mode that stops at the next interrupt of any source.
    static constexpr int32_t kBreakOnInterrupt = INT32_MIN;
    // The memory monitor's window: 8 bytes a line, 128 lines shown, Left Ctrl pages.
    static constexpr int32_t kMonitorLine = 8;
    static constexpr int32_t kMonitorPage = 0x400;
    static constexpr int32_t kMonitorEndAddress = 0xFF80;
    static constexpr int32_t kMonitorLastLine = 0xFFF8;

    CBoardSave(IWindow* window, IMessageLoop* loop, bool realSound, const IClock* clock = nullptr);
    // Writes the settings file, then lets go of the factory hook.
    ~CBoardSave() override;
    bool AllowsFastStartup() override { return true; }
    // The screenshot (32792); every other id goes to the front end's commands.
    bool Command(uint32_t id) override;
    // The hot keys after the machine's keys: Shift+Esc, PgUp, PgDn, Home, End, F9.
    void KeyDown(uint32_t virtualKey) override;
    // The pointer in client pixels with the window's key flags: the caption strip's
    // buttons, the grip, the pointer hidden and shown. A press the strip or the grip takes
    // does not reach the active page.
    void HostMouseMove(int32_t x, int32_t y, uint32_t keys) override;
    bool HostMouseDown(int32_t x, int32_t y, uint32_t button, uint32_t keys) override;
    bool HostMouseUp(int32_t x, int32_t y, uint32_t button, uint32_t keys) override;
    // Asks whether changed disks are saved first (a snapshot with the save dialog);
    // false only when the user cancels. Asks nothing without a changed disk or with
    // "Modification Alert" off; answers No at once when nobody can see the question.
    bool AskSaveDiskChanges(bool mayCancel) override;
    // The toolbar's configuration and help buttons: each closes the page it would open
    // when that page shows, else opens it.
    void PressConfigurationButton();
    void PressHelpButton();
    // Writes the settings file when the record changed.
    void SaveConfig() override;
    // "Create Game Exe": up to 32 chosen files into a copy of the program, saved under a
    // chosen name.
    void BuildGameExe() override;
    // The screen as "Ombrel_screen_snapshot.png" in the documents folder, replacing an
    // older one; "Screenshot Saved" only when every byte was written.
    bool SaveScreenshot();

    // The serial-device factory's hook: kind 5 is a printer, kind 6 the plugin container;
    // every other kind is left to the factory.
    static ISerial* SerialDeviceHook(uint32_t kind, uint32_t number);

    // ---- netplay (board_net.cpp) ----
    // Joins the game at host and port (0: 35272) as the player name (null: the network
    // page's); the client takes over the active page and the CIA pair's input. Without a
    // host: the network page, to choose a game. A server address that cannot be used
    // says so and shows the network page.
    void ConnectNet(const char* host, uint32_t port, const char* name) override;
    // Leaves the game: the client's page becomes active again, the client goes.
    void DisconnectNet() override;
    // The client's failure road: the game is left and the network page searches again.
    void OpenNetConfigPage();
    // A netplay command reported back by the client: quick load and quick save.
    void OnSnapshotResult(uint32_t id);
    // ---- plugins (board_plugins.cpp) ----
    // Loads the plugin file and hooks every loaded plugin into the machine (attach: the
    // plugins' serial devices join the bus); no path unloads them all. False, said on
    // stderr and on the status line, when the file cannot be used; the plugins loaded
    // before stay hooked in.
    bool LoadPlugin(const char16_t* path, bool attach) override;
    // The plugin of the settings file, when there is one.
    bool LoadConfiguredPlugin() override;
    IBoard* GetSubBoard(uint32_t kind) override;
    CPluginConf& PluginPage() { return pluginPage_; }

    TPointer Pointer() const { return pointer_; }

protected:
    // The key-state query (the host keyboard now).
    virtual bool IsKeyDown(uint32_t virtualKey);
    // Shows a message box belonging to the emulator's window.
    virtual platform::MessageAnswer AskUser(const platform::tMessageBox& box);
    // Whether a disk of the disk box was changed since it was saved.
    virtual bool DiskBoxModified() { return DiskBox().AnyModified(); }

private:
    // Stands in for the host joystick while there is none: a plugin's joystick buttons
    // run the board's button actions.
    class TJoystickButtons : public IJoystick {
    public:
        explicit TJoystickButtons(CBoardScreen& board) : board_(board) {}
        void Notify(uint32_t button) override { board_.OnJoystickButton(intptr_t(button)); }

    private:
        CBoardScreen& board_;
    };

    void PressCaption(uint32_t part);
    void PressOptional(uint32_t index);
    void DetachNetEvents();
    intptr_t OnNetLost(intptr_t);

    // The sink of the events the netplay client reports back to the board.
    class TNetEvent : public INetEvent {
    public:
        explicit TNetEvent(CBoardSave& board) : board_(board) {}
        void Result(int32_t code) override { board_.OnSnapshotResult(uint32_t(code)); }

    private:
        CBoardSave& board_;
    };
    TNetEvent netEvent_{*this};
    // Puts the loaded plugins into the machine: bus, joystick ports, sound, cartridge,
    // processor and user port.
    void HookPlugins(bool attach);

    int32_t lastX_ = 0, lastY_ = 0;
    TPointer pointer_ = TPointer::Free;
    CPluginConf pluginPage_{*this};
    TJoystickButtons joystickButtons_{*this};
};

} // namespace CPU
