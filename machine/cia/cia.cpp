#include "machine/cia/cia.h"

#include <cstring>

#include "machine/cpu/processor.h"
#include "machine/interfaces/tape.h"
#include "machine/memory/memory.h"

namespace CPU {

CCia::CCia(CMemory* memory) : memory_(memory) {
    for (uint32_t c = 0; c < 2; ++c)
        chip_[c].shift.SetCallbacks(
            CiaShiftRegister::TBitCallback::Of<&CCia::OnShiftBit>(this),
            CiaShiftRegister::TByteCallback::Of<&CCia::OnShiftComplete>(this));
    for (uint32_t r = 0; r < 2; ++r)
        records_[r].Bind(r, TCallback::Of<&CCia::OnPortChange>(this));
    std::memcpy(keyMap_, kDefaultKeyMap, sizeof keyMap_);
    if (memory_) {
        // Each CIA answers its 16 registers and repeats them up to the end of its page.
        memory_->MapIoArea({0xDC00, 0x10, 0, 0, kIoReadWrite, this, &CCia::AccessCia1}, false);
        memory_->MapIoArea({0xDD00, 0x10, 0, 0, kIoReadWrite, this, &CCia::AccessCia2}, false);
        memory_->MapIoArea({0xDC10, 0xF0, 0xDC00, 0x10, kIoReadWrite, this, &CCia::AccessCia1},
                           false);
        memory_->MapIoArea({0xDD10, 0xF0, 0xDD00, 0x10, kIoReadWrite, this, &CCia::AccessCia2},
                           false);
    }
    Reset(true);
}

CCia::~CCia() {
    if (memory_) {
        memory_->UnmapIoArea({0xDC00, 0x100, 0, 0, 0, nullptr, nullptr}, false);
        memory_->UnmapIoArea({0xDD00, 0x100, 0, 0, 0, nullptr, nullptr}, false);
    }
    ReleaseSerial();
    delete tape_;
}

void CCia::ConnectInterrupts(IInterrupt* cpu) {
    SetIrqCallback(TInterruptLine::Of<&IInterrupt::SetIrq>(cpu));
    SetNmiCallback(TInterruptLine::Of<&IInterrupt::SetNmi>(cpu));
}

uint8_t* CCia::Raw(uint32_t chip) {
    // The backing store is reallocated at power-on: never keep the pointer.
    uint8_t* io = memory_ ? memory_->IoStore() : nullptr;
    return io ? io + (chip ? 0xD00 : 0xC00) : spareRaw_[chip];
}

void CCia::Reset(bool hard) {
    lag_ = 0;
    quiet_ = 0;
    matrix_.Clear();
    for (uint32_t r = 0; r < 2; ++r)
        records_[r].SetKind(CiaJoyPort::kOff);
    SetPortSwap(false);
    busLines_ = 0x1F;
    userWord_ = 0xFFFF;
    for (CiaChip& c : chip_)
        c.Reset();
    todCycles_ = 0;
    pollCycles_ = 0;
    CatchUpSerial();
    if (serial_) serial_->Reset(hard);
    if (tape_) tape_->Rewind();
}

void CCia::ApplyLag() {
    // Within the quiet stretch every timer that runs on the clock stays above 0 and
    // neither accumulator reaches its period, so the sum of the steps counts as one.
    chip_[0].SkipQuiet(lag_);
    chip_[1].SkipQuiet(lag_);
    todCycles_ += lag_;
    pollCycles_ += lag_;
    lag_ = 0;
}

void CCia::ClockSerialRefresh(uint32_t cycles) {
    EvaluatePortA(chip_[1].pra);
    serial_->Clock(cycles);
}

intptr_t CCia::RefreshLines(intptr_t) {
    EvaluatePortA(chip_[1].pra);
    return 0;
}

void CCia::ClockLateSteps() {
    // Emptied first: whatever the device's clock calls back into sees nothing kept.
    const uint32_t count = lateCount_;
    lateCount_ = 0;
    serial_->ClockSteps(lateSteps_, count, TCallback::Of<&CCia::RefreshLines>(this));
}

uint32_t CCia::QuietCycles() const {
    // The user port and the tape take part in every step of the chips; the bus device is
    // clocked beside the quiet stretch.
    if (userPort_ || tape_) return 0;
    uint32_t quiet = kTodPeriod - todCycles_;
    if (kPollPeriod - pollCycles_ < quiet) quiet = kPollPeriod - pollCycles_;
    for (const CiaChip& c : chip_) {
        const uint32_t q = c.QuietCycles();
        if (q < quiet) quiet = q;
    }
    return quiet;
}

void CCia::ClockFull(uint32_t cycles) {
    CatchUp();
    chip_[0].irq.BeginStep();
    chip_[1].irq.BeginStep();
    chip_[0].StepTimers(cycles);
    chip_[1].StepTimers(cycles);

    todCycles_ += cycles;
    if (todCycles_ >= kTodPeriod) [[unlikely]] {
        chip_[0].tod.AddCycles(todCycles_);
        chip_[1].tod.AddCycles(todCycles_);
        todCycles_ = 0;
        if (!sink_) PollPorts(true);
    }
    pollCycles_ += cycles;
    if (pollCycles_ >= kPollPeriod) [[unlikely]] {
        pollCycles_ = 0;
        for (CiaChip& c : chip_)
            if (c.tod.AlarmReached()) c.irq.Raise(CiaInterrupt::kAlarm, 0);
        PollPorts(false);
    }

    if (serial_) ClockSerial(cycles);
    if (userPort_) EvaluatePortB(chip_[1].prb, cycles, false);
    if (tape_) {
        const int32_t pulse = tape_->Clock(cycles, memory_ ? memory_->PortValue() : 0xFF,
                                           memory_ ? memory_->ExternalInput() : &spareRaw_[0][0]);
        if (pulse != -1) chip_[0].irq.Raise(CiaInterrupt::kFlag, pulse);
    }

    chip_[0].irq.EndStep();
    chip_[1].irq.EndStep();
    quiet_ = QuietCycles();
}

bool CCia::AccessCia1(void* cia, uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags) {
    return static_cast<CCia*>(cia)->Access(0, address, value, mode, flags);
}

bool CCia::AccessCia2(void* cia, uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags) {
    auto* self = static_cast<CCia*>(cia);
    // The program's access may see the bus: the device catches up first. An inspection
    // reads the stored registers only.
    if (!(flags & kAccessInspect)) self->CatchUpSerial();
    return self->Access(1, address, value, mode, flags);
}

bool CCia::Access(uint32_t c, uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags) {
    const uint32_t reg = address & 0x0F;
    // Port A of either chip and port B of CIA 1 neither see nor move the counters (the
    // video chip reads $DD00 on every line, the keyboard scan goes through $DC00/$DC01):
    // they leave a quiet stretch running. CIA 2's port B moves the CNT lines.
    if (reg > kCiaPrb || (c == 1 && reg == kCiaPrb)) CatchUp();
    const bool inspect = (flags & kAccessInspect) != 0;
    CiaChip& chip = chip_[c];
    uint8_t* raw = Raw(c);
    if (mode & kIoRead) {
        switch (reg) {
        case kCiaPra:
            if (c == 0)
                *value = ReadCia1PortA();
            else
                *value = inspect ? chip.pra : EvaluatePortA(chip.pra);
            return false;
        case kCiaPrb:
            if (c == 0)
                *value = ReadCia1PortB();
            else
                *value = inspect ? chip.prb : EvaluatePortB(chip.prb, 0, true);
            return false;
        default: *value = chip.ReadRegister(reg, raw, inspect); return false;
        }
    }
    const uint8_t v = *value;
    switch (reg) {
    case kCiaPra:
        if (c == 0)
            chip.pra = v;
        else
            chip.pra = EvaluatePortA(v);
        return false;
    case kCiaPrb:
        if (c == 0) {
            chip.prb = v;
            UpdateLightPen();
        } else {
            chip.prb = EvaluatePortB(v, 0, true);
        }
        return false;
    case kCiaDdrb:
        raw[reg] = v;
        if (c == 0) UpdateLightPen();
        return false;
    default: chip.WriteRegister(reg, v, raw); return false;
    }
}

} // namespace CPU
