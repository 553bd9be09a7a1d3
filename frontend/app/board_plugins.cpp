// The front end's plugins: loading and unloading them, hooking the plugin container into
// the machine, and the plugin page among the board's pages.

#include <cstdio>

#include "frontend/app/board_screen.h"
#include "frontend/plugins/plugin.h"
#include "frontend/plugins/plugin_container.h"
#include "platform/path.h"
#include "platform/virtual_keys.h"

namespace CPU {

IBoard* CBoardSave::GetSubBoard(uint32_t kind) {
    if (kind == kKindPlugins) return &pluginPage_;
    return CBoardScreen::GetSubBoard(kind);
}

bool CBoardSave::LoadConfiguredPlugin() {
    const std::u16string& path = Config().Record().Text(kSlotPlugin);
    return path.empty() || LoadPlugin(path.c_str(), true);
}

bool CBoardSave::LoadPlugin(const char16_t* path, bool attach) {
    TPluginContainer& container = TPluginContainer::Instance();
    // The machine lets go of the container while its plugins change.
    DetachPluginHooks();
    Cias().SetJoystick(HostJoystick());

    if (!path || !*path) {
        if (IRomModule* cartridge = Memory().Cartridge())
            if (cartridge->Type() == IRomModule::kTypePlugin) Memory().RemoveCartridge();
        Memory().UpdateMemoryMap();
        container.UnloadAll();
        Sid().SetKeepRunning(false);
        Sid().Wake();
        if (ActiveBoard() == &pluginPage_) pluginPage_.KeyDown(platform::kVkEscape);
        return true;
    }

    auto* plugin = new TPlugin(this, &Memory(), Window()->Handle());
    const bool loaded = plugin->Load(path);
    if (!loaded) {
        std::fprintf(stderr, "Ombrel: plugin %s: %s\n", platform::ToUtf8(path).c_str(),
                     plugin->LoadError().c_str());
        std::fflush(stderr);
        delete plugin;
        ShowStatus("Error Loading Plugin");
    }
    // Plugins loaded before go on working whether this one loaded or not.
    if (container.Count() > 0) HookPlugins(attach);
    return loaded;
}

void CBoardSave::HookPlugins(bool attach) {
    TPluginContainer& container = TPluginContainer::Instance();
    if (attach && container.IsSerialDevice())
        MountOnDrive(ISerial::kTypePlugin, TPluginContainer::kDeviceNumber);

    // Behind the host joystick; without one the control ports read the plugins directly
    // and their buttons run the board's button actions.
    if (IJoystick* host = HostJoystick()) {
        host->SetNext(&container);
        container.SetHostJoystick(host);
    } else {
        Cias().SetJoystick(&container);
        container.SetHostJoystick(&joystickButtons_);
    }
    for (uint32_t i = 0; i < CSettingsRecord::kButtons; ++i)
        container.SetConfig(i, uint32_t(Config().Value(kIdButton1 + int32_t(i))));

    Sid().SetKeepRunning(container.HasSound());
    Sid().Wake();
    container.InitCartridge(1);

    Sid().SetListener(CSid::TSoundListener::Of<&TPluginContainer::Sound>(&container));
    Processor().SetListener(&container);
    SetPluginContainer(&container);
    // A drive's parallel cable stays in front of the plugins on the user port.
    RouteUserPort();
    SetFastBoot(false);
}

} // namespace CPU
