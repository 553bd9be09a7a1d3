// TAP images and the tape's snapshot block come from untrusted files. Any bytes load as
// an image that plays to its end, records over, saves and reloads the same pulses; a
// block that loads saves the same bytes again, and one that is refused changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/state/stream.h"
#include "media/tape/tape_file.h"

namespace {

std::vector<int32_t> Pulses(CPU::CTapeFile& tape) {
    std::vector<int32_t> pulses;
    tape.Rewind();
    for (int32_t p; (p = tape.ReadPulse()) != -1;) {
        if (p < 0 || uint32_t(p) > CPU::CTapeFile::kMaxPulse) std::abort();
        pulses.push_back(p);
    }
    return pulses;
}

void FuzzImage(const TBuffer& bytes) {
    CPU::CTapeFile tape;
    CPU::CSMem in(bytes, u"fuzz.tap");
    if (!tape.Load(&in, nullptr)) return;
    const std::vector<int32_t> before = Pulses(tape);
    // Playing to the end through the port: the end always comes.
    tape.Rewind();
    tape.Play();
    for (size_t i = 0; i <= before.size() + 1 && tape.Countdown() != CPU::CTapeFile::kEndOfTape; ++i)
        tape.Clock(CPU::CTapeFile::kMaxPulse + 1, 0, nullptr);
    if (tape.Countdown() != CPU::CTapeFile::kEndOfTape) std::abort();
    tape.Stop();
    CPU::CSMem out;
    if (tape.Save(&out)) {
        // A saved image is version 1 and reads back pulse for pulse.
        CPU::CTapeFile back;
        CPU::CSMem again(out.ReadAll(), u"again.tap");
        if (!back.Load(&again, nullptr) || back.Image()[CPU::CTapeFile::kVersionOffset] != 1 ||
            Pulses(back) != before)
            std::abort();
    }
    // Recording over the middle keeps a readable image.
    tape.Seek(0, false);
    tape.ReadPulse();
    tape.WritePulse(3000);
    tape.WritePulse(384);
    Pulses(tape);
}

void FuzzState(const TBuffer& bytes) {
    CPU::CTapeFile tape;
    CPU::CSMem keep;
    keep.SetVersion(6);
    tape.SaveState(&keep);
    CPU::CSMem in(bytes);
    in.SetVersion(6);
    tape.LoadState(&in);
    CPU::CSMem now;
    now.SetVersion(6);
    tape.SaveState(&now);
    if (in.Failed()) {
        if (!now.ReadAll().Equals(keep.ReadAll())) std::abort();
        return;
    }
    CPU::CTapeFile second;
    CPU::CSMem reread(now.ReadAll());
    reread.SetVersion(6);
    second.LoadState(&reread);
    CPU::CSMem third;
    third.SetVersion(6);
    second.SaveState(&third);
    if (reread.Failed() || !third.ReadAll().Equals(now.ReadAll())) std::abort();
    for (int i = 0; i < 64; ++i)
        second.Clock(997, uint8_t(i & 0x08), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const TBuffer bytes(data + 1, uint32_t(size - 1));
    if (data[0] & 1)
        FuzzState(bytes);
    else
        FuzzImage(bytes);
    return 0;
}
