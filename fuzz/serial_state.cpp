// The serial hub's snapshot block from arbitrary bytes, with the DOS-level drives and the
// placeholders as its devices: a block that is refused leaves the hub as it was, and one
// that loads saves, loads again and saves to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/cia/serial_bridge.h"
#include "machine/state/stream.h"
#include "media/serial/dos_drives.h"

namespace {

CPU::ISerial* MakeFloppy(uint32_t number) {
    return new CPU::CFloppy(uint8_t(number));
}

CPU::ISerial* MakeFloppyTape(uint32_t number) {
    return new CPU::CFloppyTape(uint8_t(number));
}

TBuffer Saved(CPU::CSerialBridge& hub) {
    CPU::CSMem out;
    hub.SaveState(&out);
    return out.ReadAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each drive brings a thread: keep the inputs to what a hub of small blocks needs.
    if (size > (1u << 20)) return 0;
    CPU::SetSerialDeviceMaker(CPU::ISerial::kTypeFloppy, &MakeFloppy);
    CPU::SetSerialDeviceMaker(CPU::ISerial::kTypeFloppyTape, &MakeFloppyTape);

    CPU::CSerialBridge hub;
    CPU::ISerial* kept = hub.Attach(CPU::ISerial::kTypeFloppyTape, 9, true);
    if (!kept) std::abort();
    CPU::CSMem in(TBuffer(data, uint32_t(size)));
    hub.LoadState(&in);
    if (in.Failed()) {
        if (hub.Count() != 1 || hub.DeviceAt(0) != kept || hub.CurrentIndex() != 0) std::abort();
        return 0;
    }
    const TBuffer first = Saved(hub);
    CPU::CSMem again(first);
    CPU::CSerialBridge second;
    second.LoadState(&again);
    if (again.Failed()) std::abort();
    if (!Saved(second).Equals(first)) std::abort();
    return 0;
}
