#include "assembler/assembler.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Assembling a 5000-line source with labels, local labels, expressions, data lists and
// several blocks; the target is well under 50 ms per source.
static std::string MakeSource() {
    std::string s = "count = 12\nzp = $20\n";
    int label = 0;
    for (int block = 0; block < 4; ++block) {
        s += "*=$" + std::to_string(1000 + block * 3000) + "\n";
        for (int i = 0; i < 1240; ++i) {
            switch (i % 10) {
            case 0:
                s +=
                    "lab" + std::to_string(label) + " lda #<lab" + std::to_string(label + 1) + "\n";
                ++label;
                break;
            case 1: s += "@loop dex\n"; break;
            case 2: s += " sta $0400,x\n"; break;
            case 3: s += " bne @loop\n"; break;
            case 4: s += " lda (zp),y\n"; break;
            case 5: s += " .byte 1, 2, count+1, $FF\n"; break;
            case 6: s += " jsr lab" + std::to_string(label) + "\n"; break;
            case 7: s += " lda lab" + std::to_string(label) + "+2,x\n"; break;
            case 8: s += " .word lab" + std::to_string(label) + ", $1234\n"; break;
            default: s += " inx ; a comment\n"; break;
            }
        }
    }
    s += "lab" + std::to_string(label) + " rts\n";
    return s;
}

static void BM_Assemble5000Lines(benchmark::State& state) {
    const std::string text = MakeSource();
    const TString source = TString::FromUtf8(text.c_str());
    std::vector<uint8_t> out(65536);
    for (auto _ : state) {
        uint32_t size = 65536;
        uint16_t start = 0;
        Ombrel::TExpPosition at;
        TString error;
        const int32_t code =
            Ombrel::AssembleFile(source, out.data(), &size, &start, &at, &error, false);
        if (code != 0) state.SkipWithError(error.Utf8Text());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Assemble5000Lines)->Unit(benchmark::kMillisecond);
