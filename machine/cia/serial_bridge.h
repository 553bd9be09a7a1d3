#pragma once

// The serial-bus hub and the device factory.
//
// The computer talks to one bus device. When devices answer at several numbers (drive 8
// and drive 9, or a drive and the printer), that device is a CSerialBridge: it holds up to
// 16 devices by number, gives the wired AND of their lines and passes the bus state to all
// of them.
//
// CreateSerialDevice makes devices by kind: the process-wide hook that the front end
// installs answers first (the printer, the plugin device); the kinds it leaves to the
// machine come from the makers registered per kind (the drives register theirs) and
// from the placeholders below.

#include <cstdint>

#include "machine/interfaces/serial.h"

namespace CPU {

class ITape;

class CSerialBridge : public ISerial {
public:
    static constexpr uint32_t kMaxDevices = 16;

    explicit CSerialBridge(uint32_t type = kTypeBridge) : type_(type) {}
    ~CSerialBridge() override;

    // Makes a device of a kind, puts it under the number (releasing one that was there)
    // and marks it current when asked. Null when none could be made or the bridge is full.
    ISerial* Attach(uint32_t kind, uint32_t number, bool current);
    // Puts an existing device under a number (releasing one that was there). False (the
    // device then stays the caller's) when the bridge is full.
    bool AttachDevice(ISerial* device, uint32_t number);
    // Removes and releases the device of that number, also inside nested bridges.
    bool Remove(uint32_t number);
    // The current device (or the first when none is marked) out of the bridge; all others
    // are released and the bridge is empty afterwards. Null when it held none.
    ISerial* DetachCurrent();
    // The device with that number here or in a nested bridge, or null.
    ISerial* Find(uint32_t number);
    CSerialBridge* Self() { return this; }

    uint32_t Count() const { return count_; }
    ISerial* DeviceAt(uint32_t index) const {
        return index < count_ ? slots_[index].device : nullptr;
    }
    uint32_t NumberAt(uint32_t index) const { return index < count_ ? slots_[index].number : 0; }

    // ISerial.
    void Clock(uint32_t cycles) override;
    void Reset(bool hard) override;
    void* Medium(uint32_t index) override;
    uint32_t GetType() override { return type_; }
    bool IsFlagClear() override;
    bool GetFlag() override;
    bool IsIdle() override;
    uint32_t StatusWord() override;
    int32_t TakeEvent() override;
    CSerialBridge* Bridge() override { return this; }
    uint8_t GetLines(uint8_t atnReleased) override;
    void SetLines(uint8_t lines) override;
    // u32 count, per device u32 number, u32 type and its own block, then u32 the index of
    // the current device (count: none). A load that fails marks the stream failed and
    // keeps the devices the bridge had.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    CProcessor* Cpu() override;
    IUserPort* UserPortDevice() override;

private:
    struct tSlot {
        uint32_t number = 0;
        ISerial* device = nullptr;
    };
    void ReleaseAll();
    ISerial* CurrentDevice() const;

    uint32_t type_;
    tSlot slots_[kMaxDevices];
    uint32_t count_ = 0;
    int32_t current_ = -1;
};

// The kind-5 device when the front end makes no printer: a bridge of type 5 without
// devices, which answers nothing on the bus.
class CPrinterTemp : public CSerialBridge {
public:
    CPrinterTemp() : CSerialBridge(kTypePrinter) {}
};

// The kind-6 device when no plugin container takes the bus: type 6, the bridge's layout,
// no devices.
class TPluginDummy : public CSerialBridge {
public:
    TPluginDummy() : CSerialBridge(kTypePlugin) {}
};

using TSerialDeviceHook = ISerial* (*)(uint32_t kind, uint32_t number);
using TSerialDeviceMaker = ISerial* (*)(uint32_t number);

// The front end's hook (null to remove it); asked first for every kind.
void SetSerialDeviceHook(TSerialDeviceHook hook);
TSerialDeviceHook SerialDeviceHook();
// The maker of one of the drive kinds (1 CFloppy, 2 CFloppyTape, 3 C1541Board), for the
// drives to register; null removes it.
void SetSerialDeviceMaker(uint32_t kind, TSerialDeviceMaker maker);

// A new device of a kind (1-6) with a device number, or null (unknown kind, or a drive
// kind whose maker is not registered).
ISerial* CreateSerialDevice(uint32_t kind, uint32_t number);

using TTapeMaker = ITape* (*)();
// The tape drive registers its maker (CTapeSound); CreateTapeDevice gives null until then.
void SetTapeDeviceMaker(TTapeMaker maker);
ITape* CreateTapeDevice();

} // namespace CPU
