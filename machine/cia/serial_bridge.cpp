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

CSerialBridge::~CSerialBridge() {
    ReleaseAll();
}

void CSerialBridge::ReleaseAll() {
    for (uint32_t i = 0; i < count_; ++i)
        slots_[i].device->Release();
    count_ = 0;
    current_ = -1;
}

ISerial* CSerialBridge::CurrentDevice() const {
    if (count_ == 0) return nullptr;
    return current_ >= 0 ? slots_[current_].device : slots_[0].device;
}

bool CSerialBridge::AttachDevice(ISerial* device, uint32_t number) {
    if (!device) return false;
    for (uint32_t i = 0; i < count_; ++i) {
        if (slots_[i].number == number) {
            if (slots_[i].device != device) slots_[i].device->Release();
            slots_[i].device = device;
            return true;
        }
    }
    if (count_ >= kMaxDevices) return false;
    slots_[count_++] = {number, device};
    return true;
}

ISerial* CSerialBridge::Attach(uint32_t kind, uint32_t number, bool current) {
    ISerial* device = CreateSerialDevice(kind, number);
    if (!device) return nullptr;
    if (!AttachDevice(device, number)) {
        device->Release();
        return nullptr;
    }
    if (current)
        for (uint32_t i = 0; i < count_; ++i)
            if (slots_[i].device == device) current_ = int32_t(i);
    return device;
}

bool CSerialBridge::Remove(uint32_t number) {
    bool removed = false;
    for (uint32_t i = 0; i < count_;) {
        if (slots_[i].number == number) {
            slots_[i].device->Release();
            for (uint32_t j = i + 1; j < count_; ++j)
                slots_[j - 1] = slots_[j];
            --count_;
            if (current_ == int32_t(i))
                current_ = -1;
            else if (current_ > int32_t(i))
                --current_;
            removed = true;
            continue;
        }
        if (CSerialBridge* nested = slots_[i].device->Bridge())
            if (nested != this && nested->Remove(number)) removed = true;
        ++i;
    }
    return removed;
}

ISerial* CSerialBridge::DetachCurrent() {
    ISerial* taken = CurrentDevice();
    for (uint32_t i = 0; i < count_; ++i)
        if (slots_[i].device != taken) slots_[i].device->Release();
    count_ = 0;
    current_ = -1;
    return taken;
}

ISerial* CSerialBridge::Find(uint32_t number) {
    for (uint32_t i = 0; i < count_; ++i)
        if (slots_[i].number == number) return slots_[i].device;
    for (uint32_t i = 0; i < count_; ++i) {
        CSerialBridge* nested = slots_[i].device->Bridge();
        if (nested && nested != this)
            if (ISerial* found = nested->Find(number)) return found;
    }
    return nullptr;
}

void CSerialBridge::Clock(uint32_t cycles) {
    for (uint32_t i = 0; i < count_; ++i)
        slots_[i].device->Clock(cycles);
}

void CSerialBridge::Reset(bool hard) {
    for (uint32_t i = 0; i < count_; ++i)
        slots_[i].device->Reset(hard);
}

void* CSerialBridge::Medium(uint32_t index) {
    ISerial* d = CurrentDevice();
    return d ? d->Medium(index) : nullptr;
}

bool CSerialBridge::IsFlagClear() {
    ISerial* d = CurrentDevice();
    return d ? d->IsFlagClear() : true;
}

bool CSerialBridge::GetFlag() {
    for (uint32_t i = 0; i < count_; ++i)
        if (slots_[i].device->GetFlag()) return true;
    return false;
}

bool CSerialBridge::IsIdle() {
    for (uint32_t i = 0; i < count_; ++i)
        if (!slots_[i].device->IsIdle()) return false;
    return true;
}

uint32_t CSerialBridge::StatusWord() {
    ISerial* d = CurrentDevice();
    return d ? d->StatusWord() : 0;
}

int32_t CSerialBridge::TakeEvent() {
    for (uint32_t i = 0; i < count_; ++i) {
        const int32_t event = slots_[i].device->TakeEvent();
        if (event != -1) return event;
    }
    return -1;
}

uint8_t CSerialBridge::GetLines(uint8_t atnReleased) {
    uint8_t lines = kIdleBus;
    for (uint32_t i = 0; i < count_; ++i)
        lines &= slots_[i].device->GetLines(atnReleased);
    return lines;
}

void CSerialBridge::SetLines(uint8_t lines) {
    for (uint32_t i = 0; i < count_; ++i)
        slots_[i].device->SetLines(lines);
}

CProcessor* CSerialBridge::Cpu() {
    ISerial* d = CurrentDevice();
    return d ? d->Cpu() : nullptr;
}

IUserPort* CSerialBridge::UserPortDevice() {
    for (uint32_t i = 0; i < count_; ++i)
        if (IUserPort* port = slots_[i].device->UserPortDevice()) return port;
    return nullptr;
}

void CSerialBridge::SaveState(ISStream* stream) {
    stream->WriteU32(count_);
    for (uint32_t i = 0; i < count_; ++i) {
        stream->WriteU32(slots_[i].number);
        stream->WriteU32(slots_[i].device->GetType());
        slots_[i].device->SaveState(stream);
    }
    stream->WriteU32(current_ >= 0 ? uint32_t(current_) : count_);
}

void CSerialBridge::LoadState(ISStream* stream) {
    uint32_t count = 0;
    stream->ReadU32(&count);
    if (stream->Failed() || count > kMaxDevices ||
        (count > 0 && gBridgeLoadDepth >= kMaxBridgeNesting)) {
        stream->MarkFailed();
        return;
    }
    struct TDepth {
        TDepth() { ++gBridgeLoadDepth; }
        ~TDepth() { --gBridgeLoadDepth; }
    } depth;
    tSlot loaded[kMaxDevices];
    uint32_t made = 0;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint32_t number = 0, type = 0;
        stream->ReadU32(&number);
        stream->ReadU32(&type);
        ISerial* device = stream->Failed() ? nullptr : CreateSerialDevice(type, number);
        if (!device) {
            ok = false;
            break;
        }
        loaded[made++] = {number, device};
        device->LoadState(stream);
        if (stream->Failed()) ok = false;
    }
    uint32_t current = 0;
    if (ok) stream->ReadU32(&current);
    if (!ok || stream->Failed() || current > count) {
        for (uint32_t i = 0; i < made; ++i)
            loaded[i].device->Release();
        stream->MarkFailed();
        return;
    }
    ReleaseAll();
    for (uint32_t i = 0; i < made; ++i)
        slots_[i] = loaded[i];
    count_ = made;
    current_ = current < count ? int32_t(current) : -1;
}

} // namespace CPU
