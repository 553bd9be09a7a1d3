#pragma once

// CPU::C1541Board: a true 1541 on the serial bus, a second computer clocked in step with
// the machine: its own 6502 running the DOS ROM, 2 KB of RAM, the VIA pair, the head and
// the mounted disk. The bus hub clocks it after every processor step of the computer, one
// drive cycle for each computer cycle.
//
// While the DOS sits in its idle loop (5000 passes of $EC9B without a reset period or a
// disk change running) or the motor has been off for 2,000,000 cycles, the drive sleeps:
// Clock only looks after the disk and the light, and the processor does not run until
// ATN is asserted (or, after a motor-off sleep, any bus line moves).
//
// Fast loading: "Compatible" hands each byte the DOS sends over whole at $E95C (the bus
// handshake still runs); "Super Fast" hands bytes over at $E919 past the whole handshake
// and reads sectors straight from the sector image ($F4D1, $F3BB). The idle and fast-
// loading traps fire only while the built-in DOS ROM is in.
//
//   drive_board.h          this interface
//   drive_board.cpp        construction, wiring, the clock, sleep, reset, settings
//   drive_board_traps.cpp  the idle and fast-loading traps
//   drive_board_state.cpp  the snapshot block

#include <cstdint>

#include "base/timer.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/serial.h"
#include "media/disk/disk64.h"
#include "media/drive/disk_head.h"
#include "media/drive/drive_memory.h"
#include "media/drive/via_pair.h"

namespace CPU {

class C1541Board : public ISerial {
public:
    // Sleep and the disk-change pulse, in computer cycles.
    static constexpr int32_t kResetPeriod = 1200000; // no disk-change pulse right after reset
    static constexpr int32_t kPulseLength = 100000;
    static constexpr int32_t kPulseOffFrom = 50000; // the sense reads 0 from here
    static constexpr int32_t kIdlePasses = 5000;
    // Idle states below 0.
    static constexpr int32_t kIdleLoop = -1;
    static constexpr int32_t kIdleMotorOff = -2;
    // The light is looked at every this many Clock calls; busy after it has been lit this
    // long, quiet after it has been out this long.
    static constexpr uint32_t kLightCheckCalls = 25000;
    static constexpr int kBusyAfterMs = 500;
    static constexpr int kQuietAfterMs = 1500;
    // The cycle account counts millionths of a drive cycle.
    static constexpr int64_t kCycleUnit = 1000000;
    // Write protection.
    static constexpr uint32_t kProtectOff = 0;
    static constexpr uint32_t kProtectNotch = 1;
    static constexpr uint32_t kProtectFull = 2;
    // The fast-loading setting: the mode in the low byte, then two flags.
    static constexpr uint32_t kFastOff = 0;
    static constexpr uint32_t kFastCompatible = 1;
    static constexpr uint32_t kFastSuper = 2;
    static constexpr uint32_t kFastModeMask = 0xFF;
    static constexpr uint32_t kFastOfferImage = 0x100;    // the sector image in every mode
    static constexpr uint32_t kFastOfferUserPort = 0x200; // VIA 1's port A on the user port
    // Status word.
    static constexpr uint32_t kStatusTrackMask = 0x0FFFFFFF;
    static constexpr uint32_t kStatusLed = 0x80000000;
    static constexpr uint32_t kStatusFast = 0x40000000;
    static constexpr uint32_t kStatusWriting = 0x20000000;
    static constexpr uint32_t kStatusWriteRefused = 0x10000000;
    // The fast byte's end-of-file mark.
    static constexpr int32_t kFastEoi = 0x10000;

    // number: the bus address, 8-11. clock: what the busy and light timers read (null:
    // the performance counter).
    explicit C1541Board(uint8_t number, const IClock* clock = nullptr);
    ~C1541Board() override;

    // ---- ISerial ----
    void Clock(uint32_t cycles) override;
    void Reset(bool hard) override;
    // kMediumDisk: the disk; kMediumImage: its sector image, brought up to date, in Super
    // Fast mode or with kFastOfferImage; null otherwise.
    void* Medium(uint32_t index) override;
    uint32_t GetType() override { return kType1541; }
    bool IsFlagClear() override { return !(busyStarted_ && fastLoading_ != 0); }
    bool GetFlag() override { return busyStarted_; }
    // True while the drive sleeps; awake, also in every step in which the bus needs no
    // refresh from the drive: its own outputs are as last collected and ATN is released.
    // (The computer's changes reach the drive on its own accesses to the bus; a refresh
    // under ATN keeps the drive awake, as every collection with ATN asserted does.)
    bool ClockIfIdle(uint32_t cycles) final;
    // The drive never pulls SRQ and reaches the computer only through the lines and its
    // methods: it may run the computer's steps late, one by one as they came.
    bool ClocksLate() final { return true; }
    void ClockSteps(const uint32_t* steps, uint32_t count, const TCallback& refresh) final;
    bool IsIdle() override {
        if (IsAsleep()) return true;
        return !vias_.OutputsChanged() && (vias_.Bus() & CMOS6522::kLineAtn) != 0;
    }
    // Sleeping: the DOS idles (or the motor stood still too long) and the idle mode lets
    // the drive sleep.
    bool IsAsleep() const { return idle_ < 0 && settings_.idleMode != 0; }
    uint32_t StatusWord() override;
    void SetWriteProtection(uint32_t mode) override;
    void SetFlag(uint32_t flag) override { deviceFlag_ = uint8_t(flag); }
    bool SetRomFile(const tDriveSettings* settings) override;
    bool SetFastLoading(uint32_t setting) override;
    int32_t TakeEvent() override;
    void MediumChanged() override { head_.ReloadMedium(); }
    uint8_t GetLines(uint8_t atnReleased) override;
    void SetLines(uint8_t lines) override;
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    CProcessor* Cpu() override { return &cpu_; }
    IMemory* Memory() override { return &memory_; }
    IUserPort* UserPortDevice() override;

    // ---- the parts ----
    CProcessor5610& Processor() { return cpu_; }
    C1541Memory& DriveMemory() { return memory_; }
    CMOS6522& Vias() { return vias_; }
    TDiskHead& Head() { return head_; }
    Disk64& Disk() { return disk_; }

    // ---- inspection ----
    int32_t IdleState() const { return idle_; }
    int32_t CyclesSinceReset() const { return sinceReset_; }
    int32_t DiskChangePulse() const { return pulse_; }
    uint32_t WriteProtection() const { return writeProtection_; }
    uint32_t FastLoading() const { return fastLoading_; }
    uint8_t DeviceFlag() const { return deviceFlag_; }
    const tDriveSettings& Settings() const { return settings_; }
    int64_t CycleAccount() const { return account_; }
    // The sector image the traps read: the disk's own, or its GCR decoded; null when the
    // disk has none.
    const Disk64Dos* SyncedSectors();

private:
    // The start of every Clock: the disk, the light, the reset period, the disk-change
    // pulse, sleep. True while the drive sleeps.
    bool UpdateActivity(uint32_t cycles) {
        // Most calls find nothing to do: no disk change, no reset period or pulse
        // running, the light not due, and the drive settled awake or asleep.
        if (++checkCounter_ < kLightCheckCalls && sinceReset_ == -1 && pulse_ == -1 &&
            !disk_.MediumChanged()) {
            if (idle_ > 1 || (idle_ == 1 && head_.MotorOffCycles() != TDiskHead::kMotorOffLong))
                return false;
            if (idle_ < 0) return IsAsleep();
        }
        return UpdateActivitySlow(cycles);
    }
    bool UpdateActivitySlow(uint32_t cycles);
    // Clock's work, for the paths that call it directly.
    inline void Advance(uint32_t cycles);
    void CheckLight();
    void SetWriteProtectSense(bool protectedNow);
    void LoadDos();
    void InstallIdleTraps(bool on);

    // Wiring.
    void OnViaIrq(TInterruptSource source, bool on, int32_t delay) {
        cpu_.SetLine(CProcessor::kLineIrq, source, on, delay);
    }
    intptr_t OnSoLine(intptr_t level) {
        cpu_.SetSoLine(level != 0);
        return 0;
    }
    static const Disk64Dos* SectorSource(void* board) {
        return static_cast<C1541Board*>(board)->SyncedSectors();
    }

    // Traps (drive_board_traps.cpp).
    void TrapIdleLoop(CProcessor& cpu, const TInstruction& record, tContext& context);
    void TrapMainLoop(CProcessor& cpu, const TInstruction& record, tContext& context);
    void TrapSendByte(CProcessor& cpu, const TInstruction& record, tContext& context);
    void TrapSendByteFast(CProcessor& cpu, const TInstruction& record, tContext& context);
    // The current channel's next byte (with markEoi, and kFastEoi at the file's end).
    int32_t ChannelByte(CProcessor& cpu, bool markEoi);
    // The channel's byte has gone: its slot and the bit count as the DOS's loop leaves them.
    void ByteSent(CProcessor& cpu);
    // A byte still waiting while ATN is asserted is dropped; true then.
    bool GiveWayToAtn();

    // Members in the order they are built.
    CProcessor5610 cpu_;
    C1541Memory memory_;
    CMOS6522 vias_;
    TDiskHead head_;
    Disk64 disk_;

    int64_t account_ = 0; // computer cycles the drive still owes, in millionths
    int32_t sinceReset_ = 0;
    int32_t pulse_ = -1;
    uint32_t writeProtection_ = kProtectOff;
    uint8_t deviceFlag_ = 0;
    int32_t idle_ = 0;
    uint32_t fastLoading_ = kFastOff;
    tDriveSettings settings_;
    TTimer busyTimer_;
    TTimer lightTimer_;
    bool busyStarted_ = false;
    bool lightStarted_ = false;
    uint32_t checkCounter_ = 0;

    // The sector image the traps and the computer's LOAD read, and what it was made from.
    Disk64Dos spare_;
    const Disk64Dos* synced_ = nullptr;
    const uint8_t* syncedFrom_ = nullptr;
    uint32_t syncedSize_ = 0;
};

} // namespace CPU
