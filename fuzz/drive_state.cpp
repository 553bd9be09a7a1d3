// The true drive's snapshot block from arbitrary bytes: whatever it holds, loading it
// reads nothing outside the stream; a block that loads saves, loads into a fresh drive
// and saves again to the same bytes. (A refused block leaves the stream failed; the
// machine's loader puts the whole machine back then.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/state/stream.h"
#include "media/drive/drive_board.h"

namespace {

TBuffer Saved(CPU::C1541Board& drive) {
    CPU::CSMem out;
    out.SetVersion(6);
    drive.SaveState(&out);
    out.Flush();
    return out.ReadAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 21)) return 0;
    CPU::C1541Board drive(8);
    CPU::CSMem in(TBuffer(data, uint32_t(size)));
    in.SetVersion(6);
    drive.LoadState(&in);
    if (in.Failed()) return 0;
    // What loaded runs (a few steps of whatever the block holds) and saves consistently.
    drive.Clock(64);
    const TBuffer first = Saved(drive);
    CPU::C1541Board second(8);
    CPU::CSMem again(first);
    again.SetVersion(6);
    second.LoadState(&again);
    if (again.Failed()) std::abort();
    if (!Saved(second).Equals(first)) std::abort();
    return 0;
}
