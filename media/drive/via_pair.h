#pragma once

// CPU::CMOS6522: both 6522 VIAs of the 1541 in one object.
//
//   VIA 1 ($1800) faces the serial bus: port B carries DATA and CLK in and out, the ATN
//   acknowledge gate, the device-number jumpers and ATN in; CA1 sees ATN. Port A with
//   CA2 and CB1 is the parallel port, offered to the computer as a user-port device.
//   VIA 2 ($1C00) drives the mechanics: port B the stepper phase, motor, LED, write
//   protect sense, density and SYNC; port A the byte under the head; CA2 enables byte
//   ready, CB2 selects read or write.
//
// Kept on purpose where they differ from a 6522: reading IFR clears every flag, reading
// T1's low counter byte stops a one-shot T1, and the shift register only stores its byte
// and never shifts.
//
//   via_pair.h          this interface
//   via_pair.cpp        registers, interrupt flags, control lines
//   via_bus.cpp         the serial bus and the parallel port on VIA 1
//   via_timers.cpp      the four interval timers
//   via_state.cpp       the snapshot block

#include <cstdint>

#include "machine/callback.h"
#include "machine/cpu/interrupt.h"
#include "machine/interfaces/user_port.h"

namespace CPU {

class C1541Memory;
class ISStream;

class CMOS6522 : public IUserPort {
public:
    static constexpr uint32_t kVia1 = 0;
    static constexpr uint32_t kVia2 = 1;
    static constexpr uint16_t kVia1Base = 0x1800;
    static constexpr uint16_t kVia2Base = 0x1C00;
    static constexpr uint16_t kRegisterCount = 16;

    // Register select (RS3-RS0).
    enum Register : uint32_t {
        kOrb = 0,
        kOra = 1,
        kDdrb = 2,
        kDdra = 3,
        kT1CounterLow = 4,
        kT1CounterHigh = 5,
        kT1LatchLow = 6,
        kT1LatchHigh = 7,
        kT2CounterLow = 8,
        kT2CounterHigh = 9,
        kSr = 10,
        kAcr = 11,
        kPcr = 12,
        kIfr = 13,
        kIer = 14,
        kOraNoHandshake = 15,
    };

    // IFR and IER bits.
    enum : uint8_t {
        kIrqCa2 = 0x01,
        kIrqCa1 = 0x02,
        kIrqSr = 0x04,
        kIrqCb2 = 0x08,
        kIrqCb1 = 0x10,
        kIrqT2 = 0x20,
        kIrqT1 = 0x40,
        kIrqAny = 0x80, // IFR: some enabled flag is set; IER write: set (1) or clear (0)
        kIrqFlags = 0x7F,
    };

    // ACR bits.
    enum : uint8_t {
        kAcrLatchA = 0x01,
        kAcrLatchB = 0x02,
        kAcrT2Pulses = 0x20,  // T2 counts falling edges of PB6
        kAcrShiftMode = 0x1C, // the shift register's mode; 1, 4 and 5 run on T2
        kAcrT2Slow = kAcrT2Pulses | kAcrShiftMode, // T2 ticks cycle by cycle
        kAcrT1FreeRun = 0x40,
        kAcrT1Pb7 = 0x80, // T1 drives PB7
    };

    // PCR: CA1 and CB1 edge (1 = rising), CA2 and CB2 modes (3 bits each).
    enum : uint8_t {
        kPcrCa1Rising = 0x01,
        kPcrCb1Rising = 0x10,
    };
    static constexpr uint32_t kPcrCa2Shift = 1;
    static constexpr uint32_t kPcrCb2Shift = 5;
    // CA2/CB2 modes: 0-3 inputs (bit 0 independent, bit 1 rising edge), 4 handshake
    // output, 5 pulse output, 6 low, 7 high.
    static constexpr uint8_t kModeHandshake = 4;
    static constexpr uint8_t kModePulse = 5;
    static constexpr uint8_t kModeLow = 6;
    static constexpr uint8_t kModeHigh = 7;

    // VIA 1 port B: the serial bus (inputs read 1 while the line is low).
    enum : uint8_t {
        kBusDataIn = 0x01,
        kBusDataOut = 0x02,
        kBusClkIn = 0x04,
        kBusClkOut = 0x08,
        kBusAtnAck = 0x10,
        kBusDevice = 0x60, // jumpers: device number - 8
        kBusAtnIn = 0x80,
    };
    static constexpr uint32_t kDeviceShift = 5;
    // VIA 2 port B: the mechanics.
    enum : uint8_t {
        kHeadStepper = 0x03,
        kHeadMotor = 0x04,
        kHeadLed = 0x08,
        kHeadWriteEnable = 0x10, // 0 = write protected
        kHeadDensity = 0x60,
        kHeadSync = 0x80, // 0 = SYNC under the head
    };
    static constexpr uint32_t kDensityShift = 5;

    // Serial bus line bits as the bus object passes them (1 = released).
    enum : uint8_t {
        kLineAtn = 0x01,
        kLineClk = 0x02,
        kLineData = 0x04,
        kLineSrq = 0x10,
        kLinesIdle = 0x1F,
    };
    // User-port word bits above port A: ATN (from the computer), CA2 of VIA 1 (to the
    // computer's FLAG), the handshake strobe towards CB1.
    static constexpr uint16_t kUserAtn = 0x0100;
    static constexpr uint16_t kUserCa2 = 0x0200;
    static constexpr uint16_t kUserStrobe = 0x8000;

    // Timers in the order the board ticks and the snapshot stores them.
    enum TimerIndex : uint32_t { kVia1T1 = 0, kVia1T2 = 1, kVia2T1 = 2, kVia2T2 = 3, kTimers = 4 };

    struct tTimer {
        uint16_t latch = 0;
        uint16_t counter = 0;
        bool running = false;
        bool load = false;     // the counter takes the latch in the next cycle
        uint8_t mode = 0;      // the ACR bits the timer counts by
        uint8_t modeDelay = 0; // T2: the mode changed with the last ACR write
        bool fired = false;
        bool pb6 = false;  // PB6 at the last tick (pulse counting)
        uint8_t pb7 = 0;   // T1's output on PB7 (bit 7)
        bool isT1 = false; // fixed: T1 or T2
    };

    struct tVia {
        uint8_t ifr = 0, ier = 0, pcr = 0, acr = 0;
        uint8_t ora = 0, orb = 0, ddra = 0, ddrb = 0;
        uint8_t ira = 0, irb = 0;
        uint8_t pinsA = 0, pinsB = 0;
        uint8_t sr = 0;
    };

    // Port B as the pins outside see it, from source (IRB for register reads, else the
    // pins): with ACR bit 7, bit 7 is an output showing T1's PB7.
    static uint8_t PortBFrom(const tVia& v, const tTimer& t1, uint8_t source) {
        uint8_t direction = v.ddrb;
        uint8_t output = v.orb;
        if (v.acr & kAcrT1Pb7) {
            direction |= 0x80;
            output = uint8_t((output & 0x7F) | (t1.pb7 & 0x80));
        }
        return uint8_t((source & ~direction) | (output & direction));
    }

    // Claims $1800-$180F and $1C00-$1C0F of the memory's I/O area; then Reset.
    CMOS6522(C1541Memory& memory, uint8_t deviceNumber);
    ~CMOS6522() override = default;
    CMOS6522(const CMOS6522&) = delete;
    CMOS6522& operator=(const CMOS6522&) = delete;

    // Registers, pins, flags and timers to 0, the bus idle, the user port undriven, no
    // fast byte. Write protection and the LED are the board's and stay.
    void Reset();

    // The I/O handler of both register blocks (flags bit 0: a peek). Always handled.
    static bool Access(void* pair, uint16_t address, uint8_t* value, uint32_t kind, uint32_t flags);
    uint8_t ReadRegister(uint32_t via, uint32_t reg, bool peek);
    void WriteRegister(uint32_t via, uint32_t reg, uint8_t value);

    // ---- serial bus (VIA 1) ----
    // A new bus value; false when it equals the last one.
    bool SetBusLines(uint8_t bus);
    // The lines the drive pulls, given whether the computer releases ATN.
    uint8_t BusOutputs(bool atnReleased) const { return busOutputs_[atnReleased ? 1 : 0]; }
    // Set whenever the lines the drive pulls change; cleared by the one who collects them.
    bool OutputsChanged() const { return outputsChanged_; }
    void ClearOutputsChanged() { outputsChanged_ = false; }

    // ---- timers ----
    // One timer by n cycles; portB: its VIA's ORB (bit 6 feeds T2's pulse counter).
    void TickTimer(uint32_t timer, uint32_t cycles, uint8_t portB);
    // All four, as the board does after every drive step.
    // The timers only count along while no time-out can come: the cycles wait until a
    // step reaches the next one or a register access needs the counts.
    void Tick(uint32_t cycles) {
        if (cycles < quiet_) {
            quiet_ -= cycles;
            pending_ += cycles;
            return;
        }
        TickAll(cycles);
    }
    // Brings the counters up to date (before any access that reads or changes them).
    void FlushTimers() {
        if (pending_ != 0) TickAll(0);
    }

    // ---- ports ----
    // The pins outside the chip; inputs are refreshed.
    void SetPortAPins(uint32_t via, uint8_t value);
    void SetPortBPins(uint32_t via, uint8_t value);
    // (pins & ~DDR) | (OR & DDR); for port B with T1's PB7 when ACR bit 7 is set.
    uint8_t PortAValue(uint32_t via) const {
        const tVia& v = via_[via & 1];
        return uint8_t((v.pinsA & ~v.ddra) | (v.ora & v.ddra));
    }
    uint8_t PortBValue(uint32_t via) const {
        via &= 1;
        return PortBFrom(via_[via], timers_[via * 2], via_[via].pinsB);
    }
    // Counts the changes that may move bits 0-6 of either port B (its pins, ORB, DDRB, a
    // reset or a snapshot): who keeps what it took from a port compares the count instead
    // of reading the port after every step. (Bit 7 may also follow T1 without a count.)
    uint32_t PortBChanges() const { return portBChanges_; }

    // ---- input edges of VIA 2 ----
    // CA1 takes the inverted pin level (as VIA 1's ATN input does).
    void OnCA1(uint8_t level);
    void OnCA2(uint8_t level);
    void OnCB2(uint8_t level);
    // The head's byte-ready pulse (1, then 0): CA2's input logic of VIA 2.
    intptr_t OnByteReady(intptr_t level) {
        OnCA2(uint8_t(level));
        return 0;
    }

    // ---- IUserPort (the parallel port on VIA 1) ----
    uint16_t GetUserPort() override;
    void SetUserPort(uint32_t word, uint32_t second) override;

    // ---- wiring ----
    // Called with (TInterruptSource::Via1 or Via2, on, delay as THoldOff reads it).
    void SetIrqHandler(const TInterruptLine& handler) { irq_ = handler; }
    TCallbackList& Ca2Output(uint32_t via) { return ca2Out_[via & 1]; }
    TCallbackList& Cb2Output(uint32_t via) { return cb2Out_[via & 1]; }

    // The write-protect sensor: PB4 of VIA 2 reads 0 while the disk is protected.
    void SetWriteProtected(bool on);

    // ---- drive state the board sets and reads ----
    int32_t pendingFastByte = -1; // bits 0-7 the byte, bit 16 EOI; -1 none
    // Super Fast: a byte was handed over and its channel has not moved on yet; once the
    // computer has taken it (pendingFastByte back to -1) the DOS goes on.
    bool fastByteHanded = false;
    // No byte waits for the computer any more (one handed over stays in its channel).
    void DropFastByte() {
        pendingFastByte = -1;
        fastByteHanded = false;
    }
    bool writeProtected = false;
    bool led = false;
    bool fastLoadingActive = false;

    // ---- inspection ----
    const tVia& Via(uint32_t via) const { return via_[via & 1]; }
    const tTimer& Timer(uint32_t timer) {
        FlushTimers();
        return timers_[timer & 3];
    }
    uint8_t Bus() const { return bus_; }
    uint8_t DeviceNumber() const { return device_; }
    uint16_t UserWord() const { return userWord_; }
    // The mode of CA2 or CB2 (PCR bits 3-1 or 7-5).
    uint8_t Ca2Mode(uint32_t via) const { return uint8_t((via_[via & 1].pcr >> kPcrCa2Shift) & 7); }
    uint8_t Cb2Mode(uint32_t via) const { return uint8_t((via_[via & 1].pcr >> kPcrCb2Shift) & 7); }

    // ---- snapshot ----
    void SaveState(ISStream* stream);
    // False (nothing changed) for a block that runs short or holds impossible values.
    bool LoadState(ISStream* stream);

private:
    // Interrupt flags: set, clear, and the IRQ line that follows IFR & IER.
    void SetInterruptFlag(uint32_t via, uint8_t bits, int32_t delay);
    void ClearInterruptFlags(uint32_t via, uint8_t bits);
    void UpdateIrq(uint32_t via, int32_t delay);
    // The input registers from the pins, unless latching holds them.
    void RefreshInputs(uint32_t via);
    // After ORB, DDRB or ACR changed: the pins that depend on port B.
    void PortBChanged(uint32_t via);
    // VIA 1's port B pins from the bus, the parallel port's ATN and the outputs.
    void UpdateBusPins();
    uint8_t BusDrive() const;
    void UpdateBusOutputs();
    // CA1 of a VIA moved to level (1 high): the edge the PCR selects sets the flag.
    void Ca1Input(uint32_t via, bool level);
    void Ca1Edge(uint32_t via);
    // The port A access handshake of registers 1 and 15, the port B one of register 0.
    void PortAccessFlags(uint32_t via, bool portB);
    void StartTimer(uint32_t timer, uint8_t high);
    void WriteTimerRegister(uint32_t via, uint32_t reg, uint8_t value);
    void TickAll(uint32_t cycles);
    void UpdateQuiet();
    // Cycles that can pass before the timer's next time-out (0: it needs every step).
    static uint32_t QuietFor(const tTimer& t, uint8_t acr);
    static constexpr uint32_t kQuietMax = 1u << 24;
    // VIA 1's CA2 output drives bit 9 of the parallel port's word (the computer's FLAG).
    intptr_t FollowVia1Ca2(intptr_t level);
    void Underflow(uint32_t timer, uint32_t late);

    tVia via_[2];
    tTimer timers_[kTimers];
    uint32_t quiet_ = 0;   // cycles that can pass with no time-out
    uint32_t pending_ = 0; // cycles counted along but not yet applied to the timers
    uint32_t portBChanges_ = 0;
    uint8_t bus_ = kLinesIdle;
    uint8_t busOutputs_[2] = {kLinesIdle, kLinesIdle}; // by ATN released, kept up to date
    bool outputsChanged_ = true;
    uint8_t device_ = 0;
    uint16_t userWord_ = kUndriven;
    bool ca1Level_[2] = {}; // the CA1 inputs as last seen
    bool irqOn_[2] = {};
    TInterruptLine irq_;
    TCallbackList ca2Out_[2];
    TCallbackList cb2Out_[2];
};

} // namespace CPU
