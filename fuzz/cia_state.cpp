// The CIA pair's snapshot block from arbitrary bytes: a block that is refused leaves the
// pair exactly as it was (the same saved bytes, the same devices), and a block that loads
// leaves a pair that saves the same bytes again, loads them again and runs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/cia/cia.h"
#include "machine/cia/serial_bridge.h"
#include "machine/interfaces/tape.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace {

// A tape with a small block of its own: a marker word and a counter byte.
class TFuzzTape : public CPU::ITape {
public:
    int32_t Clock(uint32_t cycles, uint8_t, uint8_t*) override {
        counter_ = uint8_t(counter_ + cycles);
        return counter_ == 0 ? 0 : -1;
    }
    void SaveState(CPU::ISStream* s) override {
        s->WriteU32(kMarker);
        s->WriteU8(counter_);
    }
    void LoadState(CPU::ISStream* s) override {
        uint32_t marker = 0;
        s->ReadU32(&marker);
        s->ReadU8(&counter_);
        if (marker != kMarker) s->MarkFailed();
    }

private:
    static constexpr uint32_t kMarker = 0x54415045;
    uint8_t counter_ = 0;
};

CPU::ITape* MakeTape() {
    return new TFuzzTape;
}

TBuffer Save(CPU::CCia& cia, uint32_t version, bool net, uint32_t options) {
    CPU::CSMem out;
    out.SetVersion(version);
    out.SetMode(net, options);
    cia.SaveState(&out);
    return out.ReadAll();
}

void Write(CPU::CMemory& memory, uint16_t address, uint8_t value) {
    CPU::tAddress a{address};
    memory.WriteIo(&a, value);
}

// Timers running in several modes, interrupts enabled, a serial device and a tape as the
// setup byte asks, so that a refused load has something to keep.
void Prepare(CPU::CMemory& memory, CPU::CCia& cia, uint8_t setup) {
    for (uint16_t base : {uint16_t(0xDC00), uint16_t(0xDD00)}) {
        Write(memory, base + 0x0D, 0x9F);
        Write(memory, base + 0x04, uint8_t(0x21 + setup));
        Write(memory, base + 0x05, 0x01);
        Write(memory, base + 0x06, 0x07);
        Write(memory, base + 0x07, 0x00);
        Write(memory, base + 0x0F, base == 0xDC00 ? 0x47 : 0x19);
        Write(memory, base + 0x0E, 0x57);
        Write(memory, base + 0x0C, setup);
    }
    switch ((setup >> 5) & 3) {
    case 1: cia.SetSerialDevice(CPU::CreateSerialDevice(CPU::ISerial::kTypePrinter, 8)); break;
    case 2:
        cia.SetSerialDevice(CPU::CreateSerialDevice(CPU::ISerial::kTypeBridge, 8));
        if (CPU::CSerialBridge* bridge = cia.SerialDevice()->Bridge())
            bridge->Attach(CPU::ISerial::kTypePrinter, 4, false);
        break;
    case 3: cia.SetSerialDevice(CPU::CreateSerialDevice(CPU::ISerial::kTypePlugin, 8)); break;
    default: break;
    }
    if (setup & 0x80) cia.SetTape(new TFuzzTape);
    for (uint32_t i = 0; i < 300; ++i)
        cia.Clock(2 + i % 5);
}

void Exercise(CPU::CMemory& memory, CPU::CCia& cia) {
    for (uint32_t i = 0; i < 1000; ++i) {
        cia.Clock(1 + i % 7);
        if (i % 97 == 0) {
            CPU::tAddress a{uint16_t(0xDC00 + (i % 0x20) + ((i & 0x100) ? 0x100 : 0))};
            memory.ReadIo(&a);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1u << 20) return 0;
    CPU::SetTapeDeviceMaker(&MakeTape);
    CPU::CMemory memory;
    memory.AllocateRam();
    memory.PowerOn();
    CPU::CCia cia(&memory);

    // First byte: bits 0-2 the stream version, bit 3 the netplay mode flag, bit 4 stream
    // option 1; bits 5-7 the devices attached before the load (see Prepare).
    const uint8_t setup = data[0];
    const uint32_t version = setup & 7;
    const bool net = (setup & 8) != 0;
    const uint32_t options = (setup & 0x10) ? 1 : 0;
    Prepare(memory, cia, setup);
    const TBuffer before = Save(cia, 6, false, 0);
    const CPU::ISerial* device = cia.SerialDevice();
    const CPU::ITape* tape = cia.Tape();

    CPU::CSMem stream(TBuffer(data + 1, uint32_t(size - 1)));
    stream.SetVersion(version);
    stream.SetMode(net, options);
    if (!cia.LoadState(&stream)) {
        if (!before.Equals(Save(cia, 6, false, 0))) std::abort();
        if (cia.SerialDevice() != device || cia.Tape() != tape) std::abort();
        Exercise(memory, cia);
        return 0;
    }
    // What loaded saves the same block again (in the stream's own form) and loads again.
    const TBuffer loaded = Save(cia, 6, net, options);
    CPU::CSMem again(loaded);
    again.SetVersion(6);
    again.SetMode(net, options);
    if (!cia.LoadState(&again)) std::abort();
    if (!loaded.Equals(Save(cia, 6, net, options))) std::abort();
    Exercise(memory, cia);
    return 0;
}
