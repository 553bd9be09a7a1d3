// The mounted disk's snapshot block from arbitrary bytes, with and without the netplay
// mode: a block that is refused leaves the disk as it was, and one that loads saves and
// loads again to the same disk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/state/stream.h"
#include "media/disk/disk64.h"

namespace {

const CPU::Disk64& Original() {
    static CPU::Disk64 disk = [] {
        CPU::Disk64 d;
        CPU::Disk64Dos image;
        image.NewFormatted("FUZZ");
        d.SetImage(image, -1);
        return d;
    }();
    return disk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool mode = data[0] & 1;
    CPU::CSMem in(TBuffer(data + 1, uint32_t(size - 1)));
    in.SetMode(mode, 0);
    CPU::Disk64 disk = Original();
    if (!disk.LoadState(in)) {
        if (!disk.Image().Equals(Original().Image()) ||
            !disk.SectorImage().Bytes().Equals(Original().SectorImage().Bytes()))
            std::abort();
        return 0;
    }
    CPU::CSMem out;
    out.SetMode(mode, 0);
    if (!disk.SaveState(out)) return 0;
    CPU::CSMem again(out.ReadAll());
    again.SetMode(mode, 0);
    CPU::Disk64 second;
    if (!second.LoadState(again)) std::abort();
    if (!second.Image().Equals(disk.Image())) std::abort();
    return 0;
}
