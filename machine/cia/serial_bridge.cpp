#include "machine/cia/serial_bridge.h"

#include "machine/interfaces/tape.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

TSerialDeviceHook gHook = nullptr;
TSerialDeviceMaker gMakers[4] = {};
TTapeMaker gTapeMaker = nullptr;

// Bridges held by bridges being loaded: every level is a recursive LoadState, and a
// snapshot could otherwise nest them until the stack runs out.
constexpr uint32_t kMaxBridgeNesting = 8;
thread_local uint32_t gBridgeLoadDepth = 0;
// Devices one snapshot's bridges may make in all: one for each number a snapshot can name
// (a number lives in one place of the tree only). Each device starts a thread, and nested
// bridges of 16 could otherwise ask for thousands of them.
constexpr uint32_t kMaxLoadedDevices = 256;
thread_local uint32_t gBridgeLoadDevices = 0;

} // namespace

// ---- factory ---------------------------------------------------------------------------

void SetSerialDeviceHook(TSerialDeviceHook hook) {
    gHook = hook;
}
TSerialDeviceHook SerialDeviceHook() {
    return gHook;
}

void SetSerialDeviceMaker(uint32_t kind, TSerialDeviceMaker maker) {
    if (kind >= 1 && kind <= 3) gMakers[kind] = maker;
}

ISerial* CreateSerialDevice(uint32_t kind, uint32_t number) {
    if (gHook)
        if (ISerial* device = gHook(kind, number)) return device;
    switch (kind) {
    case ISerial::kTypeFloppy:
    case ISerial::kTypeFloppyTape:
    case ISerial::kType1541: return gMakers[kind] ? gMakers[kind](number) : nullptr;
    case ISerial::kTypeBridge: return new CSerialBridge(ISerial::kTypeBridge);
    case ISerial::kTypePrinter: return new CPrinterTemp();
    case ISerial::kTypePlugin: return new TPluginDummy();
    default: return nullptr;
    }
}

void SetTapeDeviceMaker(TTapeMaker maker) {
    gTapeMaker = maker;
}
ITape* CreateTapeDevice() {
    return gTapeMaker ? gTapeMaker() : nullptr;
}

// ---- bridge ----------------------------------------------------------------------------

namespace {

// Bridge numbers are the bytes of the snapshot layout.
constexpr uint32_t kMaxNumber = 0xFF;

} // namespace

CSerialBridge::~CSerialBridge() {
    DetachAll();
}

void CSerialBridge::ReleaseDevices() {
    for (uint32_t i = 0; i < count_; ++i)
        devices_[i]->Release();
    count_ = 0;
    current_ = -1;
    busy_ = -1;
}

void CSerialBridge::DetachAll() {
    Events().Clear();
    ReleaseDevices();
}

int32_t CSerialBridge::IndexOf(uint32_t number) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (numbers_[i] == number) return int32_t(i);
    return -1;
}

void CSerialBridge::RemoveFromNested(uint32_t number, uint32_t end) {
    for (uint32_t i = 0; i < end && i < count_; ++i)
        if (CSerialBridge* nested = devices_[i]->Bridge())
            if (nested != this) nested->Remove(number);
}

ISerial* CSerialBridge::Attach(uint32_t kind, uint32_t number, bool current) {
    if (number > kMaxNumber) return nullptr;
    int32_t index = IndexOf(number);
    if (index < 0 && count_ >= kMaxDevices) return nullptr;
    // Made before anything changes: a factory failure leaves every bridge as it was.
    ISerial* device = CreateSerialDevice(kind, number);
    if (!device) return nullptr;
    RemoveFromNested(number, index < 0 ? count_ : uint32_t(index));
    // A nested bridge that loses its device may be the one at a later index, so look the
    // number up again.
    index = IndexOf(number);
    if (index >= 0) {
        devices_[index]->Release();
        devices_[index] = device;
    } else {
        index = int32_t(count_++);
        devices_[index] = device;
        numbers_[index] = uint8_t(number);
    }
    if (current) current_ = index;
    return device;
}

ISerial* CSerialBridge::AttachDevice(ISerial* device, uint32_t number) {
    if (!device || number > kMaxNumber) return nullptr;
    int32_t index = IndexOf(number);
    if (index < 0 && count_ >= kMaxDevices) return nullptr;
    RemoveFromNested(number, index < 0 ? count_ : uint32_t(index));
    if (index >= 0) {
        if (devices_[index] != device) devices_[index]->Release();
        devices_[index] = device;
    } else {
        index = int32_t(count_++);
        devices_[index] = device;
        numbers_[index] = uint8_t(number);
    }
    current_ = index;
    return device;
}

bool CSerialBridge::Remove(uint32_t number) {
    busy_ = -1;
    for (uint32_t i = 0; i < count_; ++i) {
        if (numbers_[i] == number) {
            devices_[i]->Release();
            if (current_ == int32_t(i))
                current_ = -1;
            else if (current_ > int32_t(i))
                --current_;
            --count_;
            for (uint32_t j = i; j < count_; ++j) {
                devices_[j] = devices_[j + 1];
                numbers_[j] = numbers_[j + 1];
            }
            devices_[count_] = nullptr;
            return true;
        }
        if (CSerialBridge* nested = devices_[i]->Bridge())
            if (nested != this && nested->Remove(number)) return true;
    }
    return false;
}

ISerial* CSerialBridge::DetachCurrent() {
    if (count_ == 0) return nullptr;
    ISerial* taken = current_ >= 0 ? devices_[current_] : devices_[0];
    for (uint32_t i = 0; i < count_; ++i)
        if (devices_[i] != taken) devices_[i]->Release();
    count_ = 0;
    current_ = -1;
    busy_ = -1;
    return taken;
}

ISerial* CSerialBridge::Find(uint32_t number) {
    for (uint32_t i = 0; i < count_; ++i) {
        if (numbers_[i] == number) return devices_[i];
        CSerialBridge* nested = devices_[i]->Bridge();
        if (nested && nested != this)
            if (ISerial* found = nested->Find(number)) return found;
    }
    return nullptr;
}

void CSerialBridge::Clock(uint32_t cycles) {
    for (uint32_t i = 0; i < count_; ++i)
        devices_[i]->Clock(cycles);
}

void CSerialBridge::Reset(bool hard) {
    busy_ = -1;
    for (uint32_t i = 0; i < count_; ++i)
        devices_[i]->Reset(hard);
}

void* CSerialBridge::Medium(uint32_t index) {
    ISerial* d = CurrentDevice();
    return d ? d->Medium(index) : nullptr;
}

bool CSerialBridge::IsFlagClear() {
    for (uint32_t i = 0; i < count_; ++i)
        if (!devices_[i]->IsFlagClear()) return false;
    return true;
}

bool CSerialBridge::GetFlag() {
    busy_ = -1;
    for (uint32_t i = 0; i < count_; ++i) {
        if (devices_[i]->GetFlag()) {
            busy_ = int32_t(i);
            return true;
        }
    }
    return false;
}

bool CSerialBridge::IsIdle() {
    for (uint32_t i = 0; i < count_; ++i)
        if (!devices_[i]->IsIdle()) return false;
    return true;
}

uint32_t CSerialBridge::StatusWord() {
    return busy_ >= 0 && uint32_t(busy_) < count_ ? devices_[busy_]->StatusWord() : 0;
}

void CSerialBridge::SetWriteProtection(uint32_t mode) {
    for (uint32_t i = 0; i < count_; ++i)
        devices_[i]->SetWriteProtection(mode);
}

void CSerialBridge::SetFlag(uint32_t flag) {
    for (uint32_t i = 0; i < count_; ++i)
        devices_[i]->SetFlag(flag);
}

bool CSerialBridge::SetRomFile(const tDriveSettings* settings) {
    bool all = true;
    for (uint32_t i = 0; i < count_; ++i)
        all = devices_[i]->SetRomFile(settings) && all;
    return all;
}

bool CSerialBridge::SetFastLoading(uint32_t mode) {
    bool all = true;
    for (uint32_t i = 0; i < count_; ++i)
        all = devices_[i]->SetFastLoading(mode) && all;
    return all;
}

int32_t CSerialBridge::TakeEvent() {
    for (uint32_t i = 0; i < count_; ++i) {
        const int32_t event = devices_[i]->TakeEvent();
        if (event != -1) return event;
    }
    return -1;
}

void CSerialBridge::MediumChanged() {
    for (uint32_t i = 0; i < count_; ++i)
        devices_[i]->MediumChanged();
}

uint8_t CSerialBridge::GetLines(uint8_t atnReleased) {
    uint8_t lines = kIdleBus;
    for (uint32_t i = 0; i < count_; ++i)
        lines &= devices_[i]->GetLines(atnReleased);
    return lines;
}

void CSerialBridge::SetLines(uint8_t lines) {
    for (uint32_t i = 0; i < count_; ++i)
        devices_[i]->SetLines(lines);
}

CProcessor* CSerialBridge::Cpu() {
    ISerial* d = CurrentDevice();
    return d ? d->Cpu() : nullptr;
}

IMemory* CSerialBridge::Memory() {
    ISerial* d = CurrentDevice();
    return d ? d->Memory() : nullptr;
}

IUserPort* CSerialBridge::UserPortDevice() {
    ISerial* d = CurrentDevice();
    return d ? d->UserPortDevice() : nullptr;
}

void CSerialBridge::SaveState(ISStream* stream) {
    stream->WriteU8(kStateVersion);
    stream->WriteU32(count_);
    stream->WriteU32(uint32_t(current_));
    for (uint32_t i = 0; i < count_; ++i) {
        stream->WriteU32(devices_[i]->GetType());
        stream->WriteU8(numbers_[i]);
        devices_[i]->SaveState(stream);
    }
}

void CSerialBridge::LoadState(ISStream* stream) {
    uint8_t version = 0; // any value: the layout has not changed since version 1
    uint32_t count = 0, current = 0;
    stream->ReadU8(&version);
    stream->ReadU32(&count);
    stream->ReadU32(&current);
    const int32_t currentIndex = int32_t(current);
    if (stream->Failed() || count > kMaxDevices || currentIndex < -1 ||
        currentIndex >= int32_t(count) || (count > 0 && gBridgeLoadDepth >= kMaxBridgeNesting)) {
        stream->MarkFailed();
        return;
    }
    if (gBridgeLoadDepth == 0) gBridgeLoadDevices = 0;
    struct TDepth {
        TDepth() { ++gBridgeLoadDepth; }
        ~TDepth() { --gBridgeLoadDepth; }
    } depth;
    // The devices are made aside and taken only when the whole block is good.
    ISerial* loaded[kMaxDevices] = {};
    uint8_t numbers[kMaxDevices] = {};
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0;
        stream->ReadU32(&type);
        stream->ReadU8(&numbers[i]);
        // Type 0 would leave an entry without a device: refused like an unknown type.
        const bool refused =
            stream->Failed() || type == 0 || ++gBridgeLoadDevices > kMaxLoadedDevices;
        ISerial* device = refused ? nullptr : CreateSerialDevice(type, numbers[i]);
        if (!device) {
            stream->MarkFailed();
            break;
        }
        loaded[made++] = device;
        device->LoadState(stream);
        if (stream->Failed()) break;
    }
    if (stream->Failed()) {
        for (uint32_t i = 0; i < made; ++i)
            loaded[i]->Release();
        return;
    }
    DetachAll();
    for (uint32_t i = 0; i < made; ++i) {
        devices_[i] = loaded[i];
        numbers_[i] = numbers[i];
    }
    count_ = made;
    current_ = currentIndex;
}

void CPrinterTemp::SaveState(ISStream* stream) {
    stream->WriteU8(kStateVersion);
}

void CPrinterTemp::LoadState(ISStream* stream) {
    uint8_t skipped = 0;
    stream->ReadU8(&skipped);
}

void TPluginDummy::WritePluginBlock(ISStream* stream) {
    stream->WriteU8(kStateVersion);
    stream->WriteU32(0);
}

void TPluginDummy::SkipPluginBlock(ISStream* stream) {
    // A plugin's block that no plugin is here to read. The stream grows the buffer with
    // the bytes that really arrive, whatever size the block claims.
    uint8_t version = 0;
    uint32_t size = 0;
    stream->ReadU8(&version);
    stream->ReadU32(&size);
    TBuffer dropped;
    if (size > 0 && !stream->Failed()) stream->ReadBuffer(&dropped, size);
}

} // namespace CPU
