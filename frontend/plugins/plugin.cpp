// Loading and initialising a plugin, the guarded calls into it, and the machine's calls
// (steps, events, pictures, sound, snapshots, configuration, cartridge, joystick and
// user port) turned into calls of its entry points.

#include "frontend/plugins/plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/entry/entry_values.h"
#include "frontend/plugins/plugin_call.h"
#include "frontend/plugins/plugin_callbacks.h"
#include "frontend/plugins/plugin_container.h"
#include "machine/board/board.h"
#include "machine/cartridge/cartridge.h"
#include "machine/cia/serial_bridge.h"
#include "machine/state/stream.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace CPU {

namespace {

// Binds one entry point's address into its field of tEntryPoints.
template <auto Member> void BindEntry(TPlugin::tEntryPoints& entries, void* address) {
    using TFunction = std::remove_reference_t<decltype(entries.*Member)>;
    entries.*Member = reinterpret_cast<TFunction>(address);
}

struct tEntryName {
    const char* name;
    void (*bind)(TPlugin::tEntryPoints&, void*);
};

using E = TPlugin::tEntryPoints;
// By TPlugin::TEntry.
constexpr tEntryName kEntryNames[TPlugin::kEntryCount] = {
    {"OBR_InterfaceVersion", &BindEntry<&E::interfaceVersion>},
    {"OBR_Calc", &BindEntry<&E::calc>},
    {"OBR_Reset", &BindEntry<&E::reset>},
    {"OBR_Event", &BindEntry<&E::event>},
    {"OBR_MemoryEvent", &BindEntry<&E::memoryEvent>},
    {"OBR_Deinitialize", &BindEntry<&E::deinitialize>},
    {"OBR_Configuration", &BindEntry<&E::configuration>},
    {"OBR_GetSerialPort", &BindEntry<&E::getSerialPort>},
    {"OBR_SetSerialPort", &BindEntry<&E::setSerialPort>},
    {"OBR_SerialOpenChannel", &BindEntry<&E::serialOpenChannel>},
    {"OBR_SerialCloseChannel", &BindEntry<&E::serialCloseChannel>},
    {"OBR_SerialRecvData", &BindEntry<&E::serialRecvData>},
    {"OBR_SerialRequestData", &BindEntry<&E::serialRequestData>},
    {"OBR_Picture", &BindEntry<&E::picture>},
    {"OBR_Sound", &BindEntry<&E::sound>},
    {"OBR_InterruptChanged", &BindEntry<&E::interruptChanged>},
    {"OBR_InitCartridge", &BindEntry<&E::initCartridge>},
    {"OBR_GetUserPort", &BindEntry<&E::getUserPort>},
    {"OBR_SetUserPort", &BindEntry<&E::setUserPort>},
    {"OBR_BreakPointEvent", &BindEntry<&E::breakPointEvent>},
    {"OBR_PluginSnapshot", &BindEntry<&E::pluginSnapshot>},
    {"OBR_Initialize", &BindEntry<&E::initialize>},
};

// Pictures handed to OBR_Picture: format 0 for the machine's frame, 1 for a page's overlay.
constexpr int32_t kPictureFrame = 0;
constexpr int32_t kPictureOverlay = 1;
constexpr int32_t kSoundFormat = 1; // 16-bit mono
constexpr int32_t kSampleRate = 44100;
// OBR_InitCartridge's inputs.
constexpr int32_t kCartridgeModeIn = 0;
constexpr int32_t kCartridgeFlagsIn = 1;
// Cartridge I/O mask bits (IRomModule::IoMask): reads and writes of I/O1, of I/O2.
constexpr uint32_t kIoMaskIo1 = 0x5;
constexpr uint32_t kIoMaskIo2 = 0xA;
// Port-state bits a button action pulls low in the port byte.
constexpr uint32_t kActionFire = 1, kActionPaddleX = 7, kActionPaddleY = 8;
constexpr uint8_t kPortFire = 0x10, kPortPaddleX = 0x04, kPortPaddleY = 0x08;
constexpr uint8_t kPortDirections = 0x0F;

// A text copied out of a record the plugin filled: at most `size` bytes, ended at the
// first NUL.
std::string TextOf(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

void CopyText(char* out, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

const char* TPlugin::EntryName(TEntry entry) {
    return uint32_t(entry) < kEntryCount ? kEntryNames[uint32_t(entry)].name : "";
}

// ---- guarded calls (the templates: plugin_call.h) ----------------------------------------

void TPlugin::ReportException(TEntry entry) {
    const uint32_t bit = 1u << uint32_t(entry);
    if (reported_ & bit) return;
    reported_ |= bit;
    std::fprintf(stderr, "Ombrel: plugin \"%s\": %s threw an exception; the emulation goes on\n",
                 name_.c_str(), EntryName(entry));
}

// ---- life --------------------------------------------------------------------------------

TPlugin::TPlugin(CBoard* board, CMemory* memory, void* window)
    : board_(board), memory_(memory), window_(window) {}

TPlugin::~TPlugin() {
    Unload();
}

bool TPlugin::Fail(std::string reason) {
    loadError_ = std::move(reason);
    Unload();
    return false;
}

bool TPlugin::Load(const char16_t* path) {
    Unload();
    loadError_.clear();
    reported_ = 0;
    std::string reason;
    if (!module_.Open(path, &reason)) return Fail("cannot be loaded: " + reason);
    for (const tEntryName& entry : kEntryNames)
        entry.bind(entries_, module_.Symbol(entry.name));
    if (!entries_.initialize) return Fail("exports no OBR_Initialize");
    if (!entries_.interfaceVersion) return Fail("exports no OBR_InterfaceVersion");

    // The version rule: 6, or 5 without the line-level serial entry point it lacked.
    constexpr int32_t kNoAnswer = -1;
    const int32_t version = Call(TEntry::InterfaceVersion, entries_.interfaceVersion, kNoAnswer);
    const bool accepted =
        version == OBR_HOST_VERSION || (version == OBR_OLDEST_VERSION && !entries_.setSerialPort);
    if (!accepted) {
        char text[128];
        if (version == OBR_OLDEST_VERSION)
            std::snprintf(text, sizeof text,
                          "speaks interface version 5 but exports OBR_SetSerialPort");
        else
            std::snprintf(text, sizeof text, "speaks interface version %d; Ombrel speaks %d",
                          int(version), OBR_HOST_VERSION);
        return Fail(text);
    }
    // Initialise keeps the thread bound for its whole length; the failure is handled
    // once that binding is gone.
    if (!Initialise()) return Fail(loadError_);

    serialDevice_ = (entries_.getSerialPort && entries_.setSerialPort) ||
                    entries_.serialOpenChannel || entries_.serialCloseChannel ||
                    entries_.serialRecvData || entries_.serialRequestData;
    loaded_ = true;
    TPluginContainer::Instance().AttachSerialOf(this);
    return true;
}

bool TPlugin::Initialise() {
    TBinding binding(this);
    TPluginHostInfo info{};
    info.size = sizeof info;
    info.window = window_;
    info.plugin = this;
    const std::string entryText = platform::ToUtf8(Ombrel::ProcessEntryValues().entryText.c_str());
    info.entryText = entryText.c_str();
    info.hostVersion = OBR_HOST_VERSION;
    info.deviceNumber = kFirstDeviceNumber;
    FillHostCallbacks(info, entries_.memoryEvent != nullptr);

    constexpr int32_t kThrew = -1;
    const int32_t result = Call(TEntry::Initialize, entries_.initialize, kThrew, &info);
    if (result != 0) {
        char text[96];
        if ((reported_ >> uint32_t(TEntry::Initialize)) & 1)
            std::snprintf(text, sizeof text, "OBR_Initialize threw an exception");
        else
            std::snprintf(text, sizeof text, "OBR_Initialize failed (answered %d)", int(result));
        loadError_ = text;
        return false;
    }
    name_ = info.name ? info.name : "";
    version_ = info.version ? info.version : "";
    deviceNumber_ = uint8_t(info.deviceNumber);
    TPluginContainer::Instance().NextFreeNumber(deviceNumber_);
    userData_ = info.userData;
    ApplyIgnoreMask(info.ignoreMask & 0xFF);

    if (entries_.configuration) {
        for (TPluginConfigItem& item : items_)
            item = TPluginConfigItem();
        itemCount_ = 0;
        TPluginConfigList list{};
        if (Call(TEntry::Configuration, entries_.configuration, int32_t(OBR_CONFIG_READ), &list))
            ReadConfiguration(list);
    }
    return true;
}

void TPlugin::ApplyIgnoreMask(uint32_t mask) {
    if (mask & OBR_IGNORE_CALC) {
        entries_.calc = nullptr;
        entries_.interruptChanged = nullptr;
        entries_.breakPointEvent = nullptr;
    }
    if (mask & OBR_IGNORE_LINES) {
        entries_.getSerialPort = nullptr;
        entries_.setSerialPort = nullptr;
    }
    if (mask & OBR_IGNORE_CHANNELS) {
        entries_.serialOpenChannel = nullptr;
        entries_.serialCloseChannel = nullptr;
        entries_.serialRecvData = nullptr;
        entries_.serialRequestData = nullptr;
    }
    if (mask & OBR_IGNORE_MEDIA) {
        entries_.picture = nullptr;
        entries_.sound = nullptr;
    }
    if (mask & OBR_IGNORE_USER_PORT) {
        entries_.getUserPort = nullptr;
        entries_.setUserPort = nullptr;
    }
}

void TPlugin::Unload() {
    TPluginContainer& container = TPluginContainer::Instance();
    if (module_.IsOpen()) {
        if (loaded_) Call(TEntry::Deinitialize, entries_.deinitialize);
        // Its image lies in the plugin's memory: the cartridge goes before the file does.
        if (OwnCartridge()) memory_->RemoveCartridge();
    }
    // Leaves the list, takes its device off the plugin bus and every binding with it.
    container.Forget(this);
    module_.Close();
    MapCartridgeIo(false);
    RemoveAllWatches();
    RemoveAllBreakpoints();
    serialDevice_ = false;
    name_.clear();
    version_.clear();
    loaded_ = false;
    space_ = kSpaceMachine;
    cycles_ = 0;
    entries_ = tEntryPoints();
}

// ---- configuration -----------------------------------------------------------------------

void TPlugin::ReadConfiguration(const TPluginConfigList& list) {
    itemCount_ = uint32_t(std::clamp<int32_t>(list.count, 0, OBR_CONFIG_ITEMS));
    for (uint32_t i = 0; i < OBR_CONFIG_ITEMS; ++i) {
        TPluginConfigItem& item = items_[i];
        if (i >= itemCount_) {
            item = TPluginConfigItem();
            continue;
        }
        const TPluginListItem& from = list.items[i];
        item.name = TextOf(from.name, sizeof from.name);
        item.valueCount = std::clamp<int32_t>(from.valueCount, 0, OBR_CONFIG_VALUES);
        item.selected = from.selected;
        for (int32_t v = 0; v < OBR_CONFIG_VALUES; ++v)
            item.values[v] = v < item.valueCount ? TextOf(from.values[v], OBR_CONFIG_TEXT) : "";
    }
}

void TPlugin::FillConfiguration(TPluginConfigList& list) const {
    list = TPluginConfigList{};
    list.count = int32_t(itemCount_);
    for (uint32_t i = 0; i < itemCount_; ++i) {
        const TPluginConfigItem& item = items_[i];
        TPluginListItem& to = list.items[i];
        to.valueCount = item.valueCount;
        to.selected = item.selected;
        CopyText(to.name, sizeof to.name, item.name);
        for (int32_t v = 0; v < item.valueCount; ++v)
            CopyText(to.values[v], OBR_CONFIG_TEXT, item.values[v]);
    }
}

void TPlugin::Configure(bool preview) {
    if (!entries_.configuration) return;
    TPluginConfigList list;
    FillConfiguration(list);
    const int32_t mode = preview ? OBR_CONFIG_CHANGED : OBR_CONFIG_SHOWN;
    if (Call(TEntry::Configuration, entries_.configuration, mode, &list) && !preview)
        ReadConfiguration(list);
}

// ---- the machine's calls -----------------------------------------------------------------

void TPlugin::Calc(uint32_t cycles, uint32_t stepResult) {
    cycles_ += cycles;
    if (!entries_.calc || stepResult != uint32_t(TStepResult::Decoded)) return;
    const uint32_t count = cycles_;
    cycles_ = 0;
    Call(TEntry::Calc, entries_.calc, count);
}

void TPlugin::MachineReset() {
    Call(TEntry::Reset, entries_.reset);
}

void TPlugin::Event(uint32_t code, uint32_t value) {
    Call(TEntry::Event, entries_.event, int32_t(code), int32_t(value));
}

void TPlugin::Picture(uint32_t width, uint32_t height, const uint32_t* pixels, bool frame) {
    if (!loaded_ || !pixels) return;
    Call(TEntry::Picture, entries_.picture, frame ? kPictureFrame : kPictureOverlay, int32_t(width),
         int32_t(height), pixels);
}

void TPlugin::Sound(uint32_t count, const int16_t* samples) {
    if (!loaded_ || !samples) return;
    Call(TEntry::Sound, entries_.sound, kSoundFormat, kSampleRate, int32_t(count), samples);
}

void TPlugin::InterruptChanged(CProcessor* processor, uint32_t line, uint32_t state) {
    if (!entries_.interruptChanged || line > CProcessor::kLineNmi) return;
    CProcessor* selected = SpaceCpu(kSpaceSelected);
    if (!selected || selected != processor) return;
    const uint16_t pc = processor->Registers().pc;
    Call(TEntry::InterruptChanged, entries_.interruptChanged, int32_t(line),
         int32_t(state != 0 ? 1 : 0));
    if (processor->Registers().pc == pc) PassBreakpointAt(*processor, pc);
}

// ---- snapshots -----------------------------------------------------------------------------

void TPlugin::LoadSnapshot(ISStream* stream) {
    if (!stream) return;
    uint32_t size = 0;
    stream->ReadU32(&size);
    TBuffer data;
    if (size > 0 && !stream->Failed()) stream->ReadBuffer(&data, size);
    if (stream->Failed()) return;
    // A size that does not fit the entry point's int is more than any plugin gave.
    if (data.Size() > uint32_t(INT32_MAX)) return;
    Call(TEntry::PluginSnapshot, entries_.pluginSnapshot, int32_t(-1), int32_t(OBR_SNAPSHOT_LOAD),
         data.IsEmpty() ? nullptr : data.Data(), int32_t(data.Size()));
}

void TPlugin::SaveSnapshot(ISStream* stream) {
    if (!stream) return;
    TBuffer data;
    uint32_t used = 0;
    // Asked again with exactly what the plugin needs while it needs more than it was
    // offered; a plugin whose needs keep growing gives no block after a few rounds.
    uint32_t offered = kSnapshotOffer;
    for (uint32_t round = 0; entries_.pluginSnapshot && round < kSnapshotRounds; ++round) {
        data.SetSize(offered);
        const int32_t needed = Call(TEntry::PluginSnapshot, entries_.pluginSnapshot, int32_t(0),
                                    int32_t(OBR_SNAPSHOT_SAVE), data.Data(), int32_t(offered));
        if (needed <= 0) break;
        if (uint32_t(needed) <= offered) {
            used = uint32_t(needed);
            break;
        }
        offered = uint32_t(needed);
    }
    data.SetSize(used);
    stream->WriteU32(used);
    if (used) stream->WriteBuffer(data);
}

// ---- cartridge -----------------------------------------------------------------------------

bool TPlugin::InitCartridge(uint32_t) {
    if (!entries_.initCartridge) return false;
    int32_t mode = kCartridgeModeIn, flags = kCartridgeFlagsIn;
    uint8_t* image =
        Call(TEntry::InitCartridge, entries_.initCartridge, (uint8_t*)nullptr, &mode, &flags);
    if (!image) return false;
    // Mode bits 0-1 are the GAME/EXROM state: the cartridge line word is the state x 8.
    uint32_t lines = uint32_t(mode & 3) * 8;
    auto* cartridge = static_cast<CartridgePLUGIN*>(
        memory_->AttachCartridge(&lines, IRomModule::kTypePlugin, false));
    if (!cartridge) return false;
    cartridge->SetLineBits(lines);
    cartridge->SetImage(image);
    cartridge->SetReadOnly((flags & OBR_CARTRIDGE_READ_ONLY) != 0);
    cartridge->SetIoMask(((flags & OBR_CARTRIDGE_IO1) ? kIoMaskIo1 : 0) |
                         ((flags & OBR_CARTRIDGE_IO2) ? kIoMaskIo2 : 0));
    cartridge->SetPlugin(this, CartridgePLUGIN::TPluginEvent::Of<&TPlugin::Event>(this));
    MapCartridgeIo(true);
    memory_->UpdateMemoryMap();
    return true;
}

CartridgePLUGIN* TPlugin::OwnCartridge() const {
    IRomModule* cartridge = memory_ ? memory_->Cartridge() : nullptr;
    if (!cartridge || cartridge->Type() != IRomModule::kTypePlugin) return nullptr;
    auto* plugin = static_cast<CartridgePLUGIN*>(cartridge);
    return plugin->Plugin() == static_cast<const IPlugin*>(this) ? plugin : nullptr;
}

// ---- the line face -------------------------------------------------------------------------

uint8_t TPlugin::GetLines(uint8_t) {
    return Call(TEntry::GetSerialPort, entries_.getSerialPort, uint8_t(kIdleBus));
}

void TPlugin::SetLines(uint8_t lines) {
    Call(TEntry::SetSerialPort, entries_.setSerialPort, int32_t(lines));
}

void TPlugin::LoadState(ISStream* stream) {
    TPluginDummy::SkipPluginBlock(stream);
}

void TPlugin::SaveState(ISStream* stream) {
    TPluginDummy::WritePluginBlock(stream);
}

bool TPlugin::SetDeviceNumber(int32_t number) {
    if (!serialDevice_ || number < 4 || number > TPluginContainer::kLastDriveNumber) return false;
    TPluginContainer::Instance().AttachSerial(this, uint8_t(number));
    deviceNumber_ = uint8_t(number);
    return true;
}

// ---- the joystick face -----------------------------------------------------------------------

void TPlugin::Reset() {
    portStates_[0] = portStates_[1] = 0;
}

uint8_t TPlugin::Read(uint32_t source, uint8_t* a, uint8_t* b) {
    if (a) *a = kIdle;
    if (b) *b = kIdle;
    if (source != kPortSource1 && source != kPortSource2) return kIdle;
    const uint32_t port = source - kPortSource1;
    const uint32_t state = portStates_[port];
    uint8_t lines = uint8_t(~state & kPortDirections) | uint8_t(~kPortDirections);
    for (uint32_t k = 0; k < kButtons; ++k) {
        if (!((state >> (kFirstButtonBit + k)) & 1)) continue;
        switch (buttonActions_[k]) {
        case kActionFire: lines &= uint8_t(~kPortFire); break;
        case kActionPaddleX: lines &= uint8_t(~kPortPaddleX); break;
        case kActionPaddleY: lines &= uint8_t(~kPortPaddleY); break;
        default: break; // the board runs the other actions when the button goes down
        }
    }
    if (a) *a = paddles_[0][port];
    if (b) *b = paddles_[1][port];
    return lines;
}

void TPlugin::SetConfig(uint32_t index, uint32_t value) {
    if (index < kButtons) buttonActions_[index] = value;
}

// ---- the user-port face ----------------------------------------------------------------------

uint16_t TPlugin::GetUserPort() {
    return uint16_t(Call(TEntry::GetUserPort, entries_.getUserPort, int32_t(kUndriven)) &
                    kUndriven);
}

void TPlugin::SetUserPort(uint32_t word, uint32_t second) {
    Call(TEntry::SetUserPort, entries_.setUserPort, int32_t(word), int32_t(second));
}

// ---- channel calls ---------------------------------------------------------------------------

void TPlugin::OpenChannel(uint32_t channel, const uint8_t* name, uint32_t length, bool talk) {
    static const char kEmpty[] = "";
    std::string text(name ? reinterpret_cast<const char*>(name) : kEmpty, name ? length : 0);
    Call(TEntry::SerialOpenChannel, entries_.serialOpenChannel, int32_t(channel), text.c_str(),
         int32_t(text.size()), int32_t(talk ? 1 : 0));
}

void TPlugin::CloseChannel(uint32_t channel) {
    Call(TEntry::SerialCloseChannel, entries_.serialCloseChannel, int32_t(channel));
}

bool TPlugin::ReceiveData(uint32_t channel, const uint8_t* data, uint32_t length, bool last) {
    if (length > uint32_t(INT32_MAX)) return false;
    return Call(TEntry::SerialRecvData, entries_.serialRecvData, int32_t(channel), data,
                int32_t(length), int32_t(last ? 1 : 0));
}

uint32_t TPlugin::RequestData(uint32_t channel, uint8_t* buffer, uint32_t capacity, int32_t* last) {
    const int32_t written = Call(TEntry::SerialRequestData, entries_.serialRequestData, int32_t(0),
                                 int32_t(channel), buffer, int32_t(capacity), last);
    return written <= 0 ? 0 : std::min(uint32_t(written), capacity);
}

} // namespace CPU
