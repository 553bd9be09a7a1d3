// The front end's host services: the factory hook, the hot keys, the screenshot, the
// question about disk changes and the settings file at the end.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#include "frontend/app/board_screen.h"
#include "frontend/config/settings_file.h"
#include "frontend/games/game_list_file.h"
#include "frontend/plugins/plugin_container.h"
#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/net.h"
#include "media/printer/printer.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/sdl/keys.h"

namespace CPU {

namespace {

using namespace platform::virtual_keys;

// The factory hook is the process's: it stays while any front-end board lives.
int gFrontEndBoards = 0;

// Writes the whole buffer over the file, or leaves the file as it was.
bool WriteWhole(const std::u16string& path, const TBuffer& bytes) {
    return !bytes.IsEmpty() &&
           platform::WriteFileReplacing(path.c_str(), bytes.ConstData(), bytes.Size());
}

} // namespace

// ---- CBoardSave -----------------------------------------------------------------------

CBoardSave::CBoardSave(IWindow* window, IMessageLoop* loop, bool realSound, const IClock* clock)
    : CBoardScreen(window, loop, realSound, clock) {
    if (gFrontEndBoards++ == 0) SetSerialDeviceHook(&CBoardSave::SerialDeviceHook);
    // Again now that the board is the front end: the joystick may switch to the mouse.
    CreateJoystick();
}

CBoardSave::~CBoardSave() {
    SaveConfig();
    // The netplay client goes before the pages it may serve.
    DetachNetEvents();
    if (INetClient* client = ReleaseNetClient()) {
        client->Detaching();
        delete client;
    }
    LoadPlugin(nullptr, false);
    if (--gFrontEndBoards == 0 && CPU::SerialDeviceHook() == &CBoardSave::SerialDeviceHook)
        SetSerialDeviceHook(nullptr);
}

void CBoardSave::SaveConfig() {
    // The network page's player name goes into text slot 5 (a changed name alone is a
    // reason to write the file).
    const std::u16string name = NetworkPage().GetPlayerName();
    Config().Record().SetText(kSlotPlayerName, name);
    Config().Record().SetValue(kIdPlayerName, name.empty() ? 0 : 1);
    // The run's changes are lost when the file cannot be written: that must not pass in
    // silence.
    if (!WriteSettingsFile(Config()))
        std::fprintf(stderr, "Ombrel: the settings could not be saved to %s\n",
                     platform::ToUtf8(SettingsFilePath(false).c_str()).c_str());
}

ISerial* CBoardSave::SerialDeviceHook(uint32_t kind, uint32_t number) {
    if (kind == ISerial::kTypePrinter) return NewPrinter(number);
    if (kind == ISerial::kTypePlugin) return &TPluginContainer::Instance();
    return nullptr;
}

bool CBoardSave::IsKeyDown(uint32_t virtualKey) {
    return platform::IsVkDown(virtualKey);
}

bool CBoardSave::Command(uint32_t id) {
    if (id == kCommandScreenshot) {
        SaveScreenshot();
        return true;
    }
    return CBoardScreen::Command(id);
}

bool CBoardSave::SaveScreenshot() {
    const std::u16string path = DocumentsFile(kScreenshotName);
    const bool saved = WriteWhole(path, Vic().EncodeScreenImage(0, 0));
    ShowStatus(saved ? "Screenshot Saved" : "Error Saving Screenshot");
    return saved;
}

void CBoardSave::KeyDown(uint32_t virtualKey) {
    CBoardScreen::KeyDown(virtualKey);
    const bool leftCtrl = IsKeyDown(kVkLControl);
    const int32_t step = leftCtrl ? kMonitorPage : kMonitorLine;
    // The monitor moves only while the debugger's panels show.
    const bool panels = Countdown() >= kCountdownPanels;
    const int32_t address = MonitorAddress();
    switch (virtualKey) {
    case kVkEscape:
        if (IsKeyDown(kVkShift)) PowerOn(true, nullptr);
        break;
    case kVkPrior:
        if (leftCtrl)
            SetBreakpoint(kBreakOnInterrupt);
        else
            SetCountdown(1);
        break;
    case kVkNext:
        if (Countdown() >= kCountdownStopped) {
            SetCountdown(kCountdownPanels);
        } else {
            SetCountdown(kCountdownFree);
            SetMonitorAddress(-1);
        }
        break;
    case kVkHome:
        if (panels) SetMonitorAddress(address < 0 ? 0 : std::max(address - step, 0));
        break;
    case kVkEnd:
        if (panels)
            SetMonitorAddress(address < 0 ? kMonitorEndAddress
                                          : std::min(address + step, kMonitorLastLine));
        break;
    case kVkF9: ShowPage(&Config(), [this] { Config().BuildMenu(); }); break;
    default: break;
    }
}

void CBoardSave::PressConfigurationButton() {
    if (ActiveBoard() == &Config() && !Config().InHelp())
        Config().KeyDown(kVkEscape);
    else
        KeyDown(kVkF9);
}

void CBoardSave::PressHelpButton() {
    if (ActiveBoard() == &Config() && Config().InHelp())
        Config().KeyDown(kVkEscape);
    else
        Command(kCommandHelp);
}

platform::MessageAnswer CBoardSave::AskUser(const platform::tMessageBox& box) {
    return platform::ShowMessageBox(box);
}

bool CBoardSave::AskSaveDiskChanges(bool mayCancel) {
    if (!DiskBoxModified() || Config().Value(kIdModificationAlert) == 0) return true;
    Window()->SetCursor("arrow");
    SetToolbarShown(true);
    platform::tMessageBox box;
    box.parent = static_cast<SDL_Window*>(Window()->Handle());
    box.caption = "Disk Changes";
    box.text = "Disk changes will be lost. Save the session first?";
    box.warning = true;
    box.buttons =
        mayCancel ? platform::MessageButtons::YesNoCancel : platform::MessageButtons::YesNo;
    box.unseenAnswer = platform::MessageAnswer::No;
    switch (AskUser(box)) {
    case platform::MessageAnswer::Yes:
        if (SaveSnapshotFile(false, true)) return true;
        // The session the user wanted kept was not saved (the dialog cancelled, the file
        // not written): what asked must not throw the changes away after all.
        if (mayCancel) return false;
        std::fprintf(stderr, "Ombrel: the session was not saved; the disk changes are lost\n");
        return true;
    case platform::MessageAnswer::Cancel: return !mayCancel;
    default: return true;
    }
}

void CBoardSave::BuildGameExe() {
    static const tFileFilter kFiles = {
        "Ombrel Files (*.d64; *.g64; *.crt; *.tap; *.t64; *.s64; *.prg; *.sid)",
        "*.d64;*.g64;*.crt;*.tap;*.t64;*.s64;*.prg;*.sid"};
    // Game executables carry no ".exe" here: they are named "Ombrel-<name>".
    static const tFileFilter kExe = {"Ombrel Exe File (Ombrel-*)", "Ombrel-*"};
    std::vector<std::u16string> files;
    if (MultiFileDialog(files, kMaxGameExeFiles, kFiles,
                        "Select Multible Ombrel Files (snapshots) to insert into the new "
                        "Ombrel.exe") == 0)
        return;
    std::u16string target = u"Ombrel-Games";
    if (!FileDialog(target, kExe, "Save the new Ombrel.exe File", true)) return;
    BuildGameExeFromFiles(files, target);
}

} // namespace CPU
