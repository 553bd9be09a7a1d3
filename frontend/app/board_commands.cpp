// The front end's commands, the speed switch, dropped files and the joystick buttons'
// actions.

#include <algorithm>

#include "base/string.h"
#include "frontend/app/board_screen.h"
#include "machine/interfaces/net.h"
#include "machine/interfaces/plugin.h"
#include "machine/interfaces/serial.h"
#include "platform/virtual_keys.h"

namespace CPU {

using namespace platform::virtual_keys;

bool CBoardScreen::Command(uint32_t id) {
    switch (id) {
    case kCommandSpeed:
        // Every player of a netplay game runs at the same speed.
        if (!NetClient()) SetSpeed(SpeedFactor() == kSpeedHigh ? kSpeedNormal : kSpeedHigh);
        break;
    case kCommandHelp: ShowPage(&Config(), [this] { Config().ShowHelp(); }); break;
    case kCommandToggleJoystick: Config().ToggleJoystick(); break;
    case kCommandPowerCycle: PowerOn(true, nullptr); return true;
    case kCommandUnloadDevices:
        if (AskSaveDiskChanges(true)) {
            DetachDevices();
            ShowStatus("Devices Unloaded");
        }
        break;
    case kCommandOpenFiles: {
        // The frame stays on the screen and the sound quiet while the dialog is up.
        if (!ActiveBoard()->FrameTick()) FrameDone();
        SetSoundPaused(true);
        const bool loaded = OpenFiles(nullptr, 0);
        SetSoundPaused(false);
        return loaded;
    }
    case kCommandChat:
        if (INetClient* client = NetClient()) {
            client->OpenChat();
            return true;
        }
        return false;
    // During a netplay game both ids travel through the server: every player takes or
    // loads its in-memory snapshot when the client reports them back (OnSnapshotResult).
    case kCommandQuickLoad:
        if (INetClient* client = NetClient())
            client->Result(int32_t(id));
        else
            QuickLoad();
        return true;
    case kCommandQuickSave:
        if (INetClient* client = NetClient()) {
            // The file too, as the player's own.
            SaveSnapshotFile(true, false);
            client->Result(int32_t(id));
        } else {
            QuickSave();
        }
        return true;
    default:
        // Any other id is the machine's own.
        break;
    }
    return CBoard::Command(id);
}

void CBoardScreen::SetSpeed(int32_t factor) {
    SetNormalFrameDivisor(Config().Value(kIdFramesPerSecond) == 1 ? 1 : 2);
    CBoard::SetSpeed(factor);
    ShowStatus(SpeedFactor() == kSpeedNormal ? "Normal Speed" : "High Speed");
    if (IPlugin* plugins = PluginContainer())
        plugins->Event(IPlugin::kEventSpeed, uint32_t(SpeedFactor()));
}

void* CBoardScreen::MountOnDrive(uint32_t kind, int32_t number) {
    if (number == -1) number = 8;
    ISerial* before = GetDevice(number);
    const bool attach = !before || before->GetType() != kind;
    void* medium = CBoard::MountOnDrive(kind, number);
    if (attach && GetDevice(number)) Config().ApplyFloppySettings(number);
    return medium;
}

void CBoardScreen::DetachDevices() {
    CBoard::DetachDevices();
    Config().ApplyJoystickPorts();
}

void CBoardScreen::OpenDroppedFiles(const tFileList& files) {
    Window()->SetCursor("arrow");
    SetToolbarShown(true);
    if (!ActiveBoard()->FrameTick()) FrameDone();
    const uint32_t count = std::min(files.count, kMaxDroppedFiles);
    if (count == 0 || !files.paths) return;
    std::vector<std::u16string> names;
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        names.emplace_back(files.paths[i].c_str(), size_t(files.paths[i].GetLength()));
    OpenFiles(names.data(), count);
}

intptr_t CBoardScreen::OnJoystickButton(intptr_t button) {
    if (button < 0 || button >= intptr_t(CSettingsRecord::kButtons)) return 0;
    switch (Config().Value(kIdButton1 + int32_t(button))) {
    case kButtonQuickSave: Window()->PostCommand(kCommandQuickSave); break;
    case kButtonQuickLoad: Window()->PostCommand(kCommandQuickLoad); break;
    case kButtonSpeed: Window()->PostCommand(kCommandSpeed); break;
    case kButtonSpace: PressHeldKey(kVkSpace); break;
    case kButtonReturn: PressHeldKey(kVkReturn); break;
    case kButtonPowerCycle: Window()->PostCommand(kCommandPowerCycle); break;
    default: break; // off, fire and the paddle buttons are the joystick's own
    }
    return 0;
}

void CBoardScreen::PressHeldKey(uint32_t virtualKey) {
    // A key still held from the button before is let go first: arming the timer again
    // replaces its release, so it would never be.
    if (heldKey_ != 0) ReleaseHeldKey(0);
    KeyDown(virtualKey);
    heldKey_ = virtualKey;
    Processor().Timers().Arm(TCallback::Of<&CBoardScreen::ReleaseHeldKey>(this), kButtonKeyCycles);
}

intptr_t CBoardScreen::ReleaseHeldKey(intptr_t) {
    if (heldKey_ == 0) return 0;
    const uint32_t key = heldKey_;
    heldKey_ = 0;
    KeyUp(key);
    return 0;
}

} // namespace CPU
