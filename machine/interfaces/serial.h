#pragma once

// CPU::ISerial: a device on the Commodore serial bus (drives, printer, plugin devices and
// the hub that holds several). Bus line values are one byte: bit 0 ATN, bit 1 CLK, bit 2
// DATA, bit 3 kept 1, bit 4 SRQ; 1 = released. kIdleBus is the bus nobody pulls.
//
// Every device carries an event list that the board and the media loader subscribe to;
// the device fires it with 1 when it has gone quiet after a transfer (the 1541 also with 0
// when it gets busy).

#include <cstdint>

#include "base/string.h"
#include "machine/callback.h"

namespace CPU {

class CProcessor;
class CSerialBridge;
class IMemory;
class ISStream;
class IUserPort;
// What a drive receives through SetRomFile: the ROM file of a true drive and whether the
// device may report itself idle while it only waits for ATN.
struct tDriveSettings {
    static constexpr uint32_t kRomPathUnits = 512;
    char16_t romPath[kRomPathUnits] = {}; // UTF-16, ended by a zero unit
    uint32_t idleMode = 1;                // 0: never idle, the lines are sent every step
};

class ISerial {
public:
    static constexpr uint8_t kIdleBus = 0x1F;
    // Bus line bits.
    static constexpr uint8_t kLineAtn = 0x01;
    static constexpr uint8_t kLineClk = 0x02;
    static constexpr uint8_t kLineData = 0x04;
    static constexpr uint8_t kLineSpare = 0x08; // no line: always 1
    static constexpr uint8_t kLineSrq = 0x10;

    // Device kinds (GetType).
    static constexpr uint32_t kTypeFloppy = 1;     // CFloppy
    static constexpr uint32_t kTypeFloppyTape = 2; // CFloppyTape
    static constexpr uint32_t kType1541 = 3;       // C1541Board
    static constexpr uint32_t kTypeBridge = 4;     // CSerialBridge
    static constexpr uint32_t kTypePrinter = 5;
    static constexpr uint32_t kTypePlugin = 6;

    // Medium() indexes.
    static constexpr uint32_t kMediumDisk = 0;   // the drive's Disk64
    static constexpr uint32_t kMediumImage = 1;  // its Disk64Dos sector image
    static constexpr uint32_t kMediumReader = 2; // an ISerialChannelData for LOAD
    static constexpr uint32_t kMediumWriter = 3; // an ISerialChannelData for SAVE

    ISerial() = default;
    ISerial(const ISerial&) = delete;
    ISerial& operator=(const ISerial&) = delete;
    virtual ~ISerial() = default;

    virtual void Clock(uint32_t cycles) { (void)cycles; }
    virtual void Reset(bool hard) { (void)hard; }
    // A medium or channel-data part of the device, or null (kMedium*).
    virtual void* Medium(uint32_t index) {
        (void)index;
        return nullptr;
    }
    virtual uint32_t GetType() { return 0; }
    // The two status queries; the second is the busy state the drive light shows.
    virtual bool IsFlagClear() { return true; }
    virtual bool GetFlag() { return false; }
    // True when the bus lines need not be re-sent in every step.
    virtual bool IsIdle() { return false; }
    // The bus's step for a device that needs no refresh of the lines: when IsIdle holds,
    // Clock(cycles) and true; otherwise nothing and false. One call in place of two on
    // the path every computer step takes.
    virtual bool ClockIfIdle(uint32_t cycles) {
        if (!IsIdle()) return false;
        Clock(cycles);
        return true;
    }
    // True for a device that may be clocked late: the bus then keeps the computer's
    // steps and hands them over at the next moment the device can matter (ClockSteps).
    // Only for a device that never pulls SRQ and reaches the computer through nothing
    // but the lines and its own methods.
    virtual bool ClocksLate() { return false; }
    // The computer's steps in order, as the bus would have clocked them one by one: before
    // each step in which the device is not idle, refresh(0) exchanges the lines.
    virtual void ClockSteps(const uint32_t* steps, uint32_t count, const TCallback& refresh) {
        for (uint32_t i = 0; i < count; ++i) {
            if (ClockIfIdle(steps[i])) continue;
            refresh(0);
            Clock(steps[i]);
        }
    }
    virtual uint32_t StatusWord() { return 0; }
    virtual void SetWriteProtection(uint32_t mode) { (void)mode; }
    virtual void SetFlag(uint32_t flag) { (void)flag; }
    virtual bool SetRomFile(const tDriveSettings* settings) {
        (void)settings;
        return false;
    }
    // 0 off, 1 compatible, 2 super fast.
    virtual bool SetFastLoading(uint32_t mode) {
        (void)mode;
        return false;
    }
    // The byte the device put on the bus for the computer (bit 16: last of a transfer),
    // once; -1 when none.
    virtual int32_t TakeEvent() { return -1; }
    // The contents of the drive's disk were replaced.
    virtual void MediumChanged() {}
    // The hub this device holds (a hub answers itself), or null.
    virtual CSerialBridge* Bridge() { return nullptr; }
    // Deletes the device and what it holds.
    virtual void Release() { delete this; }
    // The lines as the device leaves them; atnReleased is 1 while the computer releases
    // ATN. A device that runs on a thread of its own may let it run before answering.
    virtual uint8_t GetLines(uint8_t atnReleased) {
        (void)atnReleased;
        return kIdleBus;
    }
    // The wired AND of the bus after the computer's pulls.
    virtual void SetLines(uint8_t lines) { (void)lines; }
    // The device's own snapshot block.
    virtual void LoadState(ISStream* stream) { (void)stream; }
    virtual void SaveState(ISStream* stream) { (void)stream; }
    virtual CProcessor* Cpu() { return nullptr; }
    virtual IMemory* Memory() { return nullptr; }
    virtual IUserPort* UserPortDevice() { return nullptr; }

    TCallbackList& Events() { return events_; }

private:
    TCallbackList events_;
};

} // namespace CPU
