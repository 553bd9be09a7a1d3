// PSID tunes from arbitrary bytes: the header read only inside the file, the driver placed
// and written into a scratch RAM image, the data copied no further than the image's top.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/psid/psid_file.h"
#include "media/psid/tune_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CPU::PsidFile::kMaxFileBytes) return 0;
    CPU::PsidFile tune;
    // An exact copy on the heap: a read past the file's end is caught.
    tune.LoadBuffer(size ? data : nullptr, uint32_t(size));
    const bool valid = tune.IsValid();
    if ((tune.Refusal() == nullptr) != (valid && !tune.IsBasicTune())) std::abort();
    (void)tune.Name(), (void)tune.Author(), (void)tune.Released();
    if (tune.SidCount() < 1 || tune.SidCount() > 3) std::abort();
    for (int32_t song : {-1, 0, 1, 2, 33, 65535}) {
        const int32_t resolved = tune.ResolveSong(song);
        if (resolved < 1 || (resolved > 1 && uint32_t(resolved) > tune.SongCount())) std::abort();
        (void)tune.Uses60Hz(song);
    }
    // One byte of room past the image catches a write that runs over its end.
    static std::vector<uint8_t> ram(0x10001);
    ram[0x10000] = 0xA5;
    const uint16_t driver = CPU::ChooseDriverAddress(tune);
    if (driver != 0x0200 && (driver < 0x0800 || driver > 0xCF00 || (driver & 0xFF) != 0))
        std::abort();
    if (driver > 0x9F00 && driver < 0xC000) std::abort();
    const uint32_t written = CPU::WriteTuneDriver(ram.data(), driver, tune, CPU::kTuneTimer50Hz);
    if (written > CPU::PsidFile::kDriverRoom) std::abort();
    // A driver that is not the fallback never touches the tune's data.
    const uint32_t load = tune.LoadAddress(), end = load + tune.DataLength();
    if (driver != 0xCF00 && driver + CPU::PsidFile::kDriverRoom > load && driver < end)
        std::abort();
    const uint32_t copied = tune.CopyToMemory(ram.data());
    if (copied > tune.DataLength() || load + copied > 0x10000) std::abort();
    if (ram[0x10000] != 0xA5) std::abort();
    return 0;
}
