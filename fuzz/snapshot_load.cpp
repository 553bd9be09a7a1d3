// A snapshot from arbitrary bytes into a running machine, through the front end's reader
// (the plugin block, the settings put back after a load): a file that is refused leaves
// the machine exactly as it was (the same snapshot bytes before and after, and the same
// disk box entries, which a netplay snapshot leaves out), and a file that loads leaves a
// machine that saves, loads and runs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "frontend/app/board_screen.h"
#include "machine/board/board.h"
#include "machine/state/stream.h"
#include "media/disk/disk64_dos.h"

namespace {

TBuffer Snapshot(CPU::CBoard& board) {
    CPU::CSMem out;
    out.SetMode(true, 0); // no picture: the fuzzer needs no PNG encoder in every run
    board.SaveState(&out);
    return out.ReadAll();
}

// The disk box's entries, kind, name and image, one after the other.
TBuffer BoxContents(CPU::CBoard& board) {
    TBuffer all;
    CPU::CDiskBox& box = board.DiskBox();
    for (uint32_t i = 0; i < box.EntryCount(); ++i) {
        const CPU::CDiskEntry& e = box.Entry(i);
        all.AppendByte(uint8_t(e.kind));
        all.AppendBytes(e.name, sizeof e.name);
        all.Append(e.image);
    }
    return all;
}

CPU::CBoard& Machine() {
    // One machine for the process: building one per input would cost more than the load.
    static std::unique_ptr<CPU::CBoardScreen> board = [] {
        auto b = std::make_unique<CPU::CBoardScreen>(nullptr, nullptr, false);
        b->PowerOn(true, nullptr);
        b->Run(20);
        return b;
    }();
    // Every input meets a box with one disk in it, which a refused load must keep.
    static const CPU::Disk64Dos disk = [] {
        CPU::Disk64Dos d;
        d.NewFormatted("FUZZ");
        return d;
    }();
    CPU::CDiskBox& box = board->DiskBox();
    if (box.EntryCount() != 1) {
        box.Clear(false);
        box.AddDiskImage(disk, u"/fuzz/box.d64");
    }
    return *board;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4u << 20) return 0;
    CPU::CBoard& board = Machine();
    const TBuffer before = Snapshot(board);
    const TBuffer boxBefore = BoxContents(board);
    CPU::CSMem stream(TBuffer(data, uint32_t(size)));
    if (!board.LoadState(&stream)) {
        if (!before.Equals(Snapshot(board)) || !boxBefore.Equals(BoxContents(board))) std::abort();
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
