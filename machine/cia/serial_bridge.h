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
    // The first byte of a bridge's snapshot block.
    static constexpr uint8_t kStateVersion = 1;

    explicit CSerialBridge(uint32_t type = kTypeBridge) : type_(type) {}
    ~CSerialBridge() override;

    // Makes a device of a kind, puts it under the number (releasing one that was there)
    // and marks it current when asked; nested bridges give the number up, so that it lives
    // in one place only. Null, with nothing changed, when none could be made or the bridge
    // is full.
    ISerial* Attach(uint32_t kind, uint32_t number, bool current);
    // Puts an existing device under a number (releasing one that was there) and marks it
    // current. Null (the device then stays the caller's) when the bridge is full.
    ISerial* AttachDevice(ISerial* device, uint32_t number);
    // Removes and releases the device of that number, also inside nested bridges.
    bool Remove(uint32_t number);
    // The current device (or the first when none is marked) out of the bridge; all others
    // are released and the bridge is empty afterwards. Null when it held none.
    ISerial* DetachCurrent();
    // The device with that number here or in a nested bridge, or null.
    ISerial* Find(uint32_t number);
    // Empties the event list and releases every device.
    void DetachAll();
    CSerialBridge* Self() { return this; }

    uint32_t Count() const { return count_; }
    ISerial* DeviceAt(uint32_t index) const { return index < count_ ? devices_[index] : nullptr; }
    uint32_t NumberAt(uint32_t index) const { return index < count_ ? numbers_[index] : 0; }
    int32_t CurrentIndex() const { return current_; }

    // ISerial. Queries for one device go to the current one (null or 0 without one);
    // settings go to every device; the lines are the wired AND of all.
    void Clock(uint32_t cycles) override;
    void Reset(bool hard) override;
    void* Medium(uint32_t index) override;
    uint32_t GetType() override { return type_; }
    bool IsFlagClear() override;
    // Remembers the first busy device: StatusWord then gives that device's word.
    bool GetFlag() override;
    bool IsIdle() override;
    uint32_t StatusWord() override;
    void SetWriteProtection(uint32_t mode) override;
    void SetFlag(uint32_t flag) override;
    bool SetRomFile(const tDriveSettings* settings) override;
    bool SetFastLoading(uint32_t mode) override;
    int32_t TakeEvent() override;
    void MediumChanged() override;
    CSerialBridge* Bridge() override { return this; }
    uint8_t GetLines(uint8_t atnReleased) override;
    void SetLines(uint8_t lines) override;
    // u8 version 1, u32 count, i32 current index (-1 none), then per device u32 type, u8
    // number and the device's own block. A count above 16, a current index out of range
    // or a type the factory cannot make fails the load: the stream is marked failed and
    // the bridge keeps the devices it had.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    CProcessor* Cpu() override;
    IMemory* Memory() override;
    IUserPort* UserPortDevice() override;

private:
    void ReleaseDevices();
    ISerial* CurrentDevice() const { return current_ >= 0 ? devices_[current_] : nullptr; }
    // The index of the number here, -1 when none.
    int32_t IndexOf(uint32_t number) const;
    // Nested bridges before index `end` give the number up.
    void RemoveFromNested(uint32_t number, uint32_t end);

    ISerial* devices_[kMaxDevices] = {}; // owned: released by the bridge
    uint8_t numbers_[kMaxDevices] = {};  // the bus number of each device
    uint32_t count_ = 0;                 // entries 0..count-1 are filled
    int32_t current_ = -1;               // the device queries go to; -1 none
    int32_t busy_ = -1;                  // the device the last GetFlag found busy
    uint32_t type_;
};

// The kind-5 device when the front end makes no printer: an empty bridge that answers
// type 5 and nothing on the bus. Its snapshot block is one byte.
class CPrinterTemp : public CSerialBridge {
public:
    CPrinterTemp() : CSerialBridge(kTypeBridge) {}
    uint32_t GetType() override { return kTypePrinter; }
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
};

// The kind-6 device when no plugin container takes the bus: an empty bridge of type 6.
// Its snapshot block is a plugin's: u8 1 and u32 0 written; u8, u32 n and n bytes read and
// dropped.
class TPluginDummy : public CSerialBridge {
public:
    TPluginDummy() : CSerialBridge(kTypePlugin) {}
    void LoadState(ISStream* stream) override { SkipPluginBlock(stream); }
    void SaveState(ISStream* stream) override { WritePluginBlock(stream); }

    // The block every plugin device writes (they keep no state in snapshots) and the
    // reader that steps over one.
    static void WritePluginBlock(ISStream* stream);
    static void SkipPluginBlock(ISStream* stream);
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
