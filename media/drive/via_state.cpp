// The VIA pair's snapshot block: u16 tag 1; the four timers (u8 PB7 output, u16 latch,
// u16 counter, u8 running, u8 mode, u8 fired, u8 PB6 level); IFR, IER, PCR, ACR, ORA, ORB,
// DDRA, DDRB, IRA, IRB, port A pins, port B pins and SR, each for VIA 1 then VIA 2; the
// bus value and the device number; u8 write protected and u8 LED.

#include "machine/state/stream.h"
#include "media/drive/via_pair.h"

namespace CPU {

namespace {

constexpr uint16_t kStateTag = 1;

// The per-VIA registers in the order the block stores them.
uint8_t CMOS6522::tVia::*const kRegisterOrder[] = {
    &CMOS6522::tVia::ifr, &CMOS6522::tVia::ier, &CMOS6522::tVia::pcr,   &CMOS6522::tVia::acr,
    &CMOS6522::tVia::ora, &CMOS6522::tVia::orb, &CMOS6522::tVia::ddra,  &CMOS6522::tVia::ddrb,
    &CMOS6522::tVia::ira, &CMOS6522::tVia::irb, &CMOS6522::tVia::pinsA, &CMOS6522::tVia::pinsB,
    &CMOS6522::tVia::sr,
};

} // namespace

void CMOS6522::SaveState(ISStream* stream) {
    FlushTimers();
    TBlockWriter block(*stream, kStateTag);
    for (const tTimer& t : timers_) {
        stream->WriteU8(t.pb7);
        stream->WriteU16(t.latch);
        stream->WriteU16(t.counter);
        // Bit 1: the load of the next cycle, bit 2: T2's mode change of the next cycle,
        // both pending at the instruction's end.
        stream->WriteU8(uint8_t((t.running ? 1 : 0) | (t.load ? 2 : 0) | (t.modeDelay ? 4 : 0)));
        stream->WriteU8(t.mode);
        stream->WriteU8(uint8_t(t.fired ? 1 : 0));
        stream->WriteU8(uint8_t(t.pb6 ? 1 : 0));
    }
    for (auto field : kRegisterOrder)
        for (const tVia& v : via_)
            stream->WriteU8(v.*field);
    stream->WriteU8(bus_);
    stream->WriteU8(device_);
    stream->WriteU8(uint8_t(writeProtected ? 1 : 0));
    stream->WriteU8(uint8_t(led ? 1 : 0));
}

bool CMOS6522::LoadState(ISStream* stream) {
    TBlockReader block(*stream);
    tTimer timers[kTimers];
    bool valid = true;
    for (uint32_t i = 0; i < kTimers; ++i) {
        tTimer& t = timers[i];
        uint8_t running = 0, fired = 0, pb6 = 0;
        stream->ReadU8(&t.pb7);
        stream->ReadU16(&t.latch);
        stream->ReadU16(&t.counter);
        stream->ReadU8(&running);
        stream->ReadU8(&t.mode);
        stream->ReadU8(&fired);
        stream->ReadU8(&pb6);
        valid = valid && running <= 7 && fired <= 1 && pb6 <= 1 && (t.pb7 & 0x7F) == 0;
        t.running = (running & 1) != 0;
        t.load = (running & 2) != 0;
        t.modeDelay = uint8_t((running >> 2) & 1);
        t.fired = fired != 0;
        t.pb6 = pb6 != 0;
        t.isT1 = timers_[i].isT1;
    }
    tVia via[2];
    for (auto field : kRegisterOrder)
        for (tVia& v : via)
            stream->ReadU8(&(v.*field));
    uint8_t bus = 0, device = 0, writeProtect = 0, light = 0;
    stream->ReadU8(&bus);
    stream->ReadU8(&device);
    stream->ReadU8(&writeProtect);
    stream->ReadU8(&light);
    valid = valid && (bus & ~kLinesIdle) == 0 && device <= 3 && writeProtect <= 1 && light <= 1;
    if (stream->Failed() || !valid) {
        stream->MarkFailed();
        return false;
    }
    for (uint32_t i = 0; i < kTimers; ++i)
        timers_[i] = timers[i];
    pending_ = 0;
    via_[0] = via[0];
    via_[1] = via[1];
    ++portBChanges_;
    bus_ = bus;
    // The device number belongs to the bus slot the drive stands in, not to the block.
    writeProtected = writeProtect != 0;
    led = light != 0;
    DropFastByte();
    ca1Level_[kVia1] = (via_[kVia1].pinsB & kBusAtnIn) != 0;
    ca1Level_[kVia2] = false;
    for (uint32_t v = 0; v < 2; ++v)
        UpdateIrq(v, 0);
    UpdateQuiet();
    UpdateBusOutputs();
    return true;
}

} // namespace CPU
