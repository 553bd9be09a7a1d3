#pragma once

// The whole machine on the built-in ROM images, headless (no window, the silent sound
// output), booted to the READY prompt: the start of the benchmarks that need a board.

#include <benchmark/benchmark.h>

#include <memory>

#include "machine/board/board.h"
#include "platform/resources.h"

// Null, with the benchmark skipped, when the ROM images were not built in. TBoard: the
// machine, or the front end's board built on it.
template <class TBoard = CPU::CBoard>
std::unique_ptr<TBoard> BoardAtReady(benchmark::State& state) {
    if (!platform::HasBuiltinRom(platform::kRomKernal) ||
        !platform::HasBuiltinRom(platform::kRomBasic) ||
        !platform::HasBuiltinRom(platform::kRomCharacters)) {
        state.SkipWithError("ROM images not built in (configure with OMBREL_ROM_DIR)");
        return nullptr;
    }
    auto board = std::make_unique<TBoard>(nullptr, nullptr, false);
    board->Reset(true, nullptr);
    board->SetFastBoot(true);
    board->Run(20); // to the READY prompt
    return board;
}
