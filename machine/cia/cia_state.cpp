// The CIA pair's snapshot block. Everything is read into a staging copy and checked
// first: a block that does not fit leaves the pair (and its devices) as they were.

#include "machine/cia/cia.h"
#include "machine/interfaces/tape.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

struct tTimerFields {
    uint16_t latch = 0xFFFF, counter = 0xFFFF;
    uint8_t running = 0, control = 0, pulse = 0, pipeline = 0;
};

void SaveTimer(ISStream* s, const CiaTimer& t) {
    TBlockWriter block(*s, 2);
    s->WriteU16(t.Latch());
    s->WriteU16(t.Counter());
    s->WriteU8(uint8_t(t.Running() ? 1 : 0));
    s->WriteU8(t.Control());
    s->WriteU8(t.Pulse());
    s->WriteU8(t.Pipeline());
}

bool LoadTimer(ISStream* s, tTimerFields* f) {
    TBlockReader block(*s);
    s->ReadU16(&f->latch);
    s->ReadU16(&f->counter);
    s->ReadU8(&f->running);
    s->ReadU8(&f->control);
    s->ReadU8(&f->pulse);
    if (block.Version() >= 2) s->ReadU8(&f->pipeline);
    // The pipeline uses bits 0-4 and 7; running and pulse are flags.
    return !s->Failed() && f->running <= 1 && f->pulse <= 1 && (f->pipeline & 0x60) == 0;
}

bool ValidShiftWord(uint16_t data, uint16_t queued) {
    return (data >> 8) <= 9 && (queued == 0 || (queued >> 8) == 8);
}

} // namespace

void CCia::SaveState(ISStream* stream) {
    CatchUp();
    const bool net = stream->HasMode();
    TBlockWriter block(*stream, net ? 1 : 2);
    for (CiaChip& c : chip_)
        c.tod.SaveState(stream);
    for (CiaChip& c : chip_) {
        SaveTimer(stream, c.timerA);
        SaveTimer(stream, c.timerB);
    }
    if (!net) {
        stream->WriteU8(uint8_t(records_[0].Kind()));
        stream->WriteU8(uint8_t(records_[1].Kind()));
    }
    for (CiaChip& c : chip_)
        stream->WriteU8(c.irq.Data());
    for (CiaChip& c : chip_)
        stream->WriteU8(c.irq.Mask());
    for (CiaChip& c : chip_)
        stream->WriteU8(c.pra);
    for (CiaChip& c : chip_)
        stream->WriteU8(c.prb);
    for (CiaChip& c : chip_) {
        stream->WriteU16(c.shift.DataWord());
        stream->WriteU16(c.shift.QueuedWord());
        stream->WriteU8(c.shift.Lines());
    }
    if (!net || stream->HasOption(1)) {
        stream->WriteU32(portB_);
        stream->WriteU32(portA_);
    }
    stream->WriteU32(pollCycles_);
    stream->WriteU32(serial_ ? serial_->GetType() : 0);
    if (serial_) serial_->SaveState(stream);
    if (!net) {
        stream->WriteU32(tape_ ? 1 : 0);
        if (tape_) tape_->SaveState(stream);
    }
}

bool CCia::LoadState(ISStream* stream) {
    CatchUp();
    const bool net = stream->HasMode();
    TBlockReader block(*stream);
    const uint16_t version = block.Version();

    CiaTod tods[2] = {chip_[0].tod, chip_[1].tod};
    for (CiaTod& t : tods)
        if (!t.LoadState(stream)) return false;
    tTimerFields timers[4];
    for (tTimerFields& t : timers)
        if (!LoadTimer(stream, &t)) return false;

    uint8_t kinds[2] = {uint8_t(records_[0].Kind()), uint8_t(records_[1].Kind())};
    if (!net) {
        stream->ReadU8(&kinds[0]);
        stream->ReadU8(&kinds[1]);
    }
    uint8_t data[2], mask[2], pra[2], prb[2];
    for (uint8_t& v : data)
        stream->ReadU8(&v);
    for (uint8_t& v : mask)
        stream->ReadU8(&v);
    for (uint8_t& v : pra)
        stream->ReadU8(&v);
    for (uint8_t& v : prb)
        stream->ReadU8(&v);
    uint16_t srData[2] = {CiaShiftRegister::kIdle, CiaShiftRegister::kIdle};
    uint16_t srQueued[2] = {0, 0};
    uint8_t srLines[2] = {0x0F, 0x0F};
    if (version >= 1) {
        for (int i = 0; i < 2; ++i) {
            stream->ReadU16(&srData[i]);
            stream->ReadU16(&srQueued[i]);
            stream->ReadU8(&srLines[i]);
        }
    }
    uint32_t portB = portB_, portA = portA_;
    if (!net || stream->HasOption(1)) {
        stream->ReadU32(&portB);
        stream->ReadU32(&portA);
    }
    uint32_t pollCycles = 0;
    if (stream->GetVersion() >= 2) stream->ReadU32(&pollCycles);
    uint32_t deviceType = 0;
    stream->ReadU32(&deviceType);

    bool ok = !stream->Failed() && kinds[0] <= CiaJoyPort::kMaxKind &&
              kinds[1] <= CiaJoyPort::kMaxKind && portB <= 1 && portA == 1 - portB &&
              pollCycles < kPollPeriod && deviceType <= ISerial::kTypePlugin;
    for (int i = 0; i < 2 && ok; ++i)
        ok = mask[i] <= CiaInterrupt::kSourceMask && ValidShiftWord(srData[i], srQueued[i]) &&
             srLines[i] <= 0x0F;
    if (!ok) {
        stream->MarkFailed();
        return false;
    }

    ISerial* device = nullptr;
    if (deviceType != 0) {
        device = CreateSerialDevice(deviceType, 8);
        if (!device) {
            stream->MarkFailed();
            return false;
        }
        device->LoadState(stream);
    }
    uint32_t tapeFlag = 0;
    if (version >= 2 && !stream->Failed()) stream->ReadU32(&tapeFlag);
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
        const tTimerFields& a = timers[2 * i];
        const tTimerFields& b = timers[2 * i + 1];
        c.timerA.SetState(a.latch, a.counter, a.running, a.control, a.pulse, a.pipeline);
        c.timerB.SetState(b.latch, b.counter, b.running, b.control, b.pulse, b.pipeline);
        c.irq.SetState(data[i], mask[i]);
        c.pra = pra[i];
        c.prb = prb[i];
        c.shift.SetState(srData[i], srQueued[i], srLines[i]);
    }
    serialWait_ = 0;
    todCycles_ = 0;
    pollCycles_ = pollCycles;
    matrix_.Clear();
    busLines_ = 0x1F;
    userWord_ = 0xFFFF;
    SetPortSwap(portB == 1);
    if (!net) {
        SetPortSource(0, kinds[0]);
        SetPortSource(1, kinds[1]);
    }
    ReleaseSerial();
    serial_ = device;
    if (version >= 2) SetTape(tape);
    return true;
}

} // namespace CPU
