// WAV recordings are untrusted files: any bytes either are refused or convert into an
// image that plays, and the decoded pulses all have lengths a TAP image can hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/state/stream.h"
#include "media/tape/tape_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const TBuffer bytes(data, uint32_t(size));
    CPU::CTapeSound tape(false);
    CPU::CSMem in(bytes, u"fuzz.wav");
    if (!tape.Open(&in, nullptr)) return 0;
    if (tape.Position() != CPU::CTapeFile::kHeaderSize || tape.ChosenDetector() != -1) std::abort();
    for (int32_t p; (p = tape.ReadPulse()) != -1;)
        if (p < 0 || uint32_t(p) > CPU::CTapeFile::kMaxPulse) std::abort();
    return 0;
}
