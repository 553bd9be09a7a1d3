#pragma once

// CPU::CConfig: the emulator's configuration. It owns the settings record (what
// "Ombrel.conf" keeps), turns it into machine state, answers the named settings of the
// command line, plugins and netplay, and is the full-screen configuration page (kind 3)
// with its menu tree, through which every entry reports to it as its CPU::IConfig.
//
//   settings_record.h   the record and the file's layout
//   settings_file.cpp   where the file lives, reading it before power-on, writing it at exit
//   config_apply.cpp    construction, ApplyAll and the floppy, joystick and port steps
//   config_settings.cpp the settings by name
//   config_entry.h      the menu tree's entries
//   config_tree.cpp     the tree: BuildMenu
//   config_page.cpp     the page: keys, mouse, help screen, closing
//   config_actions.cpp  what each changed value does: OnValueChanged, the save dialogs

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/config/config_entry.h"
#include "frontend/config/iconfig.h"
#include "frontend/config/settings_record.h"
#include "machine/interfaces/board.h"
#include "media/loader/media_loader.h"

namespace CPU {

class CBoardScreen;
class CCia;
class CMemory;
class CSid;
class CVic;
class ITimeOfDaySource;
class IWindow;

class CConfig : public IBoard, public IConfig {
public:
    // Port source indexes of "Port 1" and "Port 2".
    static constexpr int32_t kPortSources = 9;
    static constexpr int32_t kPortSourcesWithoutPlugins = 7;
    static constexpr int32_t kPortAutoSelect = 6;
    // "Volume" indexes: 0 off, then 20 % a step.
    static constexpr int32_t kVolumeSteps = 6;
    static constexpr int32_t kVolumePercentStep = 20;
    static constexpr int32_t kVolumeDefault = 3; // 60 %, also what unmuting gives
    // "All drives" for ApplyFloppySettings.
    static constexpr int32_t kAllDrives = -1;
    static constexpr int32_t kFirstDrive = 8;
    static constexpr int32_t kLastDrive = 11;
    static constexpr int32_t kPrinterNumber = 4;

    // The references stay fixed; the window may be null (no output).
    CConfig(CBoardScreen& board, IWindow* window, CMemory& memory, CCia& cia, CSid& sid, CVic& vic);
    ~CConfig() override;
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    // Help screen clicks closer than this to its drawing are ignored.
    static constexpr uint32_t kHelpClickMs = 300;
    static constexpr uint32_t kDayMs = 86400000;
    static constexpr uint32_t kDeviceLineLength = 40;
    // The built-in game server's port.
    static constexpr uint16_t kServerPort = 35272;

    // ---- IBoard: the page ----
    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindConfiguration; }
    void KeyDown(uint32_t key) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    // The settings block (the file's layout).
    bool SaveState(ISStream* stream) override;
    // A page never loads a snapshot.
    bool LoadState(ISStream*) override { return false; }

    // ---- IConfig ----
    int32_t Value(int32_t id) override { return record_.Value(id); }
    // Stores the value and acts on the id; true.
    bool OnValueChanged(int32_t id, int32_t value, const uint32_t* data) override;
    void Close() override;

    // ---- the page ----
    // Opens the menu: builds the tree at the first opening, refreshes the port lists and
    // the server's value, and draws the tree.
    void BuildMenu();
    // Draws the help screen in place of the menu.
    void ShowHelp();
    // The help screen's device line: "CurDevices:" and what is attached, at most 40
    // characters.
    std::string FormatDevices();
    // Draws the tree unless the help screen shows or the page is closing.
    void Redraw();
    bool InHelp() const { return help_; }
    bool IsClosing() const { return closing_; }
    CConfigEntry* Root() const { return root_.get(); }
    // What the page draws on (null: the VIC-II's overlay through the board) and where it
    // reads the time of day (null: the host clock); tests pass their own.
    void SetScreen(IConfigScreen* screen) { screen_ = screen ? screen : &vicScreen_; }
    void SetTimeOfDaySource(ITimeOfDaySource* source);
    // The port "Game Host Server" serves on (kServerPort; tests take a free one).
    void SetServerPort(uint16_t port) { serverPort_ = port; }
    // "Save Current Disk" and "Save Current Tape".
    void SaveDiskDialog();
    void SaveTapeDialog();

    // ---- the settings record ----
    // Reads the file's layout into the record (values beyond the tables skipped, what the
    // stream does not hold left as it was). True.
    virtual bool LoadSettings(ISStream* stream);
    bool IsModified() const { return record_.IsModified(); }
    std::u16string GetPathSetting(uint32_t slot) const { return record_.Text(slot); }
    CSettingsRecord& Record() { return record_; }
    const CSettingsRecord& Record() const { return record_; }

    // ---- applying the configuration ----
    // Every setting to the machine: joystick, ports, key map, printer, RAM expansion,
    // second SID, volume, palette, frame rate, window, fast loading, drives. A value
    // outside its entry's list changes nothing of what it stands for.
    void ApplyAll();
    // ApplyAll after a hard reset, which has already plugged in the RAM expansion unless
    // a cartridge image took the port: everything but the expansion step.
    void ApplyAfterReset();
    // Write protection, fast loading, ROM file and idle mode to drive `number` (8-11),
    // or to every drive with kAllDrives; then the user port and the printer value.
    void ApplyFloppySettings(int32_t number);
    // The main switch and the printer value back from the machine's ports and bus.
    void ApplyJoystickPorts();
    // Alt+F5: Off -> On -> Toggled -> Off, applied and shown on the status line.
    void ToggleJoystick();
    // The control-port source of a port source index for port 0 or 1 (0 for any index
    // outside the list).
    static uint32_t PortSourceToDevice(int32_t index, uint32_t port);
    // The number of choices of an entry whose value ApplyAll acts on; 0 for other ids.
    static int32_t ChoiceCount(int32_t id);

    // ---- settings by name ----
    // "joy_main", "joy_config_main", "joy_config_alternate", "mute"; false for any other
    // name. currentOnly: the value is in force but the file keeps the saved one.
    bool SetSettingValue(const char* name, int32_t value, bool apply, bool currentOnly);
    // The names above and "fps", "aspectRatio", "pixelWidth", "pixelHeight"; false for
    // any other. A null out place only answers whether the name is known.
    bool GetSettingValue(const char* name, int32_t* value);

protected:
    CBoardScreen& board_;
    IWindow* window_;
    CMemory& memory_;
    CCia& cia_;
    CSid& sid_;
    CVic& vic_;

private:
    // The page's text screen: the VIC-II's overlay, presented through the board.
    class TVicScreen : public IConfigScreen {
    public:
        TVicScreen(CBoardScreen& board, CVic& vic) : board_(board), vic_(vic) {}
        void FillScreen(int32_t colour) override;
        void DrawText(const char* text, int32_t column, int32_t row, int32_t foreground,
                      int32_t background) override;
        void FrameDone() override;

    private:
        CBoardScreen& board_;
        CVic& vic_;
    };

    void BuildTree();
    // The page's loader closes the page before a medium it opened goes in.
    intptr_t CloseForMedium(intptr_t);
    void ChooseFile(int32_t id, int32_t value);
    void SwitchServer(bool on);
    uint32_t TimeOfDay();
    // Whether the id's value is one of its entry's choices.
    bool InList(int32_t id) const;
    // Whether device `number` is attached and a printer.
    bool PrinterAt(int32_t number);
    void ApplySteps(bool ramExpansion);
    void ApplyVolume();

    // "Load File": a loader of the page's own.
    MediaLoader loader_;
    CSettingsRecord record_;
    TVicScreen vicScreen_;
    IConfigScreen* screen_ = &vicScreen_;
    ITimeOfDaySource* timeSource_ = nullptr;
    std::unique_ptr<CConfigEntry> root_;
    CConfigEntry* ports_[2] = {};
    // Set from construction until the first opening: nothing is drawn before it.
    bool help_ = true;
    bool closing_ = false;
    bool stepBack_ = false;
    uint32_t helpShownMs_ = 0;
    uint16_t serverPort_ = kServerPort;
};

} // namespace CPU
