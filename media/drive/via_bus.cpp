// VIA 1 on the serial bus and the parallel port.
//
// The 1541's bus interface: DATA and CLK are driven through inverters (an output bit of
// 1 pulls the line low) and read back through inverters (an input bit of 1 means the
// line is low). ATN reaches PB7 and CA1. An XOR gate of ATN and PB4 (ATN acknowledge)
// pulls DATA by hardware from the moment the computer asserts ATN until the DOS answers
// by setting PB4, and again after ATN is released while PB4 is still set.

#include "media/drive/via_pair.h"

namespace CPU {

// The lines VIA 1 drives towards the bus: an output whose DDRB bit is clear floats high
// at the inverter's input, which then pulls the line (the reference dumps of the public
// VIA test programs read $1F from port B with DDRB 0).
uint8_t CMOS6522::BusDrive() const {
    const tVia& v = via_[kVia1];
    constexpr uint8_t kDrivers = kBusDataOut | kBusClkOut | kBusAtnAck;
    return uint8_t(((v.orb & v.ddrb) | ~v.ddrb) & kDrivers);
}

void CMOS6522::UpdateBusOutputs() {
    // What the drive pulls, for either state of ATN: the bus asks for it every step.
    const uint8_t p = BusDrive();
    for (uint32_t released = 0; released < 2; ++released) {
        uint8_t lines = kLinesIdle;
        if ((p & kBusDataOut) || (released != 0) == ((p & kBusAtnAck) != 0))
            lines &= uint8_t(~kLineData);
        if (p & kBusClkOut) lines &= uint8_t(~kLineClk);
        if (busOutputs_[released] != lines) outputsChanged_ = true;
        busOutputs_[released] = lines;
    }
}

void CMOS6522::UpdateBusPins() {
    tVia& v = via_[kVia1];
    const bool atnReleased = (bus_ & kLineAtn) && (userWord_ & kUserAtn);
    const uint8_t p = BusDrive();
    UpdateBusOutputs();
    const bool acknowledge = !atnReleased != ((p & kBusAtnAck) != 0);
    uint8_t pins = uint8_t(p & (kBusDataOut | kBusClkOut | kBusAtnAck));
    if ((p & kBusDataOut) || !(bus_ & kLineData) || acknowledge) pins |= kBusDataIn;
    if ((p & kBusClkOut) || !(bus_ & kLineClk)) pins |= kBusClkIn;
    pins |= uint8_t(device_ << kDeviceShift);
    if (!atnReleased) pins |= kBusAtnIn;
    const bool atnChanged = ((v.pinsB ^ pins) & kBusAtnIn) != 0;
    if (v.pinsB != pins) ++portBChanges_;
    v.pinsB = pins;
    RefreshInputs(kVia1);
    // CA1 is high while ATN is asserted.
    if (atnChanged) Ca1Input(kVia1, !atnReleased);
}

bool CMOS6522::SetBusLines(uint8_t bus) {
    if (bus == bus_) return false;
    bus_ = bus;
    UpdateBusPins();
    return true;
}

// ---- parallel port ---------------------------------------------------------------------

uint16_t CMOS6522::GetUserPort() {
    return uint16_t((userWord_ & 0xFF00) | PortAValue(kVia1));
}

void CMOS6522::SetUserPort(uint32_t word, uint32_t) {
    const uint16_t w = uint16_t(word);
    if (w == userWord_) return;
    const uint16_t old = userWord_;
    SetPortAPins(kVia1, uint8_t(w));
    // The new ATN bit counts from the next bus change; this one still sees the old word.
    if ((old ^ w) & kUserAtn) UpdateBusPins();
    if ((old ^ w) & kUserStrobe) {
        const bool cb1 = (w & kUserStrobe) == 0;
        const bool rising = (via_[kVia1].pcr & kPcrCb1Rising) != 0;
        if (cb1 == rising) {
            SetInterruptFlag(kVia1, kIrqCb1, 0);
            if (Cb2Mode(kVia1) == kModeHandshake) ca2Out_[kVia1].Fire(1);
        }
    }
    userWord_ = uint16_t((w & ~kUserCa2) | (userWord_ & kUserCa2));
}

intptr_t CMOS6522::FollowVia1Ca2(intptr_t level) {
    userWord_ = level ? uint16_t(userWord_ | kUserCa2) : uint16_t(userWord_ & ~kUserCa2);
    return 0;
}

} // namespace CPU
