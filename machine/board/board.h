#pragma once

// CPU::CBoard: the Commodore 64 as one object. It owns the processor, the memory map, the
// VIC-II, the CIA pair and the SID, clocks them in slices of real time, keeps the active
// page that receives input, resets the machine, shortcuts the KERNAL's disk routines with
// processor traps, answers settings by name and saves and restores the whole machine.
//
//   board.h            this interface
//   board.cpp          construction and wiring, the slice, frame end and overlays
//   board_pages.cpp    the active page, window input, netplay and plugin hooks
//   board_reset.cpp    reset, disk settings, devices, commands and keys
//   board_traps.cpp    the KERNAL LOAD and SAVE traps
//   board_settings.cpp settings and queries by name
//   board_state.cpp    the snapshot layout
//   key_typer.h/.cpp   the keyboard auto-typer of the function-key shortcuts
//   disk_box.h         the disk box page and service (disk_box*.cpp)
//   disk_select.h/.cpp the disk browser, which owns the auto-typer
//   snapshot_select.h  the snapshot browser (snapshot_select.cpp)

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "base/timer.h"
#include "machine/board/disk_box.h"
#include "machine/board/disk_select.h"
#include "machine/board/kernal_traps.h"
#include "machine/board/key_typer.h"
#include "machine/board/snapshot_select.h"
#include "machine/callback.h"
#include "machine/cia/cia.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/board.h"
#include "machine/interfaces/imessage_loop.h"
#include "machine/interfaces/window.h"
#include "machine/memory/memory.h"
#include "machine/sid/sid.h"
#include "machine/vic/status_line.h"
#include "machine/vic/vic.h"
#include "media/loader/media_loader.h"

namespace CPU {

class CartridgeRAM;
class IJoystick;
class INetClient;
class IPlugin;
class ISerial;
class ISerialChannelData;
class ITape;
class TStateReader;
class TStateWriter;

class CBoard : public IBoard, public IMediaMachine {
public:
    // Cycles per emulated millisecond (985249 Hz, rounded as the slices use it).
    static constexpr uint32_t kCyclesPerMs = 985;
    static constexpr uint32_t kFrequency = 985249;
    // The fast-boot burst: enough for the KERNAL to reach the READY prompt.
    static constexpr uint32_t kFastBootCycles = 2370520;
    // ms = 2^30 asks for one frame: the slice ends at the first frame end.
    static constexpr uint32_t kOneFrameMs = 1u << 30;
    static constexpr uint32_t kOneFrameCycles = 98500;
    static constexpr int kPointerHideMs = 5000;

    // Debugger countdown values (n > 0 runs n more steps).
    static constexpr int32_t kCountdownFree = -2;   // no debugger panels
    static constexpr int32_t kCountdownPanels = -1; // running, panels drawn
    static constexpr int32_t kCountdownStopped = 0;

    // Menu and accelerator command ids the board handles itself.
    static constexpr uint32_t kCommandTapePlay = 32781;
    static constexpr uint32_t kCommandHardReset = 32784;
    static constexpr uint32_t kCommandTapeRecord = 32793;
    static constexpr uint32_t kCommandTapeStop = 32794;
    static constexpr uint32_t kCommandTapeToMark = 32795;
    static constexpr uint32_t kCommandTapeSetMark = 32796;
    static constexpr uint32_t kCommandTapeRewind = 32797;

    // Snapshot layout.
    static constexpr uint32_t kSnapshotMagic = 0x5D53435B; // "[CS]"
    static constexpr uint32_t kSnapshotVersion = 6;
    static constexpr uint8_t kSnapshotMode = 2;
    static constexpr uint32_t kSnapshotEnd = 0x3FA56120;
    static constexpr uint32_t kRandomTableSize = 1021;

    // window and loop are not owned; null gives a window without output and a loop that
    // does nothing (a headless machine). realSound: the host's wave output, else the
    // silent one. clock: what the status line and the pointer-hide timer read (null: the
    // performance counter; tests pass their own).
    CBoard(IWindow* window, IMessageLoop* loop, bool realSound, const IClock* clock = nullptr);
    ~CBoard() override;
    CBoard(const CBoard&) = delete;
    CBoard& operator=(const CBoard&) = delete;

    // ---- IBoard (the machine is page kind 1) ----
    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindMachine; }
    void KeyDown(uint32_t virtualKey) override;
    void KeyUp(uint32_t virtualKey) override;
    bool Command(uint32_t id) override;
    bool FrameTick() override;
    void Sleep(uint32_t ms) override;
    bool LoadState(ISStream* stream) override;
    bool SaveState(ISStream* stream) override;

    // ---- IMediaMachine ----
    void ShowStatus(const char* text) override;
    CMemory& Memory() override { return memory_; }
    CProcessor& Processor() override { return cpu_; }
    // A hard reset with the image plugged in; true when the memory took it.
    bool ResetWithCartridge(ISStream* cartridge) override {
        Reset(true, cartridge);
        return cartridgeLoaded_;
    }
    ITape* Tape() override { return cia_.Tape(); }
    IProgress* Progress() override { return loop_->Progress(); }
    // The snapshot through the board's own loader, which the front end extends.
    bool RestoreSnapshot(ISStream& stream) override { return LoadState(&stream); }
    IDiskBox* DiskBoxService() override { return &diskBox_; }

    // ---- the board's own operations (the front end overrides some) ----
    // A netplay game on the server at host (null: the network page to choose one) and
    // port (0: the default), as the player name (null: the one the page keeps).
    virtual void ConnectNet(const char* host, uint32_t port, const char* name) {
        (void)host, (void)port, (void)name;
    }
    virtual void DisconnectNet();
    virtual void BuildGameExe() {}
    virtual bool AllowsFastStartup() { return false; }
    // hard: ROM images reloaded; cartridge: a CRT stream to plug in (may be null).
    virtual void Reset(bool hard, ISStream* cartridge);
    virtual bool LoadConfig() { return false; }
    virtual void SaveConfig() {}
    // True when the key is known (the effect may still be nothing).
    virtual bool SetSetting(const char* key, int32_t value);
    // text, when not null, must hold kMaxSettingText bytes.
    virtual bool GetSetting(const char* key, int32_t* value, char* text);
    // The host's save or open dialog (the front end's; the machine has none and answers
    // cancelled). path holds the name offered on entry when saving and the chosen path
    // after; title may be null. Several files at once: IMediaMachine::MultiFileDialog.
    virtual bool FileDialog(std::u16string& path, const platform::tFileFilter& filter,
                            const char* title, bool save) {
        (void)path, (void)filter, (void)title, (void)save;
        return false;
    }
    virtual void FrameDone();
    bool InsertDisk(ISStream* stream) override;
    bool InsertFile(ISStream* stream) override;
    // The disk editor on a drive's disk, or (drive -1) on a disk box entry: the front
    // end's page.
    virtual void OpenDiskModPage(int32_t drive, int32_t entry) { (void)drive, (void)entry; }
    // The disk browser on the drive as the active page.
    void OpenDiskBrowser(int32_t drive, int32_t entry) override;
    virtual bool LoadConfiguredPlugin() { return false; }
    virtual bool LoadPlugin(const char16_t* path, bool flag) {
        (void)path, (void)flag;
        return false;
    }
    // The medium 0 of the device of that kind at the number (-1 = 8), attaching one when
    // the number holds another kind; null when no device is there afterwards.
    void* MountOnDrive(uint32_t kind, int32_t number) override;
    // The device with that number through the current bus device; -1 the current one.
    ISerial* GetDevice(int32_t number) override;
    bool AskSaveDiskChanges(bool flag) override {
        (void)flag;
        return true;
    }
    virtual void DetachDevices();
    virtual void SetSoundPaused(bool paused);
    virtual void HostMouseMove(int32_t x, int32_t y, uint32_t keys) {
        (void)x, (void)y, (void)keys;
    }
    virtual bool HostMouseDown(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
        (void)x, (void)y, (void)button, (void)keys;
        return false;
    }
    virtual bool HostMouseUp(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
        (void)x, (void)y, (void)button, (void)keys;
        return false;
    }
    virtual void OnSize(uint32_t kind, bool restored);
    virtual IBoard* GetSubBoard(uint32_t kind);
    // The snapshot browser with the snapshots among the container's entries (a folder's
    // ".s64" files, an archive's members), then a hard reset, which shows it; without a
    // snapshot it shows empty all the same. keepList: the browser keeps its list when it
    // closes, so every later hard reset offers it again.
    bool SelectSnapshot(ISStream& container, bool keepList) override;

    // ---- lifecycle ----
    bool Attach(void* instance);
    int32_t RunMessageLoop();
    // The netplay viewer's slice: CIAs and SID only, in passes of 6 cycles.
    void RunChipsOnly(uint32_t ms);

    // ---- pages ----
    void SetActiveBoard(IBoard* page);
    void CloseMenu();
    IBoard* ActiveBoard() const { return active_; }
    bool ForwardKeyToMenu(uint32_t virtualKey, bool down);

    // ---- the RAM expansion ("RAM Extension": 0 none, 1 REU 2 MB, 2 REU 512 KB,
    // 3 GeoRAM 2 MB) ----
    // The kind every hard reset plugs in when it brings no cartridge image.
    void SetRamExpansion(uint32_t kind);
    uint32_t RamExpansion() const { return ramExpansion_; }
    // A changed setting applied to the running machine: a RAM expansion of the kind in
    // place of whatever the port holds, or, for 0, the RAM expansion taken out. The
    // expansion now in the port, or null.
    CartridgeRAM* ApplyRamExpansion(uint32_t kind);

    // ---- media and devices ----
    bool LoadFile(ISStream* stream, int32_t entry, bool autostart);
    // Deletes the tape the CIA pair holds and installs this one (owned; null: none).
    void SetTape(ITape* tape) override;
    // After a program was put into memory: the pointers the KERNAL's LOAD leaves.
    // bytes: the program with its 2-byte load address first.
    void SetKernalLoadPointers(const uint8_t* bytes, uint32_t length);
    bool SetupDiskTraps(uint32_t mode);
    void ApplyDiskSettings(bool leaveWriteProtection);
    // The drive modes the machine's own resets and newly attached drives take (the
    // configuration sets them; nothing is applied here).
    void SetDiskModes(int32_t fastLoading, int32_t writeProtection) {
        fastLoading_ = fastLoading;
        writeProtection_ = writeProtection;
    }
    // The user port talks to the current drive's parallel side, else the plugins, else
    // nothing.
    void RouteUserPort();
    TBuffer GetScreenImage(int32_t width, int32_t height) const;

    // ---- interrupt wiring (callback shapes) ----
    void OnIrqLine(TInterruptSource source, bool on, int32_t delay);
    void OnNmiLine(TInterruptSource source, bool on, int32_t delay);
    intptr_t StealCpuCycles(intptr_t count, intptr_t first, intptr_t second);
    void ReadPaddles(uint8_t* potX, uint8_t* potY);

    // ---- fields the front end, the debugger and tests use ----
    CVic& Vic() { return vic_; }
    CCia& Cias() { return cia_; }
    CSid& Sid() { return sid_; }
    IWindow* Window() const { return window_; }
    IMessageLoop* MessageLoop() const { return loop_; }
    TKeyTyper& Typer() { return diskSelect_.Typer(); }
    CDiskBox& DiskBox() { return diskBox_; }
    TDiskSelect& DiskBrowser() { return diskSelect_; }
    const char* StatusText() const { return status_.Text(); }

    int32_t Countdown() const { return countdown_; }
    void SetCountdown(int32_t countdown) {
        countdown_ = countdown;
        watched_ = watched_ || countdown >= 0;
    }
    int32_t Breakpoint() const { return breakpoint_; }
    void SetBreakpoint(int32_t breakpoint) {
        breakpoint_ = breakpoint;
        watched_ = watched_ || breakpoint != 0;
    }
    int32_t MonitorAddress() const { return monitorAddress_; }
    void SetMonitorAddress(int32_t address) { monitorAddress_ = address; }
    int32_t SpeedFactor() const { return speed_; }
    // 1 or 5 (any other value counts as 1); the frame divisor is left alone.
    void SetSpeedFactor(int32_t speed) { speed_ = speed == 5 ? 5 : 1; }
    // High speed (5) shows every sixth frame, so that presenting frames does not eat the
    // gain; normal speed (1) shows frames at the configured divisor (1 for 50 frames per
    // second, 2 for 25).
    void SetSpeed(int32_t speed);
    void SetNormalFrameDivisor(int32_t divisor) { normalDivisor_ = divisor == 1 ? 1 : 2; }
    static constexpr int32_t kHighSpeedDivisor = 6;
    int32_t FastLoading() const { return fastLoading_; }
    int32_t WriteProtection() const { return writeProtection_; }
    bool FastBoot() const { return fastBoot_ != 0; }
    void SetFastBoot(bool on) { fastBoot_ = on ? 1 : 0; }
    bool ToolbarShown() const { return toolbarShown_ != 0; }
    // The pointer (and with it the toolbar) is shown or hidden.
    void SetToolbarShown(bool shown) { toolbarShown_ = shown ? 1 : 0; }
    // The last hard reset plugged in the cartridge image it was given.
    bool CartridgeLoaded() const { return cartridgeLoaded_; }
    // The window is minimised: its next size event that restores it leaves the page.
    void SetMinimised(bool minimised) { closeMenuOnRestore_ = minimised; }
    bool Minimised() const { return closeMenuOnRestore_; }
    MediaLoader& Loader() { return loader_; }
    uint32_t PreviousMenuKind() const { return previousMenu_; }
    TSnapshotSelect& SnapshotBrowser() { return snapshotSelect_; }
    // What the board's timers read (null: the performance counter).
    const IClock* Clock() const { return clock_; }

    // Plugin container while plugins are loaded (not owned), host joystick (owned),
    // netplay client (owned).
    void SetPluginContainer(IPlugin* plugins) {
        plugins_ = plugins;
        watched_ = watched_ || plugins != nullptr;
    }
    IPlugin* PluginContainer() const { return plugins_; }
    void SetHostJoystick(IJoystick* joystick);
    IJoystick* HostJoystick() const { return joystick_.get(); }
    void SetNetClient(INetClient* client);
    INetClient* NetClient() const { return net_; }
    // Removes everything the plugin container hooked into the machine.
    void DetachPluginHooks();

    // The process-wide tape flags ("tape_sound").
    static bool TapeEnabled();
    static bool TapeSoundOn();
    static void SetTapeFlags(bool sound, bool enabled);

    static constexpr uint32_t kMaxSettingText = 17;

protected:
    // Window input handlers, one per event list.
    intptr_t HandleKeyDown(intptr_t key);
    intptr_t HandleKeyUp(intptr_t key);
    intptr_t HandleChar(intptr_t character);
    intptr_t HandleMouseMove(intptr_t event);
    intptr_t HandleMouseDown(intptr_t event);
    intptr_t HandleMouseUp(intptr_t event);
    intptr_t HandleDoubleClick(intptr_t event);
    intptr_t HandleCommand(intptr_t id);
    intptr_t HandleSize(intptr_t event);
    intptr_t HandleDroppedFiles(intptr_t files);
    intptr_t OnMenuKey(intptr_t key, intptr_t down);

    void DrawOverlays();
    // Active page's FrameTick, else the board's FrameDone.
    void RedrawFrame();
    void RestartPointerTimer();
    bool IsIdleAtPrompt();
    // Whether F1-F5 at the prompt type the disk commands (the front end's "Function
    // Keys"); when not, they are the machine's own keys.
    virtual bool FunctionKeysEnabled() { return true; }

    // Lets go of the netplay client without deleting it (the caller does): the board no
    // longer holds it, and when it was the active page the machine is active again, with
    // no page told. Null when there was none.
    INetClient* ReleaseNetClient();

    // Traps (board_traps.cpp).
    void LoadTrap(CProcessor& cpu, const TInstruction& record, tContext& context);
    void SaveTrap(CProcessor& cpu, const TInstruction& record, tContext& context);
    // The file a LOAD or SAVE trap works on (board_traps.cpp).
    struct tTrapFile {
        int32_t step = 0; // of the message sequence; -1 outside direct mode
        char name[256] = {};
        ISerial* drive = nullptr;
    };
    ISerialChannelData* TrapAccess(CProcessor& cpu, uint16_t kernal, uint32_t medium, bool refused,
                                   tTrapFile& file);
    intptr_t OnPostLoad(intptr_t);

    // Snapshot layout (board_state.cpp): the head up to the version, then the body, each
    // one description for both directions.
    struct tSnapshotHead;
    template <class TIo> static void SnapshotHead(TIo& io, tSnapshotHead& head);
    template <class TIo> void SnapshotBody(TIo& io, const TBuffer& picture);
    template <class TIo> void DiskBoxSection(TIo& io);
    bool WriteSnapshot(ISStream* stream, bool withPicture);
    bool ReadSnapshotHead(ISStream* stream, uint32_t* version);
    bool ReadSnapshotBody(ISStream* stream, uint32_t version);
    // The plugin block: a flag, and with flag 1 the plugins' data behind its u32 length.
    // The machine writes flag 0 and reads past the data, answering how many bytes of it
    // there were; the front end hands the block to its plugins.
    virtual void WritePluginBlock(TStateWriter& io);
    virtual uint32_t ReadPluginBlock(TStateReader& io);

private:
    void Subscribe(bool on);
    // Registers the makers of the drive kinds with the serial-device factory.
    static void RegisterDriveMakers();

    // Members in the order they are built.
    CProcessor5610 cpu_;
    CMemory memory_;
    CVic vic_;
    CCia cia_;
    TKernalSerialTraps kernalTraps_{cia_};
    CSid sid_;
    MediaLoader loader_;
    CDiskBox diskBox_{*this};
    TDiskSelect diskSelect_{*this};

    IWindow ownWindow_;
    IMessageLoop ownLoop_;
    IWindow* window_;
    IMessageLoop* loop_;

    IBoard* active_ = this;
    IPlugin* plugins_ = nullptr;
    std::unique_ptr<IJoystick> joystick_;
    INetClient* net_ = nullptr;
    bool netConnected_ = false;

    int32_t countdown_ = kCountdownFree;
    int32_t breakpoint_ = 0;
    // Set whenever a countdown, a breakpoint or the plugin container may be active, so
    // that the slice loop tests one flag per step; the loop clears it once all three are
    // off again. Writes that switch them off may leave it set.
    bool watched_ = false;
    int32_t monitorAddress_ = -1;
    int32_t speed_ = 1;
    int32_t normalDivisor_ = 2;
    int32_t fastLoading_ = 1;
    int32_t writeProtection_ = 0;
    uint8_t fastBoot_ = 0;
    uint8_t toolbarShown_ = 0;
    uint32_t previousMenu_ = 0;
    bool closeMenuOnRestore_ = false;
    uint32_t ramExpansion_ = 0;
    bool cartridgeLoaded_ = false; // the last hard reset plugged in its cartridge image
    // Set while a snapshot load backs the machine up and restores it: the disk box keeps
    // itself aside instead (CDiskBox::Keep), so the backup leaves its entries out.
    bool backingUp_ = false;

    TStatusLine status_;
    TTimer pointerTimer_;
    bool pointerTimerRunning_ = false;

    // Built last, as the board's pages are.
    const IClock* clock_;
    TSnapshotSelect snapshotSelect_{*this, vic_, clock_};
};

} // namespace CPU
