#pragma once

// CPU::TPlugin: the host side of one loaded plugin shared object. It loads the file,
// binds its OBR_ entry points, initialises the plugin with the host's callbacks, keeps
// its name, version, configuration items and capabilities, and shows it to the machine
// as a CPU::IPlugin: a serial device at line level (when the plugin drives the lines
// itself), a joystick for the control-port sources 9 and 10 and a user-port device. Every
// call into the plugin is guarded: the calling thread is bound to the plugin for the
// call (so that callbacks made during it find their plugin) and an exception the plugin
// lets escape is caught, the call then giving its fixed default.
//
//   plugin_abi.h        the contract with plugins (a C header)
//   plugin.h            this class
//   plugin.cpp          loading, initialising, the guarded calls, the machine's calls
//   plugin_memory.cpp   memory spaces, watches, breakpoints, disassembly
//   plugin_values.cpp   named values, machine state, keys, joystick ports, devices
//   plugin_callbacks.cpp  the callback table handed to the plugin
//   plugin_container.h  CPU::TPluginContainer, which holds every plugin
//   plugin_serial.h     the plugin's channel-level serial device

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/plugins/plugin_abi.h"
#include "machine/interfaces/plugin.h"
#include "machine/memory/io_map.h"
#include "platform/shared_library.h"

namespace CPU {

class CBoard;
class CMemory;
class CartridgePLUGIN;
struct TInstruction;
struct tContext;

// One configuration item of a plugin as the host keeps it.
struct TPluginConfigItem {
    std::string name;
    std::string values[OBR_CONFIG_VALUES];
    int32_t valueCount = 0; // 0-8
    int32_t selected = 0;   // as the plugin gave it; readers check it against valueCount
};

class TPlugin : public IPlugin {
public:
    static constexpr uint8_t kFirstDeviceNumber = 8;
    // Memory spaces: 0 the Commodore 64, 1-4 the serial devices 8-11; -1 the selected one.
    static constexpr int32_t kSpaceMachine = 0;
    static constexpr int32_t kSpaceSelected = -1;
    static constexpr int32_t kSpaces = 5;
    static constexpr int32_t kFirstSpaceDevice = 8;
    // The banked callbacks' configuration 6: the one in force.
    static constexpr int32_t kConfigInForce = 6;
    // OBR_PluginSnapshot's first offer.
    static constexpr uint32_t kSnapshotOffer = 65536;
    static constexpr uint32_t kSnapshotRounds = 8;
    static constexpr uint32_t kDisassemblyText = 64;
    static constexpr uint32_t kBankMapEntries = 32; // of 2 KB each
    // Joystick buttons 0-7 arrive as bits 4-11 of a port state.
    static constexpr uint32_t kButtons = 8;
    static constexpr uint32_t kFirstButtonBit = 4;
    // Control-port sources of the plugin's two ports.
    static constexpr uint32_t kPortSource1 = 9;
    static constexpr uint32_t kPortSource2 = 10;

    // The entry points, in the order the host looks them up.
    enum class TEntry : uint32_t {
        InterfaceVersion,
        Calc,
        Reset,
        Event,
        MemoryEvent,
        Deinitialize,
        Configuration,
        GetSerialPort,
        SetSerialPort,
        SerialOpenChannel,
        SerialCloseChannel,
        SerialRecvData,
        SerialRequestData,
        Picture,
        Sound,
        InterruptChanged,
        InitCartridge,
        GetUserPort,
        SetUserPort,
        BreakPointEvent,
        PluginSnapshot,
        Initialize,
        Count,
    };
    static constexpr uint32_t kEntryCount = uint32_t(TEntry::Count);
    static const char* EntryName(TEntry entry);

    // Null where the plugin does not export the name or switched it off.
    struct tEntryPoints {
        OBR_InterfaceVersionFn interfaceVersion = nullptr;
        OBR_CalcFn calc = nullptr;
        OBR_ResetFn reset = nullptr;
        OBR_EventFn event = nullptr;
        OBR_MemoryEventFn memoryEvent = nullptr;
        OBR_DeinitializeFn deinitialize = nullptr;
        OBR_ConfigurationFn configuration = nullptr;
        OBR_GetSerialPortFn getSerialPort = nullptr;
        OBR_SetSerialPortFn setSerialPort = nullptr;
        OBR_SerialOpenChannelFn serialOpenChannel = nullptr;
        OBR_SerialCloseChannelFn serialCloseChannel = nullptr;
        OBR_SerialRecvDataFn serialRecvData = nullptr;
        OBR_SerialRequestDataFn serialRequestData = nullptr;
        OBR_PictureFn picture = nullptr;
        OBR_SoundFn sound = nullptr;
        OBR_InterruptChangedFn interruptChanged = nullptr;
        OBR_InitCartridgeFn initCartridge = nullptr;
        OBR_GetUserPortFn getUserPort = nullptr;
        OBR_SetUserPortFn setUserPort = nullptr;
        OBR_BreakPointEventFn breakPointEvent = nullptr;
        OBR_PluginSnapshotFn pluginSnapshot = nullptr;
        OBR_InitializeFn initialize = nullptr;
    };

    // Nothing is loaded yet. board and memory: the machine; window: what plugins get as
    // the window handle (the SDL_Window*, null without a window).
    TPlugin(CBoard* board, CMemory* memory, void* window);
    // Unloads.
    ~TPlugin() override;
    TPlugin(const TPlugin&) = delete;
    TPlugin& operator=(const TPlugin&) = delete;

    // ---- IPlugin ----
    // Unloads what was loaded, then loads and initialises the file; false (nothing kept)
    // when it cannot be loaded or refuses: LoadError() says why.
    bool Load(const char16_t* path) override;
    // The host joystick that button presses of SetJoystickPort go to.
    void SetHostJoystick(IJoystick* joystick) override { hostJoystick_ = joystick; }
    // Asks OBR_InitCartridge; an image attaches a new plugin cartridge. True then.
    bool InitCartridge(uint32_t argument) override;
    bool IsSerialDevice() override { return serialDevice_; }
    uint32_t DeviceNumber() override { return deviceNumber_; }
    bool HasSound() override { return entries_.sound != nullptr; }
    void InterruptChanged(CProcessor* processor, uint32_t line, uint32_t state) override;
    void Calc(uint32_t cycles, uint32_t stepResult) override;
    void MachineReset() override;
    void Event(uint32_t code, uint32_t value) override;
    void Picture(uint32_t width, uint32_t height, const uint32_t* pixels, bool frame) override;
    void Sound(uint32_t count, const int16_t* samples) override;
    void Configure(bool preview) override;
    // Itself for -1, else null.
    TPlugin* GetPlugin(int32_t index) override { return index == -1 ? this : nullptr; }
    // Reads u32 n and n bytes (the flag byte before them is the board's) and hands them
    // to OBR_PluginSnapshot; writes u32 n and the bytes the plugin gives.
    void LoadSnapshot(ISStream* stream) override;
    void SaveSnapshot(ISStream* stream) override;
    // For a serial device and a number of 4-11: the device moves to the number on the
    // plugin bus. False (number kept) otherwise.
    virtual bool SetDeviceNumber(int32_t number);

    // ---- ISerial: the line face (a plugin that exports both line entry points) ----
    using ISerial::Reset;
    uint32_t GetType() override { return kTypePlugin; }
    uint8_t GetLines(uint8_t atnReleased) override;
    void SetLines(uint8_t lines) override;
    // A plugin device's block: u8 1 and u32 0 written; u8, u32 n and n bytes skipped.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    // The hub that holds the face does not own the plugin.
    void Release() override {}

    // ---- IJoystick: the plugin's two ports (sources 9 and 10) ----
    void Reset() override;
    uint8_t Read(uint32_t source, uint8_t* a, uint8_t* b) override;
    void SetConfig(uint32_t index, uint32_t value) override;

    // ---- IUserPort ----
    uint16_t GetUserPort() override;
    void SetUserPort(uint32_t word, uint32_t second) override;

    // ---- what the container, the page and the devices read ----
    bool IsLoaded() const { return loaded_; }
    const std::string& Name() const { return name_; }
    const std::string& Version() const { return version_; }
    const std::string& LoadError() const { return loadError_; }
    bool HasConfiguration() const { return entries_.configuration != nullptr; }
    uint32_t ItemCount() const { return itemCount_; }
    TPluginConfigItem& Item(uint32_t index) { return items_[index % OBR_CONFIG_ITEMS]; }
    const TPluginConfigItem& Item(uint32_t index) const { return items_[index % OBR_CONFIG_ITEMS]; }
    const tEntryPoints& Entries() const { return entries_; }
    uintptr_t UserData() const { return userData_; }
    int32_t SelectedSpace() const { return space_; }
    const std::vector<uint16_t>& Breakpoints() const { return breakpoints_; }
    struct tWatch {
        uint16_t address;
        uint16_t length;
        auto operator<=>(const tWatch&) const = default;
    };
    const std::vector<tWatch>& Watches() const { return watches_; }
    uint32_t PortState(uint32_t port) const { return portStates_[port & 1]; }

    // The plugin's serial device for a number (plugin_serial.cpp): its own line face, a
    // channel device, or a hub of both; null for a plugin that is no serial device.
    ISerial* CreateSerialDevice(uint8_t number);

    // ---- guarded channel calls (for the channel device; any thread) ----
    bool HasChannelOpen() const { return entries_.serialOpenChannel != nullptr; }
    bool HasChannelClose() const { return entries_.serialCloseChannel != nullptr; }
    bool HasReceiveData() const { return entries_.serialRecvData != nullptr; }
    bool HasRequestData() const { return entries_.serialRequestData != nullptr; }
    void OpenChannel(uint32_t channel, const uint8_t* name, uint32_t length, bool talk);
    void CloseChannel(uint32_t channel);
    // False when the entry point is missing or threw.
    bool ReceiveData(uint32_t channel, const uint8_t* data, uint32_t length, bool last);
    // The bytes written, 0-capacity (a negative count, a missing entry point or an
    // exception give 0; a count above the capacity is cut to it).
    uint32_t RequestData(uint32_t channel, uint8_t* buffer, uint32_t capacity, int32_t* last);

    // ---- the host callbacks' bodies (the plugin is the caller) ----
    int32_t WriteMemory(int32_t address, int32_t value, int32_t space, int32_t config);
    int32_t ReadMemory(int32_t address, uint8_t* out, bool quiet, int32_t space, int32_t config);
    int32_t AddMemoryWatch(int32_t address, int32_t length);
    int32_t RemoveMemoryWatch(int32_t address, int32_t length);
    int32_t KeyEvent(int32_t virtualKey, bool down);
    int32_t SetJoystickPort(int32_t port, int32_t bits);
    int32_t SetPaddles(int32_t port, int32_t a, int32_t b);
    void ShowStatus(const char* text);
    void SetInterrupt(int32_t line, int32_t state);
    int32_t Disassemble(TPluginRegisters* out, int32_t space);
    int32_t LoadMachineState(const void* data, uint32_t size);
    int32_t SaveMachineState(void* buffer, uint32_t* size);
    const void* GetValue(const char* name);
    int32_t SetValue(const char* name, const uint32_t* value);
    int32_t SetBreakpoint(int32_t address, bool set);
    const uint32_t* GetBankMap();
    int32_t SelectSpace(int32_t space);
    int32_t ConnectDevice(int32_t number, int32_t operation, int32_t create, const void* image,
                          uint32_t size);
    int32_t GetDiskImage(int32_t number, void* buffer, uint32_t* size);

    // The processor and the memory of a space (-1: the selected one), or null.
    CProcessor* SpaceCpu(int32_t space);
    IMemory* SpaceMemory(int32_t space);

private:
    // Binds the calling thread to the plugin for its lifetime.
    class TBinding;

    // Guarded calls: fallback when the entry point is missing or throws.
    template <typename R, typename... P, typename... A>
    R Call(TEntry entry, R (*function)(P...), R fallback, A... arguments);
    // False when the entry point is missing or threw.
    template <typename... P, typename... A>
    bool Call(TEntry entry, void (*function)(P...), A... arguments);
    // An exception out of an entry point: said once per entry point on stderr.
    void ReportException(TEntry entry);

    bool Initialise();
    void ReadConfiguration(const TPluginConfigList& list);
    void FillConfiguration(TPluginConfigList& list) const;
    void ApplyIgnoreMask(uint32_t mask);
    void Unload();
    bool Fail(std::string reason);

    // Memory (plugin_memory.cpp).
    static bool OnWatch(void* object, uint16_t address, uint8_t* value, uint32_t mode,
                        uint32_t flags);
    static bool OnCartridgeIo(void* object, uint16_t address, uint8_t* value, uint32_t mode,
                              uint32_t flags);
    void OnBreakpoint(CProcessor& cpu, const TInstruction& record, tContext& context);
    // The next hit of this plugin's breakpoint at the processor's program counter passes.
    void PassBreakpointAt(CProcessor& cpu, uint16_t address);
    TIoRange WatchRange(uint16_t address, uint16_t length);
    void RemoveAllWatches();
    void RemoveAllBreakpoints();
    void MapCartridgeIo(bool on);
    CartridgePLUGIN* OwnCartridge() const;
    bool ResolveConfig(int32_t space, int32_t config, bool write, uint8_t* mode) const;

    CBoard* board_;
    CMemory* memory_;
    void* window_;
    platform::TSharedLibrary module_;
    tEntryPoints entries_;
    uint32_t reported_ = 0; // entry points whose exception was reported

    bool serialDevice_ = false;
    std::string name_, version_;
    std::string loadError_;
    uint8_t deviceNumber_ = kFirstDeviceNumber;
    int32_t space_ = kSpaceMachine;
    uint32_t cycles_ = 0; // counted for OBR_Calc
    bool loaded_ = false;
    bool listening_ = false; // a drive processor reports its interrupts here
    TPluginConfigItem items_[OBR_CONFIG_ITEMS];
    uint32_t itemCount_ = 0;
    std::vector<uint16_t> breakpoints_; // sorted, no duplicates
    uint32_t buttonActions_[kButtons] = {};
    uint32_t portStates_[2] = {};
    uint32_t bankMap_[kBankMapEntries] = {};
    // [byte][port]: the first paddle byte of ports 0 and 1, then the second.
    uint8_t paddles_[2][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}};
    IJoystick* hostJoystick_ = nullptr;
    uintptr_t userData_ = 0;
    std::vector<tWatch> watches_; // sorted by address, then length
    uint8_t cartridgeIo_ = 0;     // the hooks of the plugin cartridge's I/O pages that are in

    // What GetValue and Disassemble point into until their next call.
    uint32_t value_ = 0;
    char valueText_[32] = {};
    char disassembly_[kDisassemblyText] = {};
};

} // namespace CPU
