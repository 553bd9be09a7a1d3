#include "frontend/plugins/plugin_callbacks.h"

#include <cstdio>

#include "frontend/plugins/plugin.h"
#include "frontend/plugins/plugin_container.h"
#include "platform/clock.h"

namespace CPU {

namespace {

TPlugin* Caller() {
    return TPluginContainer::Instance().Caller();
}

// Runs the body for the calling plugin; `unbound` without one, `failed` when the host
// threw (it must not unwind into the plugin, which may be C).
template <typename R, typename F> R ForCaller(R unbound, R failed, F body) {
    try {
        TPlugin* plugin = Caller();
        if (!plugin) return unbound;
        return body(*plugin);
    } catch (...) {
        std::fprintf(stderr, "Ombrel: a plugin callback failed inside the host\n");
        return failed;
    }
}

template <typename F> int32_t Status(F body) {
    return ForCaller<int32_t>(OBR_UNBOUND, OBR_BAD_VALUE, body);
}

void BindThread(void* handle, int32_t bind) {
    if (!handle) return;
    try {
        TPluginContainer& container = TPluginContainer::Instance();
        const uint32_t self = platform::CurrentThreadId();
        if (bind != 0) {
            // Only a handle the host gave out: anything else would be called later.
            for (TPlugin* plugin : container.Plugins())
                if (plugin == handle) container.PushHook(self, plugin);
        } else {
            container.PopHook(self, false);
        }
    } catch (...) {
    }
}

void* GetPluginHandle(uintptr_t* userData) {
    return ForCaller<void*>(nullptr, nullptr, [&](TPlugin& plugin) -> void* {
        if (userData) *userData = plugin.UserData();
        return &plugin;
    });
}

int32_t WriteMemory(int32_t address, int32_t value) {
    return Status([&](TPlugin& p) {
        return p.WriteMemory(address, value, TPlugin::kSpaceSelected, TPlugin::kConfigInForce);
    });
}

int32_t ReadMemory(int32_t address, uint8_t* out, int32_t quiet) {
    return Status([&](TPlugin& p) {
        return p.ReadMemory(address, out, quiet == 1, TPlugin::kSpaceSelected,
                            TPlugin::kConfigInForce);
    });
}

int32_t AddMemoryWatch(int32_t address, int32_t length) {
    return Status([&](TPlugin& p) { return p.AddMemoryWatch(address, length); });
}

int32_t RemoveMemoryWatch(int32_t address, int32_t length) {
    return Status([&](TPlugin& p) { return p.RemoveMemoryWatch(address, length); });
}

int32_t KeyEvent(int32_t virtualKey, int32_t down) {
    return Status([&](TPlugin& p) { return p.KeyEvent(virtualKey, down != 0); });
}

int32_t SetJoystickPort(int32_t port, int32_t bits) {
    return Status([&](TPlugin& p) { return p.SetJoystickPort(port, bits); });
}

void ShowStatus(const char* text) {
    ForCaller<int>(0, 0, [&](TPlugin& p) {
        p.ShowStatus(text);
        return 0;
    });
}

void SetInterrupt(int32_t line, int32_t state) {
    ForCaller<int>(0, 0, [&](TPlugin& p) {
        p.SetInterrupt(line, state);
        return 0;
    });
}

int32_t Disassemble(TPluginRegisters* out, int32_t space) {
    return Status([&](TPlugin& p) { return p.Disassemble(out, space); });
}

int32_t LoadMachineState(const void* data, uint32_t size) {
    return Status([&](TPlugin& p) { return p.LoadMachineState(data, size); });
}

int32_t SaveMachineState(void* buffer, uint32_t* size) {
    return Status([&](TPlugin& p) { return p.SaveMachineState(buffer, size); });
}

const void* GetValue(const char* name) {
    return ForCaller<const void*>(nullptr, nullptr, [&](TPlugin& p) { return p.GetValue(name); });
}

int32_t SetPaddles(int32_t port, int32_t a, int32_t b) {
    return Status([&](TPlugin& p) { return p.SetPaddles(port, a, b); });
}

int32_t SetValue(const char* name, const uint32_t* value) {
    return Status([&](TPlugin& p) { return p.SetValue(name, value); });
}

int32_t SetBreakpoint(int32_t address, int32_t set) {
    return Status([&](TPlugin& p) { return p.SetBreakpoint(address, set != 0); });
}

const uint32_t* GetBankMap() {
    return ForCaller<const uint32_t*>(nullptr, nullptr, [&](TPlugin& p) { return p.GetBankMap(); });
}

int32_t WriteMemoryBanked(int32_t address, int32_t value, int32_t space, int32_t config) {
    return Status([&](TPlugin& p) { return p.WriteMemory(address, value, space, config); });
}

int32_t ReadMemoryBanked(int32_t address, uint8_t* out, int32_t quiet, int32_t space,
                         int32_t config) {
    return Status(
        [&](TPlugin& p) { return p.ReadMemory(address, out, quiet == 1, space, config); });
}

int32_t SelectSpace(int32_t space) {
    return Status([&](TPlugin& p) { return p.SelectSpace(space); });
}

int32_t ConnectDevice(int32_t number, int32_t operation, int32_t create, const void* image,
                      uint32_t size) {
    return Status(
        [&](TPlugin& p) { return p.ConnectDevice(number, operation, create, image, size); });
}

int32_t GetDiskImage(int32_t number, void* buffer, uint32_t* size) {
    // A caller without a plugin is told so, with no size, like every status callback (an
    // answer of 0 would read as an image copied).
    const int32_t result = Status([&](TPlugin& p) { return p.GetDiskImage(number, buffer, size); });
    if (result == OBR_UNBOUND && size) *size = 0;
    return result;
}

} // namespace

void FillHostCallbacks(TPluginHostInfo& info, bool withWatches) {
    info.BindThread = &BindThread;
    info.GetPluginHandle = &GetPluginHandle;
    info.WriteMemory = &WriteMemory;
    info.ReadMemory = &ReadMemory;
    info.AddMemoryWatch = withWatches ? &AddMemoryWatch : nullptr;
    info.RemoveMemoryWatch = withWatches ? &RemoveMemoryWatch : nullptr;
    info.KeyEvent = &KeyEvent;
    info.SetJoystickPort = &SetJoystickPort;
    info.ShowStatus = &ShowStatus;
    info.SetInterrupt = &SetInterrupt;
    info.Disassemble = &Disassemble;
    info.LoadMachineState = &LoadMachineState;
    info.SaveMachineState = &SaveMachineState;
    info.GetValue = &GetValue;
    info.SetPaddles = &SetPaddles;
    info.SetValue = &SetValue;
    info.SetBreakpoint = &SetBreakpoint;
    info.GetBankMap = &GetBankMap;
    info.WriteMemoryBanked = &WriteMemoryBanked;
    info.ReadMemoryBanked = &ReadMemoryBanked;
    info.SelectSpace = &SelectSpace;
    info.ConnectDevice = &ConnectDevice;
    info.GetDiskImage = &GetDiskImage;
}

} // namespace CPU
