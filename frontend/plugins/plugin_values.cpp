// What a plugin reads and changes of the machine besides memory: named values and
// registers, the whole machine state, keys, its joystick ports, the status line, the
// interrupt line it drives, and the devices on the serial bus.

#include <cstring>

#include "base/ascii.h"
#include "frontend/plugins/plugin.h"
#include "frontend/plugins/plugin_container.h"
#include "machine/board/board.h"
#include "machine/cartridge/cartridge.h"
#include "machine/state/stream.h"
#include "media/disk/disk64.h"

namespace CPU {

namespace {

constexpr uint32_t kPictureFormat = 0; // OBR_Picture's pixels: 32-bit 0x00RRGGBB
constexpr uint32_t kSoundFormat = 1;   // OBR_Sound's samples: 16-bit mono
constexpr uint32_t kSampleRate = 44100;
// The cartridge line word is the GAME/EXROM state times 8; 3 (both high) is no cartridge.
constexpr uint32_t kLineWordUnit = 8;
constexpr uint32_t kNoCartridgeMode = 3;
constexpr uint32_t kMaxRegisterValue = 0xFFFF;
// A byte the board's text settings never write first: the answer was a number.
constexpr char kNoText = char(0xFF);
// Devices a plugin may connect: printers 4-7, drives 8-11.
constexpr int32_t kFirstNumber = 4, kFirstDrive = 8, kLastNumber = 11;
// What a disk image handed over may be at most (a D64 of 40 tracks with error bytes is
// far below).
constexpr uint32_t kMaxDiskImage = 1u << 20;

bool HasPrefix(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool Is(const char* name, const char* key) {
    return AsciiEqualsNoCase(name, key);
}

} // namespace

// ---- named values ------------------------------------------------------------------------

const void* TPlugin::GetValue(const char* name) {
    if (!name) return nullptr;
    auto number = [this](uint32_t value) -> const void* {
        value_ = value;
        return &value_;
    };
    if (HasPrefix(name, "cpu_")) {
        CProcessor* cpu = SpaceCpu(kSpaceSelected);
        int32_t value = 0;
        if (!cpu || !cpu->GetRegister(name, &value)) return nullptr;
        return number(uint32_t(value));
    }
    if (Is(name, "pictureFormat")) return number(kPictureFormat);
    if (Is(name, "soundFormat")) return number(kSoundFormat);
    if (Is(name, "sampleRate")) return number(kSampleRate);
    if (Is(name, "palette")) return board_->Vic().Palette();
    if (Is(name, "cartridgeMode")) {
        IRomModule* cartridge = memory_->Cartridge();
        return number(cartridge ? cartridge->LineBits() / kLineWordUnit : kNoCartridgeMode);
    }
    if (Is(name, "cartridgeLeds")) {
        IRomModule* cartridge = memory_->Cartridge();
        const bool plugin = cartridge && cartridge->Type() == IRomModule::kTypePlugin;
        return number(plugin ? cartridge->LedState() : 0);
    }
    // The board's named settings: a text when the setting has one, else its number.
    static_assert(sizeof valueText_ > CBoard::kMaxSettingText);
    std::memset(valueText_, 0, sizeof valueText_);
    valueText_[0] = kNoText;
    int32_t value = 0;
    if (!board_->GetSetting(name, &value, valueText_)) return nullptr;
    if (valueText_[0] != kNoText) return valueText_;
    return number(uint32_t(value));
}

int32_t TPlugin::SetValue(const char* name, const uint32_t* value) {
    if (!name || !*name || !value) return OBR_BAD_VALUE;
    const uint32_t v = *value;
    auto setting = [&](uint32_t top) {
        if (v > top) return OBR_BAD_VALUE;
        return board_->SetSetting(name, int32_t(v)) ? OBR_OK : OBR_REFUSED;
    };
    if (Is(name, "joy_main")) return setting(2);
    if (Is(name, "mute")) return setting(1);
    if (HasPrefix(name, "cpu_")) {
        if (v > kMaxRegisterValue) return OBR_BAD_VALUE;
        CProcessor* cpu = SpaceCpu(kSpaceSelected);
        if (!cpu) return OBR_NO_SPACE;
        return cpu->SetRegister(name, int32_t(v)) ? OBR_OK : OBR_REFUSED;
    }
    const bool mode = Is(name, "cartridgeMode");
    if (mode || Is(name, "cartridgeLeds")) {
        if (mode && v > kNoCartridgeMode) return OBR_BAD_VALUE;
        IRomModule* cartridge = memory_->Cartridge();
        if (!cartridge) return OBR_NO_SPACE;
        if (cartridge->Type() != IRomModule::kTypePlugin) return OBR_REFUSED;
        auto* plugin = static_cast<CartridgePLUGIN*>(cartridge);
        if (!mode) {
            plugin->SetLedState(v);
            return OBR_OK;
        }
        const uint32_t lines = v * kLineWordUnit;
        if (plugin->LineBits() != lines) {
            plugin->SetLineBits(lines);
            memory_->UpdateMemoryMap();
        }
        return OBR_OK;
    }
    return OBR_REFUSED;
}

// ---- the machine state -------------------------------------------------------------------

int32_t TPlugin::LoadMachineState(const void* data, uint32_t size) {
    if (!data || size == 0) return OBR_REFUSED;
    TBuffer bytes;
    bytes.Assign(data, size);
    CSMem stream(bytes);
    return board_->LoadState(&stream) ? OBR_OK : OBR_REFUSED;
}

int32_t TPlugin::SaveMachineState(void* buffer, uint32_t* size) {
    if (!size) return OBR_REFUSED;
    const uint32_t capacity = *size;
    CSMem stream;
    if (!board_->SaveState(&stream) || stream.Failed()) return OBR_REFUSED;
    const TBuffer bytes = stream.ReadAll();
    *size = bytes.Size();
    if (bytes.Size() > capacity) return OBR_REFUSED;
    if (buffer && !bytes.IsEmpty()) std::memcpy(buffer, bytes.ConstData(), bytes.Size());
    return OBR_OK;
}

// ---- keys, ports, status, interrupts -------------------------------------------------------

int32_t TPlugin::KeyEvent(int32_t virtualKey, bool down) {
    const uint32_t key = uint32_t(virtualKey);
    if (down)
        board_->ActiveBoard()->KeyDown(key);
    else
        board_->ActiveBoard()->KeyUp(key);
    TPluginContainer::Instance().Event(down ? kEventKeyDown : kEventKeyUp, key);
    return OBR_OK;
}

int32_t TPlugin::SetJoystickPort(int32_t port, int32_t bits) {
    const uint32_t p = port == 1 ? 1 : 0;
    const uint32_t rising = ~portStates_[p] & uint32_t(bits);
    portStates_[p] = uint32_t(bits);
    for (uint32_t k = 0; k < kButtons; ++k)
        if (((rising >> (kFirstButtonBit + k)) & 1) && hostJoystick_) hostJoystick_->Notify(k);
    return OBR_OK;
}

int32_t TPlugin::SetPaddles(int32_t port, int32_t a, int32_t b) {
    const uint32_t p = port == 1 ? 1 : 0;
    paddles_[0][p] = uint8_t(a);
    paddles_[1][p] = uint8_t(b);
    return OBR_OK;
}

void TPlugin::ShowStatus(const char* text) {
    if (text) board_->ShowStatus(text);
}

void TPlugin::SetInterrupt(int32_t line, int32_t state) {
    CProcessor* cpu = SpaceCpu(kSpaceSelected);
    if (!cpu) return;
    cpu->SetLine(line == 0 ? CProcessor::kLineIrq : CProcessor::kLineNmi, TInterruptSource::Ext,
                 state == 1, 0);
}

// ---- devices -------------------------------------------------------------------------------

int32_t TPlugin::ConnectDevice(int32_t number, int32_t operation, int32_t create, const void* image,
                               uint32_t size) {
    if (number < kFirstNumber || number > kLastNumber) return OBR_BAD_VALUE;
    // Whatever stands at the number leaves it; a disk of the disk box goes back into its
    // entry first.
    auto removeDevice = [&] {
        board_->DiskBox().InsertFile(number);
        board_->Cias().AttachSerialDevice(0, number);
    };
    if (operation == OBR_DEVICE_REMOVE) {
        removeDevice();
        return OBR_OK;
    }
    if (operation == OBR_DEVICE_PLUGIN) {
        if (!TPluginContainer::Instance().AttachSerialById(uint8_t(number))) return OBR_NO_SPACE;
        board_->MountOnDrive(kTypePlugin, TPluginContainer::kDeviceNumber);
        return OBR_OK;
    }
    uint32_t kind = 0;
    if (operation == OBR_DEVICE_1541) {
        if (number < kFirstDrive) return OBR_BAD_VALUE;
        kind = kType1541;
    } else if (operation == OBR_DEVICE_PRINTER) {
        if (number >= kFirstDrive) return OBR_BAD_VALUE;
        kind = kTypePrinter;
    } else {
        return OBR_BAD_VALUE;
    }
    if (image && size > kMaxDiskImage) return OBR_BAD_VALUE;

    ISerial* device = board_->GetDevice(number);
    bool made = false;
    if (!device || device->GetType() != kind || create == 1) {
        if (create == 0) return OBR_NO_SPACE;
        removeDevice();
        board_->MountOnDrive(kind, number);
        device = board_->GetDevice(number);
        if (!device || device->GetType() != kind) return OBR_REFUSED;
        made = true;
    }
    if (kind != kType1541 || !(made || (image && size))) return OBR_OK;
    auto* disk = static_cast<Disk64*>(device->Medium(kMediumDisk));
    if (!disk) return OBR_REFUSED;
    Disk64Dos incoming;
    if (image && size)
        incoming.ResetImage(static_cast<const uint8_t*>(image), size);
    else
        incoming.NewFormatted("");
    // A refused image leaves the disk in the drive as it was.
    if (incoming.TrackCount() == 0 || !disk->SetImage(incoming, -1)) return OBR_REFUSED;
    disk->SetMediumChanged(true);
    device->MediumChanged();
    return OBR_OK;
}

int32_t TPlugin::GetDiskImage(int32_t number, void* buffer, uint32_t* size) {
    const uint32_t capacity = size ? *size : 0;
    if (size) *size = 0;
    if (number < kFirstNumber || number > kLastNumber) return OBR_BAD_VALUE;
    ISerial* device = board_->GetDevice(number);
    if (!device || device->GetType() == kTypePrinter) return OBR_NO_SPACE;
    if (device->GetType() != kType1541) return OBR_REFUSED;
    if (!buffer || !size) return OBR_BAD_VALUE;
    auto* disk = static_cast<Disk64*>(device->Medium(kMediumDisk));
    if (!disk) return OBR_REFUSED;
    Disk64Dos spare;
    const Disk64Dos& sectors = disk->SyncSectors(spare);
    if (sectors.IsEmpty()) return OBR_REFUSED; // no disk in the drive
    *size = sectors.Bytes().Size();
    // Too small a buffer: the size needed is there, nothing is copied.
    if (*size > capacity) return OBR_REFUSED;
    std::memcpy(buffer, sectors.Bytes().ConstData(), *size);
    return OBR_OK;
}

} // namespace CPU
