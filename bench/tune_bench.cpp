// A PSID tune playing under its page "SID SONGS", headless (no window, the silent sound
// output): the front-end board plays the tune from a soft power-on, and the page's slices
// run the machine and draw the level bars every frame. The counter "realtime" is the
// speed-up over a real Commodore 64; the target is 100 or more on one core.

#include <benchmark/benchmark.h>

#include <vector>

#include "frontend/app/board_screen.h"
#include "media/psid/psid_file.h"
#include "platform/resources.h"

namespace {

// A version 2 tune at $1000 whose play routine writes the SID every frame:
//   $1000 jmp init / $1003 jmp play
//   $1006 init: ldx #0 / lda voice,x / sta $d400,x / inx / cpx #7 / bne / lda #$0f /
//               sta $d418 / rts    (voice 1: triangle, gated, sustain 15)
//   $1019 play: inc $d401 / rts    (its frequency sweeps)
//   $101D voice: d6 1c 00 08 11 00 f0
std::vector<uint8_t> TuneBytes() {
    std::vector<uint8_t> bytes(0x7C, 0);
    const uint8_t head[] = {'P',  'S',  'I',  'D',  0x00, 0x02, 0x00, 0x7C, 0x10,
                            0x00, 0x10, 0x00, 0x10, 0x03, 0x00, 0x01, 0x00, 0x01};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    const char name[] = "Bench Tune";
    std::copy(std::begin(name), std::end(name) - 1, bytes.begin() + CPU::PsidFile::kNameOffset);
    const uint8_t code[] = {0x4C, 0x06, 0x10, 0x4C, 0x19, 0x10, 0xA2, 0x00, 0xBD, 0x1D, 0x10, 0x9D,
                            0x00, 0xD4, 0xE8, 0xE0, 0x07, 0xD0, 0xF5, 0xA9, 0x0F, 0x8D, 0x18, 0xD4,
                            0x60, 0xEE, 0x01, 0xD4, 0x60, 0xD6, 0x1C, 0x00, 0x08, 0x11, 0x00, 0xF0};
    bytes.insert(bytes.end(), std::begin(code), std::end(code));
    return bytes;
}

void BM_TunePlaysUnderItsPage(benchmark::State& state) {
    if (!platform::HasBuiltinRom(platform::kRomKernal) ||
        !platform::HasBuiltinRom(platform::kRomBasic) ||
        !platform::HasBuiltinRom(platform::kRomCharacters)) {
        state.SkipWithError("ROM images not built in (configure with OMBREL_ROM_DIR)");
        return;
    }
    CPU::CBoardScreen board(nullptr, nullptr, false);
    board.PowerOn(true, nullptr);
    const std::vector<uint8_t> bytes = TuneBytes();
    CPU::PsidFile tune;
    tune.LoadBuffer(bytes.data(), uint32_t(bytes.size()));
    board.PlaySidFile(tune, CPU::PsidFile::kStartSong, true);
    CPU::IBoard* page = board.ActiveBoard();
    if (page != board.GetSubBoard(CPU::IBoard::kKindTune)) {
        state.SkipWithError("the tune's page did not open");
        return;
    }
    uint64_t cycles = 0;
    for (auto _ : state) {
        page->Run(20);
        cycles += board.Processor().SliceCycles();
    }
    state.counters["realtime"] =
        benchmark::Counter(double(cycles) / CPU::CBoard::kFrequency, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TunePlaysUnderItsPage)->Unit(benchmark::kMillisecond);

} // namespace
