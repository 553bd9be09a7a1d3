#pragma once

// CPU::TDiskSelect: the disk browser (page kind 11). It lists the directory of the disk in
// a drive as text over the emulated screen and starts a program from it: "Load First
// File" types LOAD"*",<drive>,1, a file line runs the LOAD of that file straight from
// BASIC's input buffer, and once the drive reports that it went idle after loading, RUN
// is typed. The machine keeps running behind the page.
//
// It owns the keyboard auto-typer that the board also uses for its function-key
// shortcuts (F1-F5 at the READY prompt).

#include <cstdint>
#include <string>
#include <vector>

#include "machine/board/key_typer.h"
#include "machine/interfaces/board.h"
#include "media/disk/disk64_dos.h"

namespace CPU {

class CBoard;

struct TDiskSelectEntry {
    // Kinds other than a directory index.
    static constexpr int32_t kExit = -2;
    static constexpr int32_t kLoadFirst = -3;
    static constexpr int32_t kHeader = -4;
    static constexpr int32_t kBlocksFree = -99;

    std::string text;     // the line shown
    std::string fileName; // the raw directory name, without the 0xA0 fill bytes
    int32_t kind = kExit; // a kind above, or the index of the directory entry
    int32_t colour = 1;   // palette index of the text
    int32_t row = -1;     // the character row it is shown on, -1 when not shown
};

class TDiskSelect : public IBoard {
public:
    // Screen rows: entries 0 and 1 on rows 2 and 4, the listing from row 6 on.
    static constexpr int32_t kTitleColumn = 8;
    static constexpr int32_t kExitRow = 2;
    static constexpr int32_t kLoadFirstRow = 4;
    static constexpr int32_t kListingRow = 6;
    static constexpr int32_t kListingRows = 18;
    // Held arrows and the pointer resting on an edge row repeat every 200 ms; the pointer
    // scrolls only from this many entries on, after a first wait of 400 ms.
    static constexpr int32_t kRepeatMs = 200;
    static constexpr int32_t kFirstHoverMs = 400;
    static constexpr size_t kHoverScrollEntries = 20;

    // The one-shot routine at $C500 that a file line's LOAD runs: LDA #$01; STA $CC
    // (no cursor blink); JSR $A579 (tokenise the input buffer); JMP $A7E1 (execute it).
    static constexpr uint16_t kRoutineAt = 0xC500;
    static constexpr uint8_t kRoutine[10] = {0xA9, 0x01, 0x85, 0xCC, 0x20,
                                             0x79, 0xA5, 0x4C, 0xE1, 0xA7};
    static constexpr uint16_t kInputBuffer = 0x0200; // BASIC's input buffer
    static constexpr uint16_t kTextPointer = 0x7A;   // CHRGET's pointer, low byte first
    // The high byte of BASIC's current line number: $FF marks a direct command, which the
    // prompt's own loop sets only once a line is entered.
    static constexpr uint16_t kCurrentLineHigh = 0x3A;
    static constexpr uint8_t kDirectMode = 0xFF;
    // A drive's quiet signal counts for RUN only from this many cycles after the LOAD was
    // entered: a 1541 in its idle loop reports quiet over and over until the computer's
    // ATN wakes it, which the KERNAL sends some 25000 cycles after Return; the LOAD trap's
    // own signal comes 100000 cycles after the load.
    static constexpr uint32_t kRunSettleCycles = 60000;

    explicit TDiskSelect(CBoard& board);
    ~TDiskSelect() override;
    TDiskSelect(const TDiskSelect&) = delete;
    TDiskSelect& operator=(const TDiskSelect&) = delete;

    // ---- the page (IBoard) ----
    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindDiskBrowser; }
    void KeyDown(uint32_t virtualKey) override;
    void KeyUp(uint32_t virtualKey) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    void Activated(bool active) override;

    // Reads the directory of the disk in the drive (a true 1541's, brought up to date)
    // and draws it; a drive without a disk shows a blank disk with "EXIT" selected. entry
    // is -1 in every call.
    void Open(int32_t drive, int32_t entry);
    void BuildList();
    // Draws the page; selection (when not -1) becomes the selected entry, scrolled into
    // view. The board presents the frame.
    void Paint(int32_t selection);
    // Leaves the page (drive -1, image released, repeats stopped).
    void Close();

    // ---- typing ----
    // F1-F4 type the disk commands, F5 opens the browser on drive 8: true when the key
    // was taken. While typing runs Shift and Ctrl are swallowed (true); with busy set or
    // enabled clear nothing is typed (false).
    bool TypeFunctionKey(uint32_t virtualKey, bool busy, bool enabled);
    void TypeLoadFirst(int32_t drive);
    void TypeLoadFile(const char* name, int32_t drive);
    // The drive's event: 1 when it went idle after a transfer types RUN.
    intptr_t TypeRun(intptr_t signal);
    void StopWaitingForDrive();
    // Typing and waiting both end (a reset, a snapshot load).
    void StopTyping();

    TKeyTyper& Typer() { return typer_; }
    const std::vector<TDiskSelectEntry>& Entries() const { return entries_; }
    int32_t Selected() const { return selected_; }
    int32_t Top() const { return top_; }
    int32_t Drive() const { return drive_; }
    bool NoDisk() const { return noDisk_; }

private:
    struct tRepeat {
        int32_t ms = 0;   // left until the key is sent; 0: idle
        uint32_t key = 0; // 0: nothing to send
    };
    void Advance(tRepeat& repeat, uint32_t ms);
    // Whether Up or Down still scrolls the listing.
    bool CanScroll(uint32_t key) const;
    // The entry shown on a character row, or -1.
    int32_t EntryAtRow(int32_t row) const;
    void ActOnSelection();
    TCallback RunCallback() { return TCallback::Of<&TDiskSelect::TypeRun>(this); }
    void WaitForDrive(int32_t drive);
    // The LOAD is entered: quiet signals count once kRunSettleCycles have gone by.
    intptr_t OnLoadTyped(intptr_t);
    intptr_t OnSettled(intptr_t);
    TCallback SettleClient() { return TCallback::Of<&TDiskSelect::OnSettled>(this); }

    CBoard& board_;
    Disk64Dos image_;
    bool noDisk_ = false;
    int32_t drive_ = -1;
    std::vector<TDiskSelectEntry> entries_;
    int32_t selected_ = 0;
    int32_t top_ = 0;
    tRepeat hover_;
    tRepeat arrow_;
    TKeyTyper typer_;
    bool runSettled_ = false; // quiet signals of the awaited drive count for RUN
};

} // namespace CPU
