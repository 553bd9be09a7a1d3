// A snapshot from arbitrary bytes into a running machine: a file that is refused leaves
// the machine exactly as it was (the same snapshot bytes before and after), and a file
// that loads leaves a machine that saves, loads and runs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "machine/board/board.h"
#include "machine/state/stream.h"

namespace {

TBuffer Snapshot(CPU::CBoard& board) {
    CPU::CSMem out;
    out.SetMode(true, 0); // no picture: the fuzzer needs no PNG encoder in every run
    board.SaveState(&out);
    return out.ReadAll();
}

CPU::CBoard& Machine() {
    // One machine for the process: building one per input would cost more than the load.
    static std::unique_ptr<CPU::CBoard> board = [] {
        auto b = std::make_unique<CPU::CBoard>(nullptr, nullptr, false);
        b->Reset(true, nullptr);
        b->Run(20);
        return b;
    }();
    return *board;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4u << 20) return 0;
    CPU::CBoard& board = Machine();
    const TBuffer before = Snapshot(board);
    CPU::CSMem stream(TBuffer(data, uint32_t(size)));
    if (!board.LoadState(&stream)) {
        if (!before.Equals(Snapshot(board))) std::abort();
        return 0;
    }
    // What loaded must save and load again, and run.
    CPU::CSMem again(Snapshot(board));
    again.SetMode(true, 0);
    if (!board.LoadState(&again)) std::abort();
    board.Run(1);
    // Back to a known machine for the next input.
    CPU::CSMem restore(before);
    restore.SetMode(true, 0);
    if (!board.LoadState(&restore)) std::abort();
    return 0;
}
