// PC keys into the keyboard matrix, CIA 1's port reads, the light-pen line, the control
// ports, the paddles and the netplay hand-over.

#include <cstring>

#include "machine/cia/cia.h"
#include "machine/interfaces/joystick.h"
#include "machine/memory/io_map.h"

namespace CPU {

void CCia::SetKeyMap(const uint32_t map[64]) {
    std::memcpy(keyMap_, map, sizeof keyMap_);
}

void CCia::ApplyKey(uint32_t virtualKey, bool down) {
    // A code may stand in several entries: each of them follows the key.
    for (uint32_t i = 0; i < 64; ++i) {
        if (keyMap_[i] != virtualKey) continue;
        if (sink_) {
            sink_->Key(i / 8, i % 8, down);
        } else {
            matrix_.Set(i / 8, i % 8, down);
            UpdateLightPen();
        }
    }
}

void CCia::SetPcKey(uint32_t k, bool down) {
    // Without a key-state query (tests, a host without one) the event is all we know.
    const bool query = keyState_.IsBound();
    if (query && k != kVkLMenu && k != kVkRMenu) {
        SetPcKey(kVkLMenu, KeyDown(kVkLMenu));
        SetPcKey(kVkRMenu, KeyDown(kVkRMenu));
    }
    switch (k) {
    case kVkShift:
        // The generic code says nothing about which Shift: both follow the keyboard.
        ApplyKey(kVkLShift, query ? KeyDown(kVkLShift) : down);
        k = kVkRShift;
        down = query ? KeyDown(kVkRShift) : down;
        break;
    case kVkControl:
        ApplyKey(kVkLControl, query ? KeyDown(kVkLControl) : down);
        k = kVkRControl;
        down = query ? KeyDown(kVkRControl) : down;
        break;
    // The C64 has one key each for the two cursor directions and the F-key pairs; the
    // second of each is typed with Shift.
    case kVkLeft:
        ApplyKey(kVkLShift, down);
        k = kVkRight;
        break;
    case kVkUp:
        ApplyKey(kVkLShift, down);
        k = kVkDown;
        break;
    case kVkF2:
    case kVkF4:
    case kVkF6:
    case kVkF8:
        ApplyKey(kVkLShift, down);
        k -= 1;
        break;
    default: break;
    }
    ApplyKey(k, down);
}

bool CCia::PortKeyEvent(uint32_t virtualKey, bool down) {
    bool taken = records_[0].KeyEvent(virtualKey, down);
    if (records_[1].KeyEvent(virtualKey, down)) taken = true;
    return taken;
}

void CCia::Key(uint32_t row, uint32_t column, bool pressed) {
    matrix_.Set(row, column, pressed);
    UpdateLightPen();
}

void CCia::PortBits(uint32_t port, uint8_t bits) {
    if (port > 1) return;
    records_[port == 0 ? portB_ : portA_].SetValue(bits);
}

uint8_t CCia::ReadCia1PortA() {
    const CiaChip& c = chip_[0];
    const uint8_t* raw = Raw(0);
    const uint8_t ddra = raw[kCiaDdra];
    const uint8_t ddrb = raw[kCiaDdrb];
    // Rows answer the columns that port B drives low, and control port 2 pulls its lines.
    const uint8_t in = uint8_t(matrix_.RowsFor(uint8_t(ddrb & ~c.prb)) & records_[portA_].Value());
    return uint8_t((((~ddra) & in) | (c.pra & ddra)) & in);
}

uint8_t CCia::ReadCia1PortB() {
    const CiaChip& c = chip_[0];
    const uint8_t* raw = Raw(0);
    const uint8_t ddra = raw[kCiaDdra];
    uint8_t outputs = raw[kCiaDdrb];
    // A timer's port B output makes its bit an output whatever DDRB says.
    if (c.timerA.DrivesPortB()) outputs |= 0x40;
    if (c.timerB.DrivesPortB()) outputs |= 0x80;
    const uint8_t in =
        uint8_t(matrix_.ColumnsFor(uint8_t(ddra & ~c.pra)) & records_[portB_].Value());
    return uint8_t((((~outputs) & in) | (c.prb & outputs)) & in);
}

void CCia::UpdateLightPen() {
    // PB4 is wired to the VIC's LP input: the fire button of control port 1 triggers it.
    lightPen_((ReadCia1PortB() >> 4) & 1);
}

intptr_t CCia::OnPortChange(intptr_t) {
    UpdateLightPen();
    return 0;
}

void CCia::PollPorts(bool fastOnly) {
    for (CiaJoyPort& r : records_)
        if (fastOnly ? r.PollsFast() : r.Polls()) r.Read();
}

void CCia::SetPortSource(uint32_t record, uint32_t kind) {
    if (record > 1) return;
    records_[record].SetKind(kind);
}

uint32_t CCia::GetPortSource(uint32_t record) const {
    return record > 1 ? 0 : records_[record].Kind();
}

void CCia::SetPortSwap(bool swapped) {
    portB_ = swapped ? 1 : 0;
    portA_ = swapped ? 0 : 1;
    records_[0].SetPort(swapped ? 1 : 0);
    records_[1].SetPort(swapped ? 0 : 1);
    UpdateLightPen();
}

void CCia::SetJoystick(IJoystick* joystick) {
    joystick_ = joystick;
    for (CiaJoyPort& r : records_)
        r.SetJoystick(joystick);
}

void CCia::SetMenuKeyCallback(const TKeyCallback& callback) {
    menuKey_ = callback;
    for (CiaJoyPort& r : records_)
        r.SetKeyCallback(callback);
}

void CCia::SetNetSink(INetEvent* sink) {
    sink_ = sink;
    for (CiaJoyPort& r : records_)
        r.SetSink(sink);
}

void CCia::SetForwardToMenu(bool on) {
    for (CiaJoyPort& r : records_)
        r.SetForwardToMenu(on);
}

void CCia::GetPaddles(uint8_t* a, uint8_t* b) {
    // PA6/PA7 switch the SID's POT inputs to control port 1 or 2 (4066 analogue switch).
    uint8_t pa = 0xFF;
    Access(0, 0xDC00, &pa, kIoRead, 0);
    const CiaJoyPort* r = nullptr;
    if ((pa & 0xC0) == 0x80)
        r = &records_[portA_];
    else if (pa & 0x40)
        r = &records_[portB_];
    *a = r ? r->PaddleA() : 0xFF;
    *b = r ? r->PaddleB() : 0xFF;
}

void CCia::SyncTodWithPcTime(int32_t which) {
    CatchUp();
    ITimeOfDaySource& source = timeSource_ ? *timeSource_ : SystemTimeOfDay();
    if (which == 0 || which == 2 || which == -1) chip_[0].tod.InitFromHostClock(source);
    if (which == 1 || which == 2 || which == -1) chip_[1].tod.InitFromHostClock(source);
}

} // namespace CPU
