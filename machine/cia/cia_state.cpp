// The CIA pair's snapshot block. Everything is read into a staging copy and checked
// first: a block that does not fit leaves the pair (and its devices) as they were.

#include "machine/cia/cia.h"
#include "machine/interfaces/tape.h"
#include "machine/state/state_io.h"

namespace CPU {

namespace {

// Block versions: the pair's block is 2 in files and 1 in netplay streams, which carry
// neither the control-port kinds (unless option 1) nor the tape.
constexpr uint16_t kPairVersion = 2;
constexpr uint16_t kNetPairVersion = 1;
constexpr uint16_t kTimerVersion = 2;

struct tTimerFields {
    uint16_t latch = 0xFFFF, counter = 0xFFFF;
    uint8_t running = 0, control = 0, pulse = 0, pipeline = 0;
};

tTimerFields TimerFieldsOf(const CiaTimer& t) {
    return {t.Latch(),   t.Counter(), uint8_t(t.Running() ? 1 : 0),
            t.Control(), t.Pulse(),   t.Pipeline()};
}

// One timer's block.
template <class TIo> void TimerFields(TIo& io, tTimerFields& f) {
    io.U16(f.latch);
    io.U16(f.counter);
    io.U8(f.running);
    io.U8(f.control);
    io.U8(f.pulse);
    if (io.BlockHas(2)) io.U8(f.pipeline);
    // The pipeline uses bits 0-4 and 7; running and pulse are flags.
    io.Check(f.running <= 1 && f.pulse <= 1 && (f.pipeline & 0x60) == 0);
}

bool ValidShiftWord(uint16_t data, uint16_t queued) {
    return (data >> 8) <= 9 && (queued == 0 || (queued >> 8) == 8);
}

// Everything of the pair's block up to the serial device, in stream order; the time-of-day
// clocks come first as blocks of their own (CiaTod).
struct tPairFields {
    tTimerFields timers[4]; // CIA 1 A, B, CIA 2 A, B
    uint8_t kinds[2] = {};  // control-port records
    uint8_t data[2] = {}, mask[2] = {}, pra[2] = {}, prb[2] = {};
    uint16_t srData[2] = {CiaShiftRegister::kIdle, CiaShiftRegister::kIdle};
    uint16_t srQueued[2] = {0, 0};
    uint8_t srLines[2] = {0x0F, 0x0F};
    uint32_t portB = 0, portA = 1;
    uint32_t pollCycles = 0;
    uint32_t deviceType = 0;
};

template <class TIo> void PairFields(TIo& io, tPairFields& f, bool net) {
    for (tTimerFields& t : f.timers)
        io.Block(kTimerVersion, [&](auto& timer) { TimerFields(timer, t); });
    if (!net) {
        io.U8(f.kinds[0]);
        io.U8(f.kinds[1]);
    }
    for (uint8_t& v : f.data)
        io.U8(v);
    for (uint8_t& v : f.mask)
        io.U8(v);
    for (uint8_t& v : f.pra)
        io.U8(v);
    for (uint8_t& v : f.prb)
        io.U8(v);
    if (io.BlockHas(1)) {
        for (int i = 0; i < 2; ++i) {
            io.U16(f.srData[i]);
            io.U16(f.srQueued[i]);
            io.U8(f.srLines[i]);
        }
    }
    if (!net || io.Stream().HasOption(1)) {
        io.U32(f.portB);
        io.U32(f.portA);
    }
    if (io.StreamHas(2)) io.U32(f.pollCycles);
    io.U32(f.deviceType);

    io.Check(f.kinds[0] <= CiaJoyPort::kMaxKind && f.kinds[1] <= CiaJoyPort::kMaxKind &&
             f.portB <= 1 && f.portA == 1 - f.portB && f.pollCycles < CCia::kPollPeriod &&
             f.deviceType <= ISerial::kTypePlugin);
    for (int i = 0; i < 2; ++i)
        io.Check(f.mask[i] <= CiaInterrupt::kSourceMask &&
                 ValidShiftWord(f.srData[i], f.srQueued[i]) && f.srLines[i] <= 0x0F);
}

} // namespace

void CCia::SaveState(ISStream* stream) {
    CatchUpSerial();
    CatchUp();
    const bool net = stream->HasMode();
    TStateWriter io(*stream, net ? kNetPairVersion : kPairVersion);
    for (CiaChip& c : chip_)
        c.tod.SaveState(stream);
    tPairFields f;
    for (int i = 0; i < 2; ++i) {
        const CiaChip& c = chip_[i];
        f.timers[2 * i] = TimerFieldsOf(c.timerA);
        f.timers[2 * i + 1] = TimerFieldsOf(c.timerB);
        f.kinds[i] = uint8_t(records_[i].Kind());
        f.data[i] = c.irq.Data();
        f.mask[i] = c.irq.Mask();
        f.pra[i] = c.pra;
        f.prb[i] = c.prb;
        f.srData[i] = c.shift.DataWord();
        f.srQueued[i] = c.shift.QueuedWord();
        f.srLines[i] = c.shift.Lines();
    }
    f.portB = portB_;
    f.portA = portA_;
    f.pollCycles = pollCycles_;
    f.deviceType = serial_ ? serial_->GetType() : 0;
    PairFields(io, f, net);
    if (serial_) serial_->SaveState(stream);
    if (io.BlockHas(2)) {
        stream->WriteU32(tape_ ? 1 : 0);
        if (tape_) tape_->SaveState(stream);
    }
}

bool CCia::LoadState(ISStream* stream) {
    CatchUp();
    CatchUpSerial();
    const bool net = stream->HasMode();
    TStateReader io(*stream);

    CiaTod tods[2] = {chip_[0].tod, chip_[1].tod};
    for (CiaTod& t : tods)
        if (!t.LoadState(stream)) return false;
    // Fields a netplay stream leaves out keep their present values.
    tPairFields f;
    f.kinds[0] = uint8_t(records_[0].Kind());
    f.kinds[1] = uint8_t(records_[1].Kind());
    f.portB = portB_;
    f.portA = portA_;
    PairFields(io, f, net);
    if (!io.Ok()) {
        stream->MarkFailed();
        return false;
    }

    ISerial* device = nullptr;
    if (f.deviceType != 0) {
        device = CreateSerialDevice(f.deviceType, 8);
        if (!device) {
            stream->MarkFailed();
            return false;
        }
        device->LoadState(stream);
    }
    uint32_t tapeFlag = 0;
    if (io.BlockHas(2) && !stream->Failed()) stream->ReadU32(&tapeFlag);
    ITape* tape = nullptr;
    if (!stream->Failed() && tapeFlag == 1) {
        tape = CreateTapeDevice();
        if (tape) tape->LoadState(stream);
    }
    if (stream->Failed() || tapeFlag > 1 || (tapeFlag == 1 && !tape)) {
        if (device) device->Release();
        delete tape;
        stream->MarkFailed();
        return false;
    }

    // Everything fits: take it.
    for (int i = 0; i < 2; ++i) {
        CiaChip& c = chip_[i];
        c.tod = tods[i];
        const tTimerFields& a = f.timers[2 * i];
        const tTimerFields& b = f.timers[2 * i + 1];
        c.timerA.SetState(a.latch, a.counter, a.running, a.control, a.pulse, a.pipeline);
        c.timerB.SetState(b.latch, b.counter, b.running, b.control, b.pulse, b.pipeline);
        c.irq.SetState(f.data[i], f.mask[i]);
        c.pra = f.pra[i];
        c.prb = f.prb[i];
        c.shift.SetState(f.srData[i], f.srQueued[i], f.srLines[i]);
    }
    todCycles_ = 0;
    pollCycles_ = f.pollCycles;
    matrix_.Clear();
    busLines_ = 0x1F;
    userWord_ = 0xFFFF;
    SetPortSwap(f.portB == 1);
    if (!net) {
        SetPortSource(0, f.kinds[0]);
        SetPortSource(1, f.kinds[1]);
    }
    ReleaseSerial();
    serial_ = device;
    UpdateSerialLate();
    if (io.BlockHas(2)) SetTape(tape);
    return true;
}

} // namespace CPU
