#pragma once

// CPU::CCia: both 6526 interface chips of the Commodore 64 in one object.
//
// CIA 1 ($DC00) drives the processor's IRQ line and reads the keyboard matrix and the two
// control ports; CIA 2 ($DD00) drives NMI, selects the video bank and drives the serial
// bus, the user port and (with CIA 1's FLAG input) listens to the tape and SRQ.
//
//   cia_timer.h            interrupt unit, timers A and B
//   cia_shift_register.h   the serial shift register
//   cia_tod.h              time-of-day clock and the host-time source
//   cia_chip.h             one 6526 composed of the above
//   cia_keyboard.h         keyboard matrix and the default key map
//   cia_joyport.h          control-port records
//   serial_bridge.h        serial-bus hub, device factory, tape factory
//   cia.cpp                construction, reset, the step, register windows
//   cia_input.cpp          PC keys, CIA 1 port reads, light pen, paddles, netplay
//   cia_serial.cpp         CIA 2 ports: serial bus, user port, tape; device attach
//   cia_state.cpp          the snapshot block

#include <cstdint>

#include "machine/callback.h"
#include "machine/cia/cia_chip.h"
#include "machine/cia/cia_joyport.h"
#include "machine/cia/cia_keyboard.h"
#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/net.h"

namespace CPU {

class CMemory;
class IJoystick;
class ISStream;
class ITape;
class IUserPort;

class CCia : public INetEvent {
public:
    // Cycles between TOD advances and between alarm tests / control-port polls.
    static constexpr uint32_t kTodPeriod = 1000;
    static constexpr uint32_t kPollPeriod = 10000;

    explicit CCia(CMemory* memory);
    ~CCia() override;
    CCia(const CCia&) = delete;
    CCia& operator=(const CCia&) = delete;

    // ---- INetEvent (the game host applies remote input with these) ----
    void AddSink(INetEvent*) override {}
    void RemoveSink(INetEvent*) override {}
    // The port value of the record serving control port `port` (0 or 1).
    void PortBits(uint32_t port, uint8_t bits) override;
    // Sets or clears one matrix position (rows/columns of 8 or more change nothing),
    // then re-evaluates the light pen.
    void Key(uint32_t row, uint32_t column, bool pressed) override;
    void Result(int32_t) override {}

    // ---- control ports ----
    virtual void SetPortSource(uint32_t record, uint32_t kind);
    virtual uint32_t GetPortSource(uint32_t record) const;
    // Swapped: control port 1 (port B) reads record 1, control port 2 record 0.
    virtual void SetPortSwap(bool swapped);
    virtual bool IsPortSwapped() const { return portB_ == 1; }
    // The head of the joystick chain, for both records (not owned).
    virtual void SetJoystick(IJoystick* joystick);

    // ---- wiring (the board) ----
    // CIA 1 pulls the processor's IRQ line (source "CIA1"), CIA 2 its NMI line ("CIA2").
    void ConnectInterrupts(IInterrupt* cpu);
    void SetIrqCallback(const TInterruptLine& line) { chip_[0].irq.SetLine(line); }
    void SetNmiCallback(const TInterruptLine& line) { chip_[1].irq.SetLine(line); }
    void SetLightPenCallback(const TCallback& callback) { lightPen_ = callback; }
    void SetMenuKeyCallback(const TKeyCallback& callback);
    // The host keyboard's state now (argument a virtual key, non-zero while down); the
    // modifier keys are read from it.
    void SetKeyStateQuery(const TCallback& query) { keyState_ = query; }
    // The netplay client: sink of the pair and of both records (null detaches).
    void SetNetSink(INetEvent* sink);
    INetEvent* NetSink() const { return sink_; }
    void SetForwardToMenu(bool on);
    void SetTimeOfDaySource(ITimeOfDaySource* source) { timeSource_ = source; }

    void Reset(bool hard);
    // One step of n cycles, after every processor step. Most steps change nothing but
    // the running timers' counters and the TOD and poll accumulators: those only add up
    // the cycles (a single compare and two additions here, inline in the board's loop),
    // and the next full step, register access or state query catches up on them first.
    void Clock(uint32_t cycles) {
        if (cycles < quiet_) [[likely]] {
            quiet_ -= cycles;
            lag_ += cycles;
            // The bus device runs every step (or keeps it for later); the chips' quiet
            // stretch does not wait on it.
            if (serial_) ClockSerial(cycles);
            return;
        }
        ClockFull(cycles);
    }

    // The register windows (TIoHandler form): false = handled.
    static bool AccessCia1(void* cia, uint16_t address, uint8_t* value, uint32_t mode,
                           uint32_t flags);
    static bool AccessCia2(void* cia, uint16_t address, uint8_t* value, uint32_t mode,
                           uint32_t flags);

    bool LoadState(ISStream* stream);
    void SaveState(ISStream* stream);

    // ---- keyboard (cia_input.cpp) ----
    void SetPcKey(uint32_t virtualKey, bool down);
    // Both records are asked before the keyboard; true when one took the key.
    bool PortKeyEvent(uint32_t virtualKey, bool down);
    // Replaces the 64-entry key map (matrix order).
    void SetKeyMap(const uint32_t map[64]);
    const uint32_t* KeyMap() const { return keyMap_; }
    const CiaKeyMatrix& Matrix() const { return matrix_; }
    // The SID's POT inputs.
    void GetPaddles(uint8_t* a, uint8_t* b);
    // 0 CIA 1, 1 CIA 2, 2 or -1 both.
    void SyncTodWithPcTime(int32_t which);

    // ---- serial bus, user port, tape (cia_serial.cpp) ----
    // kind 0 detaches; number -1 means 8. See cia_serial.cpp.
    bool AttachSerialDevice(int32_t kind, int32_t number);
    // The device brought up to date first: whoever asks for it sees it as clocked step by
    // step.
    ISerial* SerialDevice() {
        CatchUpSerial();
        return serial_;
    }
    // Hands the bus device the steps it has been kept waiting for (the board calls it at
    // the end of every slice).
    void CatchUpSerial() {
        if (lateCount_ != 0) ClockLateSteps();
    }
    // A device in place of the current one (released); for the board and tests.
    void SetSerialDevice(ISerial* device);
    void SetUserPortDevice(IUserPort* device) {
        CatchUp();
        CatchUpSerial();
        userPort_ = device;
        UpdateSerialLate();
    }
    IUserPort* UserPortDevice() const { return userPort_; }
    // Takes ownership; the previous tape is deleted.
    void SetTape(ITape* tape);
    // Gives the tape to the caller, who owns it from then on; the pair holds none.
    ITape* TakeTape();
    ITape* Tape() const { return tape_; }
    uint16_t UserPortWord() const { return userWord_; }
    uint8_t BusLines() const { return busLines_; }

    // ---- chips, for the monitor and tests ----
    // Both catch up on quiet cycles first; the caller may change the chip, so the next
    // step is a full one.
    CiaChip& Chip(uint32_t index) {
        CatchUp();
        return chip_[index & 1];
    }
    const CiaChip& Chip(uint32_t index) const {
        const_cast<CCia*>(this)->CatchUp();
        return chip_[index & 1];
    }
    const CiaJoyPort& Record(uint32_t index) const { return records_[index & 1]; }
    CiaJoyPort& Record(uint32_t index) { return records_[index & 1]; }

private:
    void ClockFull(uint32_t cycles);
    // The serial bus's refresh and its device's clock, as every step has them.
    void ClockSerial(uint32_t cycles) {
        if (serialLate_) {
            lateSteps_[lateCount_++] = cycles;
            if (lateCount_ == kLateSteps) ClockLateSteps();
            return;
        }
        if (!serial_->ClockIfIdle(cycles)) ClockSerialRefresh(cycles);
    }
    // A device that is not idle: the lines exchanged, then its clock.
    void ClockSerialRefresh(uint32_t cycles);
    // The kept steps to the device, in order, with the exchange before each step that
    // needs it.
    void ClockLateSteps();
    intptr_t RefreshLines(intptr_t);
    // After the device or the user port changed: whether the device's steps may wait.
    // With a user-port device the port is evaluated every step, and it may be the drive.
    void UpdateSerialLate() {
        serialLate_ = serial_ != nullptr && userPort_ == nullptr && serial_->ClocksLate();
    }
    // Applies the quiet cycles added up since the last full step; the next step is then
    // a full one, which finds the new quiet stretch.
    void CatchUp() {
        if (lag_ != 0) ApplyLag();
        quiet_ = 0;
    }
    void ApplyLag();
    // Cycles from now on in which no step can bring an event (0: the next one may).
    uint32_t QuietCycles() const;

    bool Access(uint32_t chip, uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags);
    // The chip's 16 raw bytes in the I/O backing store (a spare set while the memory has
    // none, so that a register write never goes nowhere).
    uint8_t* Raw(uint32_t chip);

    // CIA 1 ports (cia_input.cpp).
    uint8_t ReadCia1PortA();
    uint8_t ReadCia1PortB();
    void UpdateLightPen();
    void ApplyKey(uint32_t virtualKey, bool down);
    bool KeyDown(uint32_t virtualKey) { return keyState_(intptr_t(virtualKey)) != 0; }
    intptr_t OnPortChange(intptr_t);
    void PollPorts(bool fastOnly);

    // CIA 2 ports (cia_serial.cpp).
    uint8_t EvaluatePortA(uint8_t value);
    uint8_t EvaluatePortB(uint8_t value, uint32_t cycles, bool registerAccess);
    intptr_t OnShiftBit(intptr_t chip, intptr_t complete);
    intptr_t OnShiftComplete(intptr_t chip, intptr_t byte);
    void ReleaseSerial();
    bool AttachSerial(int32_t kind, int32_t number);

    CMemory* memory_;
    CiaChip chip_[2] = {CiaChip(0, TInterruptSource::Cia1), CiaChip(1, TInterruptSource::Cia2)};
    uint8_t spareRaw_[2][16] = {};

    // Keyboard and control ports.
    CiaKeyMatrix matrix_;
    uint32_t keyMap_[64];
    CiaJoyPort records_[2];
    uint32_t portB_ = 0; // record serving control port 1
    uint32_t portA_ = 1; // record serving control port 2
    INetEvent* sink_ = nullptr;

    // Devices: the bus device is owned (released), the tape owned; the rest not.
    ISerial* serial_ = nullptr;
    IUserPort* userPort_ = nullptr;
    // The steps a device that may be clocked late has not seen yet. Between two CIA 2
    // accesses of the program nothing of the computer depends on the device, so its
    // steps run together at the next one (or when asked for, or at the end of the slice):
    // one device call for many steps instead of one or two each.
    static constexpr uint32_t kLateSteps = 512;
    uint32_t lateSteps_[kLateSteps];
    uint32_t lateCount_ = 0;
    bool serialLate_ = false;
    ITape* tape_ = nullptr;
    IJoystick* joystick_ = nullptr;

    uint8_t busLines_ = 0x1F;    // bus lines as last read (1 = released)
    uint16_t userWord_ = 0xFFFF; // the user-port word

    uint32_t todCycles_ = 0;  // towards kTodPeriod
    uint32_t pollCycles_ = 0; // towards kPollPeriod
    uint32_t quiet_ = 0;      // steps shorter than this only add to lag_
    uint32_t lag_ = 0;        // quiet cycles not yet applied (below the quiet stretch)

    TCallback lightPen_;
    TKeyCallback menuKey_;
    TCallback keyState_;
    ITimeOfDaySource* timeSource_ = nullptr;
};

} // namespace CPU
