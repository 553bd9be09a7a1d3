#pragma once

// CPU::TPluginContainer: the one object through which the machine talks to every loaded
// plugin. The board holds it while plugins are loaded and calls it on every processor
// step, frame, event, reset and snapshot; it is a device on the computer's serial bus
// (number 12, kind 6), the joystick behind the host joystick, the user-port device and
// the interrupt listener of the machine's processor. Each operation reaches the plugins
// by a fixed rule (every plugin, the first one, the first that answers). It also holds
// the plugin bus, the hub on which the plugins' serial devices sit, and the registry
// that tells host callbacks which plugin is calling: a stack of bindings per thread.
//
// The plugins are kept in load order; "the first plugin" is the one loaded first.

#include <cstdint>
#include <vector>

#include "base/sync.h"
#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/plugin.h"

namespace CPU {

class TPlugin;

// The bindings of one thread that called into a plugin or bound itself.
struct TPluginHook {
    static constexpr uint32_t kReserved = 8;
    std::vector<TPlugin*> handlers; // a stack: the innermost binding last
    uint32_t key = 0;               // the thread id
};

class TPluginContainer : public IPlugin {
public:
    // The container's number on the computer's serial bus.
    static constexpr uint8_t kDeviceNumber = 12;
    // Device numbers the plugin bus hands out: printers 4-7, drives 8-11.
    static constexpr uint8_t kLastPrinterNumber = 7;
    static constexpr uint8_t kLastDriveNumber = 11;

    // The process's container, built on the first call.
    static TPluginContainer& Instance();

    TPluginContainer();
    // Deletes the plugins that are left (each is deinitialised).
    ~TPluginContainer() override;
    TPluginContainer(const TPluginContainer&) = delete;
    TPluginContainer& operator=(const TPluginContainer&) = delete;

    // Deletes every plugin, empties the registry and releases the plugin bus's devices.
    void UnloadAll();

    // ---- the thread registry (every operation under the critical section) ----
    // The innermost binding of the thread, null when it has none; a thread that never
    // bound itself finds the only plugin when exactly one is loaded.
    TPlugin* GetHook(uint32_t key);
    void PushHook(uint32_t key, TPlugin* plugin);
    // One binding less; a record left empty is removed unless keep.
    void PopHook(uint32_t key, bool keep);
    // The plugin bound to the calling thread (the host callbacks' lookup).
    TPlugin* Caller();
    // The records, for tests and the debugger.
    uint32_t HookCount();

    // ---- the plugin list and the plugin bus ----
    // Moves the number to one that no device of the plugin bus uses: 4-7 stay below 8,
    // 8-11 below 12; numbers above 11 are left alone. True when it stayed unchanged.
    bool NextFreeNumber(uint8_t& number);
    // The plugin's device under a new number (the old one removed first); true when
    // attached.
    bool AttachSerial(TPlugin* plugin, uint8_t number);
    // The device of the first plugin with that number, attached anew; false when no
    // such plugin is a serial device.
    bool AttachSerialById(uint8_t number);
    // The plugin joins the list (once); a serial device gets its device on the bus.
    void AttachSerialOf(TPlugin* plugin);
    // The plugin leaves the list, its device the bus and the registry every binding of
    // it (a plugin object is going away).
    void Forget(TPlugin* plugin);
    void DetachSerialOf(TPlugin* plugin);
    uint32_t Count() const { return uint32_t(plugins_.size()); }
    const std::vector<TPlugin*>& Plugins() const { return plugins_; }
    CSerialBridge& PluginBus() { return bus_; }

    // ---- IPlugin: the rule by which each operation reaches the plugins ----
    bool Load(const char16_t*) override { return false; }
    void SetHostJoystick(IJoystick* joystick) override;
    bool InitCartridge(uint32_t argument) override;
    bool IsSerialDevice() override { return bus_.Count() > 0; }
    uint32_t DeviceNumber() override { return kDeviceNumber; }
    bool HasSound() override;
    void InterruptChanged(CProcessor* processor, uint32_t line, uint32_t state) override;
    void Calc(uint32_t cycles, uint32_t stepResult) override;
    void MachineReset() override;
    void Event(uint32_t code, uint32_t value) override;
    void Picture(uint32_t width, uint32_t height, const uint32_t* pixels, bool frame) override;
    void Sound(uint32_t count, const int16_t* samples) override;
    void Configure(bool preview) override;
    // -1: the first plugin with configuration items, else the first serial device; an
    // index of the list: that plugin; otherwise null.
    TPlugin* GetPlugin(int32_t index) override;
    // The first plugin only; with none nothing is read or written.
    void LoadSnapshot(ISStream* stream) override;
    void SaveSnapshot(ISStream* stream) override;

    // ---- ISerial: the plugin bus as one device on the computer's bus ----
    using ISerial::Reset;
    void Clock(uint32_t cycles) override { bus_.Clock(cycles); }
    void Reset(bool hard) override { bus_.Reset(hard); }
    void* Medium(uint32_t index) override { return bus_.Medium(index); }
    uint32_t GetType() override { return kTypePlugin; }
    bool IsFlagClear() override { return bus_.IsFlagClear(); }
    bool GetFlag() override { return bus_.GetFlag(); }
    bool IsIdle() override { return false; }
    uint32_t StatusWord() override { return bus_.StatusWord(); }
    void SetWriteProtection(uint32_t mode) override { bus_.SetWriteProtection(mode); }
    void SetFlag(uint32_t flag) override { bus_.SetFlag(flag); }
    bool SetRomFile(const tDriveSettings* settings) override { return bus_.SetRomFile(settings); }
    bool SetFastLoading(uint32_t mode) override { return bus_.SetFastLoading(mode); }
    int32_t TakeEvent() override { return bus_.TakeEvent(); }
    void MediumChanged() override { bus_.MediumChanged(); }
    // The computer side's Find and Remove reach the plugins' devices through it.
    CSerialBridge* Bridge() override { return &bus_; }
    // The process keeps the container; the bus never deletes it.
    void Release() override {}
    uint8_t GetLines(uint8_t atnReleased) override { return bus_.GetLines(atnReleased); }
    void SetLines(uint8_t lines) override { bus_.SetLines(lines); }
    // The devices of the plugin bus keep no state in snapshots: u8 1 and u32 0 written;
    // u8, u32 n and n bytes read past.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    CProcessor* Cpu() override { return bus_.Cpu(); }
    IMemory* Memory() override { return bus_.Memory(); }
    IUserPort* UserPortDevice() override { return nullptr; }

    // ---- IJoystick: behind the host joystick; a line any plugin pulls is low ----
    void Reset() override;
    uint8_t Read(uint32_t source, uint8_t* a, uint8_t* b) override;
    void SetConfig(uint32_t index, uint32_t value) override;

    // ---- IUserPort: the AND of every plugin's lines ----
    uint16_t GetUserPort() override;
    void SetUserPort(uint32_t word, uint32_t second) override;

private:
    // The record index of the key, or where it would go (found false).
    size_t FindHook(uint32_t key, bool* found) const;
    void ClearCache() {
        cacheKey_ = 0;
        cachePlugin_ = nullptr;
    }

    std::vector<TPluginHook> registry_; // sorted by key
    std::vector<TPlugin*> plugins_;     // in load order, each once
    TCriticalSection lock_;             // the registry and the cache
    CSerialBridge bus_{kTypePlugin};    // the plugin bus
    uint32_t cacheKey_ = 0;             // the last binding pushed; 0 none
    TPlugin* cachePlugin_ = nullptr;
};

} // namespace CPU
