// A memory section of a snapshot from arbitrary bytes: every size, flag and bank is
// checked before anything is copied, so a refused section leaves the machine as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/memory/memory.h"
#include "machine/state/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4u << 20) return 0;
    CPU::CMemory memory;
    memory.AllocateRam();
    memory.PowerOn();
    std::vector<uint8_t> before(memory.Ram(), memory.Ram() + CPU::CMemory::kRamSize);

    // The first byte picks the stream version and the memory-only option.
    CPU::CSMem stream(TBuffer(data + 1, uint32_t(size - 1)));
    stream.SetVersion(data[0] & 7);
    stream.SetMode(false, (data[0] & 8) ? 2 : 0);
    if (!memory.LoadState(&stream)) {
        if (std::memcmp(before.data(), memory.Ram(), before.size()) != 0) std::abort();
        return 0;
    }
    // A section that loaded saves and loads again.
    CPU::CSMem out;
    out.SetVersion(6);
    memory.SaveState(&out);
    CPU::CSMem again(out.ReadAll());
    again.SetVersion(6);
    if (!memory.LoadState(&again)) std::abort();
    for (uint32_t a = 0; a < 0x10000; a += 0x80)
        memory.ReadByte(uint16_t(a));
    return 0;
}
