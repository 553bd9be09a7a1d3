// Register decoding, the interrupt flags and the CA2/CB2 control lines of both VIAs.

#include "media/drive/via_pair.h"

#include "machine/memory/io_map.h"
#include "media/drive/drive_memory.h"

namespace CPU {

CMOS6522::CMOS6522(C1541Memory& memory, uint8_t deviceNumber) : device_(uint8_t(deviceNumber & 3)) {
    for (uint32_t t = 0; t < kTimers; ++t)
        timers_[t].isT1 = (t & 1) == 0;
    for (uint16_t base : {kVia1Base, kVia2Base}) {
        tDriveIoBlock block;
        block.base = base;
        block.size = kRegisterCount;
        block.mask = kIoReadWrite;
        block.device = this;
        block.handler = &CMOS6522::Access;
        memory.AddIoBlock(block);
    }
    // Subscribed once: a reset must not add the same listener again.
    ca2Out_[kVia1].Add(TCallback::Of<&CMOS6522::FollowVia1Ca2>(this));
    Reset();
}

void CMOS6522::Reset() {
    for (tVia& v : via_)
        v = tVia{};
    for (tTimer& t : timers_) {
        const bool isT1 = t.isT1;
        t = tTimer{};
        t.isT1 = isT1;
        t.pb7 = 0x80; // held high while ACR bit 7 is clear
    }
    pending_ = 0;
    UpdateQuiet();
    bus_ = kLinesIdle;
    userWord_ = kUndriven;
    DropFastByte();
    fastLoadingActive = false;
    ca1Level_[0] = ca1Level_[1] = false;
    for (uint32_t v = 0; v < 2; ++v) {
        if (irqOn_[v]) {
            irqOn_[v] = false;
            irq_(v == kVia1 ? TInterruptSource::Via1 : TInterruptSource::Via2, false, 0);
        }
    }
    UpdateBusPins();
    PortBChanged(kVia2);
}

// ---- interrupt flags -------------------------------------------------------------------

void CMOS6522::UpdateIrq(uint32_t via, int32_t delay) {
    tVia& v = via_[via];
    const bool on = (v.ifr & v.ier & kIrqFlags) != 0;
    v.ifr = uint8_t((v.ifr & kIrqFlags) | (on ? kIrqAny : 0));
    if (on == irqOn_[via]) return;
    irqOn_[via] = on;
    irq_(via == kVia1 ? TInterruptSource::Via1 : TInterruptSource::Via2, on, on ? delay : 0);
}

void CMOS6522::SetInterruptFlag(uint32_t via, uint8_t bits, int32_t delay) {
    via_[via].ifr |= bits & kIrqFlags;
    UpdateIrq(via, delay);
}

void CMOS6522::ClearInterruptFlags(uint32_t via, uint8_t bits) {
    // The ports' handshakes ask on every access; most find nothing to clear.
    if (!(via_[via].ifr & bits & kIrqFlags)) return;
    via_[via].ifr &= uint8_t(~(bits & kIrqFlags));
    UpdateIrq(via, 0);
}

// ---- ports -----------------------------------------------------------------------------

void CMOS6522::RefreshInputs(uint32_t via) {
    tVia& v = via_[via];
    if (!((v.acr & kAcrLatchA) && (v.ifr & kIrqCa1))) v.ira = v.pinsA;
    if (!((v.acr & kAcrLatchB) && (v.ifr & kIrqCb1))) v.irb = v.pinsB;
}

void CMOS6522::SetPortAPins(uint32_t via, uint8_t value) {
    via_[via & 1].pinsA = value;
    RefreshInputs(via & 1);
}

void CMOS6522::SetPortBPins(uint32_t via, uint8_t value) {
    ++portBChanges_;
    via_[via & 1].pinsB = value;
    RefreshInputs(via & 1);
}

void CMOS6522::PortBChanged(uint32_t via) {
    ++portBChanges_;
    if (via == kVia1) {
        UpdateBusPins();
        return;
    }
    tVia& v = via_[kVia2];
    uint8_t pins = PortBValue(kVia2);
    pins = writeProtected ? uint8_t(pins & ~kHeadWriteEnable) : uint8_t(pins | kHeadWriteEnable);
    v.pinsB = pins;
    led = (pins & kHeadLed) != 0;
    RefreshInputs(kVia2);
}

void CMOS6522::SetWriteProtected(bool on) {
    ++portBChanges_;
    writeProtected = on;
    tVia& v = via_[kVia2];
    v.pinsB = on ? uint8_t(v.pinsB & ~kHeadWriteEnable) : uint8_t(v.pinsB | kHeadWriteEnable);
    RefreshInputs(kVia2);
}

// ---- control lines ---------------------------------------------------------------------

void CMOS6522::Ca1Edge(uint32_t via) {
    SetInterruptFlag(via, kIrqCa1, 0);
    if (Ca2Mode(via) == kModeHandshake) ca2Out_[via].Fire(1);
}

void CMOS6522::Ca1Input(uint32_t via, bool level) {
    const bool was = ca1Level_[via];
    ca1Level_[via] = level;
    if (was == level) return;
    const bool rising = (via_[via].pcr & kPcrCa1Rising) != 0;
    if (level == rising) Ca1Edge(via);
}

void CMOS6522::OnCA1(uint8_t level) {
    // The argument is the inverted pin: 1 while the line is pulled low. Each call is one
    // edge of the pin.
    const bool rising = (via_[kVia2].pcr & kPcrCa1Rising) != 0;
    if ((level == 0) == rising) Ca1Edge(kVia2);
}

void CMOS6522::OnCA2(uint8_t level) {
    const uint8_t mode = Ca2Mode(kVia2);
    if (mode & 4) return; // an output
    const bool rising = (mode & 2) != 0;
    if ((level != 0) == rising) SetInterruptFlag(kVia2, kIrqCa2, 0);
}

void CMOS6522::OnCB2(uint8_t level) {
    const uint8_t mode = Cb2Mode(kVia2);
    if (mode & 4) return;
    const bool rising = (mode & 2) != 0;
    if ((level != 0) == rising) SetInterruptFlag(kVia2, kIrqCb2, 0);
}

void CMOS6522::PortAccessFlags(uint32_t via, bool portB) {
    // An independent input (mode 1 or 3) keeps its flag through port accesses.
    const uint8_t mode = portB ? Cb2Mode(via) : Ca2Mode(via);
    uint8_t clear = portB ? kIrqCb1 : kIrqCa1;
    if ((mode & 5) == 0) clear |= portB ? kIrqCb2 : kIrqCa2;
    ClearInterruptFlags(via, clear);
}

// ---- registers -------------------------------------------------------------------------

bool CMOS6522::Access(void* pair, uint16_t address, uint8_t* value, uint32_t kind, uint32_t flags) {
    auto* self = static_cast<CMOS6522*>(pair);
    const uint32_t via = (address & 0x0400) ? kVia2 : kVia1;
    const uint32_t reg = address & (kRegisterCount - 1);
    if (kind & kIoRead)
        *value = self->ReadRegister(via, reg, (flags & kAccessInspect) != 0);
    else
        self->WriteRegister(via, reg, *value);
    return false;
}

namespace {
// Registers whose access needs the timers' counts up to date.
bool TouchesTimers(uint32_t reg) {
    return (reg >= CMOS6522::kT1CounterLow && reg <= CMOS6522::kT2CounterHigh) ||
           reg == CMOS6522::kAcr;
}
} // namespace

uint8_t CMOS6522::ReadRegister(uint32_t via, uint32_t reg, bool peek) {
    via &= 1;
    if (TouchesTimers(reg)) FlushTimers();
    tVia& v = via_[via];
    tTimer& t1 = timers_[via * 2];
    tTimer& t2 = timers_[via * 2 + 1];
    switch (reg) {
    case kOrb: {
        // The value comes from the input register before the access clears CB1: a byte
        // latched by the CB1 edge is what this read returns.
        RefreshInputs(via);
        const uint8_t value = PortBFrom(v, t1, v.irb);
        if (!peek) {
            PortAccessFlags(via, true);
            if (Cb2Mode(via) == kModeHandshake) cb2Out_[via].Fire(0);
            if (Cb2Mode(via) == kModePulse) cb2Out_[via].Fire(1);
        }
        return value;
    }
    case kOra:
    case kOraNoHandshake: {
        RefreshInputs(via);
        const uint8_t value = uint8_t((v.ira & ~v.ddra) | (v.ora & v.ddra));
        if (!peek) {
            PortAccessFlags(via, false);
            const uint8_t mode = Ca2Mode(via);
            if (reg == kOra && mode == kModeHandshake) ca2Out_[via].Fire(0);
            if (mode == kModePulse) ca2Out_[via].Fire(1);
        }
        return value;
    }
    case kDdrb: return v.ddrb;
    case kDdra: return v.ddra;
    case kT1CounterLow:
        if (!peek) {
            ClearInterruptFlags(via, kIrqT1);
            // Kept as Ombrel's drive has it: a one-shot T1 stops here (a 6522 counts on).
            if (!(v.acr & kAcrT1FreeRun)) {
                t1.running = t1.fired = false;
                UpdateQuiet();
            }
        }
        return uint8_t(t1.counter);
    case kT1CounterHigh: return uint8_t(t1.counter >> 8);
    case kT1LatchLow: return uint8_t(t1.latch);
    case kT1LatchHigh: return uint8_t(t1.latch >> 8);
    case kT2CounterLow:
        // T2 counts on through the read, as a 6522's does.
        if (!peek) ClearInterruptFlags(via, kIrqT2);
        return uint8_t(t2.counter);
    case kT2CounterHigh: return uint8_t(t2.counter >> 8);
    case kSr:
        if (!peek) ClearInterruptFlags(via, kIrqSr);
        return v.sr;
    case kAcr: return v.acr;
    case kPcr: return v.pcr;
    case kIfr: {
        // Kept as Ombrel's drive has it: bit 7 reads 0 and the read clears every flag (a
        // 6522 shows the IRQ state in bit 7 and clears nothing on a read).
        const uint8_t value = uint8_t(v.ifr & kIrqFlags);
        if (!peek) ClearInterruptFlags(via, kIrqFlags);
        return value;
    }
    case kIer: return uint8_t(v.ier & kIrqFlags);
    default: return 0;
    }
}

void CMOS6522::WriteRegister(uint32_t via, uint32_t reg, uint8_t value) {
    via &= 1;
    if (TouchesTimers(reg)) {
        FlushTimers();
        WriteTimerRegister(via, reg, value);
        UpdateQuiet();
        return;
    }
    tVia& v = via_[via];
    switch (reg) {
    case kOrb:
        PortAccessFlags(via, true);
        v.orb = value;
        PortBChanged(via);
        if (Cb2Mode(via) == kModeHandshake) cb2Out_[via].Fire(0);
        if (Cb2Mode(via) == kModePulse) cb2Out_[via].Fire(1);
        break;
    case kOra:
    case kOraNoHandshake: {
        PortAccessFlags(via, false);
        v.ora = value;
        const uint8_t mode = Ca2Mode(via);
        if (reg == kOra && mode == kModeHandshake) ca2Out_[via].Fire(0);
        if (mode == kModePulse) ca2Out_[via].Fire(1);
        break;
    }
    case kDdrb:
        v.ddrb = value;
        PortBChanged(via);
        break;
    case kDdra: v.ddra = value; break;
    case kSr:
        ClearInterruptFlags(via, kIrqSr);
        v.sr = value;
        break;
    case kPcr: {
        v.pcr = value;
        for (bool b : {false, true}) {
            const uint8_t mode = b ? Cb2Mode(via) : Ca2Mode(via);
            TCallbackList& out = b ? cb2Out_[via] : ca2Out_[via];
            if (mode == kModePulse || mode == kModeLow) out.Fire(0);
            if (mode == kModeHigh) out.Fire(1);
        }
        break;
    }
    case kIfr: ClearInterruptFlags(via, value); break;
    case kIer:
        if (value & kIrqAny)
            v.ier |= value & kIrqFlags;
        else
            v.ier &= uint8_t(~(value & kIrqFlags));
        UpdateIrq(via, 0);
        break;
    default: break;
    }
}

void CMOS6522::WriteTimerRegister(uint32_t via, uint32_t reg, uint8_t value) {
    tVia& v = via_[via];
    tTimer& t1 = timers_[via * 2];
    tTimer& t2 = timers_[via * 2 + 1];
    switch (reg) {
    case kT1CounterLow:
    case kT1LatchLow: t1.latch = uint16_t((t1.latch & 0xFF00) | value); break;
    case kT1CounterHigh:
        ClearInterruptFlags(via, kIrqT1);
        t1.latch = uint16_t((t1.latch & 0x00FF) | (value << 8));
        StartTimer(via * 2, value);
        break;
    case kT1LatchHigh:
        // Only the latch: the counter goes on, one-shot or not.
        ClearInterruptFlags(via, kIrqT1);
        t1.latch = uint16_t((t1.latch & 0x00FF) | (value << 8));
        break;
    case kT2CounterLow: t2.latch = uint16_t((t2.latch & 0xFF00) | value); break;
    case kT2CounterHigh:
        ClearInterruptFlags(via, kIrqT2);
        t2.latch = uint16_t((t2.latch & 0x00FF) | (value << 8));
        StartTimer(via * 2 + 1, value);
        break;
    case kAcr: {
        // A T1 switched from free-running to one-shot goes on counting.
        v.acr = value;
        RefreshInputs(via);
        t1.mode = value;
        if ((t2.mode ^ value) & kAcrT2Pulses) t2.modeDelay = 1;
        t2.mode = value;
        if (!(value & kAcrT1Pb7)) t1.pb7 = 0x80;
        // PB7 may have changed hands between ORB and T1.
        PortBChanged(via);
        break;
    }
    default: break;
    }
}

} // namespace CPU
