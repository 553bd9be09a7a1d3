// CIA 2's ports: the serial bus on port A, the user port on port B, the tape on CIA 1's
// FLAG input; attaching bus devices. (The KERNAL's serial traps are the board's.)

#include "machine/cia/cia.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/tape.h"
#include "machine/interfaces/user_port.h"

namespace CPU {

namespace {

// Bus line bits as devices see them (1 = released).
constexpr uint8_t kBusAtn = 0x01;
constexpr uint8_t kBusClk = 0x02;
constexpr uint8_t kBusData = 0x04;
constexpr uint8_t kBusSrq = 0x10;

// Port A of CIA 2: bits 0-1 VIC bank, 2 user port PA2, 3 ATN out, 4 CLK out, 5 DATA out,
// 6 CLK in, 7 DATA in. The outputs drive inverters: a 1 pulls the bus line low.
constexpr uint8_t kPaAtnOut = 0x08;
constexpr uint8_t kPaClkOut = 0x10;
constexpr uint8_t kPaDataOut = 0x20;
constexpr uint8_t kPaClkIn = 0x40;
constexpr uint8_t kPaDataIn = 0x80;

// User-port word bits above the port B pins.
constexpr uint16_t kUpAtn = 0x0100;
constexpr uint16_t kUpFlag = 0x0200;
constexpr uint16_t kUpPa2 = 0x0400;
constexpr uint16_t kUpPc2 = 0x8000;

} // namespace

uint8_t CCia::EvaluatePortA(uint8_t value) {
    const uint8_t ddra = Raw(1)[kCiaDdra];
    // Input pins read high, except PA2, which the user port drives.
    const uint8_t defaults = uint8_t(0x3B | ((userWord_ & kUpPa2) ? 0x04 : 0));
    uint8_t pins = uint8_t(((defaults & ~ddra) | (value & ddra)) & 0x3F);
    const uint8_t lines = serial_ ? serial_->GetLines((pins & kPaAtnOut) ? 0 : 1) : 0x1F;
    if (!(pins & kPaClkOut) && (lines & kBusClk)) pins |= kPaClkIn;
    if (!(pins & kPaDataOut) && (lines & kBusData)) pins |= kPaDataIn;
    userWord_ = uint16_t((userWord_ & ~(kUpAtn | kUpPa2)) | ((pins & kPaAtnOut) ? 0 : kUpAtn) |
                         ((pins & 0x04) ? kUpPa2 : 0));
    // SRQ is wired to CIA 1's FLAG input, which reacts to a falling edge.
    if (!(lines & kBusSrq) && (busLines_ & kBusSrq)) chip_[0].irq.Raise(CiaInterrupt::kFlag, 0);
    busLines_ = lines;
    if (serial_) {
        uint8_t bus = lines;
        if (pins & kPaAtnOut) bus &= uint8_t(~kBusAtn);
        if (pins & kPaClkOut) bus &= uint8_t(~kBusClk);
        if (pins & kPaDataOut) bus &= uint8_t(~kBusData);
        serial_->SetLines(bus);
    }
    return pins;
}

uint8_t CCia::EvaluatePortB(uint8_t value, uint32_t cycles, bool registerAccess) {
    CiaChip& c = chip_[1];
    uint8_t outputs = Raw(1)[kCiaDdrb];
    if (c.timerA.DrivesPortB()) outputs |= 0x40;
    if (c.timerB.DrivesPortB()) outputs |= 0x80;
    const uint16_t u = userPort_ ? userPort_->GetUserPort() : 0xFFFF;
    const uint8_t pins = uint8_t((~outputs & u) | (value & outputs));
    // FLAG 2 on the user port: a falling edge raises CIA 2's FLAG interrupt (NMI).
    if (!(u & kUpFlag) && (userWord_ & kUpFlag)) c.irq.Raise(CiaInterrupt::kFlag, 0);
    uint16_t word = uint16_t((u & 0x7E00) | (userWord_ & 0x8500) | pins);
    // A shift register that sends drives its SP and CNT pins.
    for (uint32_t i = 0; i < 2; ++i) {
        const CiaShiftRegister& sr = chip_[i].shift;
        if (!sr.OutputMode()) continue;
        const uint32_t shift = 11 + 2 * i;
        word &= uint16_t(~((~sr.Lines() & 3u) << shift));
    }
    // PC2 pulses low for one cycle after a port B access: the device sees it in the
    // step that follows.
    if (registerAccess) word &= uint16_t(~kUpPc2);
    userWord_ = word;
    if (userPort_) userPort_->SetUserPort(registerAccess ? uint32_t(word | kUpPc2) : word, cycles);
    chip_[0].shift.SetLines(uint8_t((userWord_ >> 11) & 3));
    chip_[1].shift.SetLines(uint8_t((userWord_ >> 13) & 3));
    if (!registerAccess) userWord_ |= kUpPc2;
    return pins;
}

intptr_t CCia::OnShiftBit(intptr_t chip, intptr_t complete) {
    EvaluatePortB(chip_[1].prb, 0, false);
    if (complete) chip_[chip & 1].irq.Raise(CiaInterrupt::kSerial, 0);
    return 0;
}

intptr_t CCia::OnShiftComplete(intptr_t chip, intptr_t byte) {
    Raw(uint32_t(chip & 1))[kCiaSdr] = uint8_t(byte);
    chip_[chip & 1].irq.Raise(CiaInterrupt::kSerial, 0);
    return 0;
}

// ---- devices ---------------------------------------------------------------------------

void CCia::ReleaseSerial() {
    // Steps a device that goes are of no use to anyone.
    lateCount_ = 0;
    if (serial_) serial_->Release();
    serial_ = nullptr;
    UpdateSerialLate();
}

void CCia::SetSerialDevice(ISerial* device) {
    CatchUp();
    CatchUpSerial();
    if (device == serial_) return;
    ReleaseSerial();
    serial_ = device;
    UpdateSerialLate();
}

void CCia::SetTape(ITape* tape) {
    CatchUp();
    if (tape == tape_) return;
    delete tape_;
    tape_ = tape;
}

ITape* CCia::TakeTape() {
    CatchUp();
    ITape* tape = tape_;
    tape_ = nullptr;
    return tape;
}

bool CCia::AttachSerialDevice(int32_t kind, int32_t number) {
    CatchUp();
    CatchUpSerial();
    const bool done = AttachSerial(kind, number);
    UpdateSerialLate();
    return done;
}

bool CCia::AttachSerial(int32_t kind, int32_t number) {
    if (number == -1) number = 8;
    if (kind < 0 || number < 0) return false;
    const uint32_t k = uint32_t(kind), n = uint32_t(number);
    if (serial_ && serial_->GetType() == ISerial::kTypeBridge) {
        CSerialBridge* bridge = serial_->Bridge();
        if (!bridge) return false;
        if (k == 0) {
            bridge->Remove(n);
            // A hub that keeps only drive 8 (or nothing) is no longer needed.
            if (bridge->Count() == 0 || (bridge->Count() == 1 && bridge->NumberAt(0) == 8)) {
                ISerial* taken = bridge->DetachCurrent();
                serial_->Release();
                serial_ = taken;
            }
            return true;
        }
        return bridge->Attach(k, n, n == 8) != nullptr;
    }
    if (k == 0) {
        if (n == 8) ReleaseSerial();
        return true;
    }
    if (n == 8) {
        ReleaseSerial();
        serial_ = CreateSerialDevice(k, 8);
        return serial_ != nullptr;
    }
    ISerial* made = CreateSerialDevice(ISerial::kTypeBridge, 8);
    CSerialBridge* bridge = made ? made->Bridge() : nullptr;
    if (!bridge) {
        if (made) made->Release();
        return false;
    }
    if (serial_ && !bridge->AttachDevice(serial_, 8)) {
        made->Release();
        return false;
    }
    serial_ = made;
    return bridge->Attach(k, n, false) != nullptr;
}

} // namespace CPU
