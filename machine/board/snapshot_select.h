#pragma once

// CPU::TSnapshotSelect: the snapshot browser (page kind 12). It shows the snapshots of a
// folder or an archive as a grid of the pictures each one carries in its head, lets the
// user pick one with the keys or the mouse, and loads it into the machine, which keeps
// running behind the page.
//
// Every file is read whole when the list is filled, so loading never touches it again.
// Files and pictures are untrusted: a file that is no snapshot of versions 3 to 6 with a
// picture is left out, and a picture that does not decode leaves its tile undrawn and
// out of reach of the mouse.

#include <cstdint>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "base/timer.h"
#include "machine/interfaces/board.h"

namespace CPU {

class CBoard;
class CVic;

struct TSnapshotEntry {
    // The name field holds 127 characters (and its terminator, in the original layout).
    static constexpr size_t kMaxName = 127;

    int32_t index = -1; // in its container
    std::string name;   // the file name without folder and extension, 8-bit
    // The tile in overlay pixels, set when it is drawn.
    int32_t x = 0, y = 0, width = 0, height = 0;
    TBuffer preview;  // the PNG of the snapshot's head
    TBuffer contents; // the whole snapshot file
    bool visible = false;

    bool Holds(int32_t px, int32_t py) const {
        return visible && px >= x && px < x + width && py >= y && py < y + height;
    }
};

class TSnapshotSelect : public IBoard {
public:
    // 4 x 4 tiles, or 2 x 2 while the list holds at most this many snapshots.
    static constexpr int32_t kLargeGrid = 4;
    static constexpr int32_t kSmallGrid = 2;
    static constexpr size_t kSmallGridMost = 4;
    // A held arrow and the pointer resting on an edge of the grid repeat this often; the
    // pointer scrolls no earlier than kFirstHoverMs after the page opened.
    static constexpr int32_t kRepeatMs = 500;
    static constexpr int32_t kFirstHoverMs = 1000;
    // The upper and the lower fifth of a tile of the first or last shown row scroll.
    static constexpr int32_t kHoverBand = 5;
    // Palette indexes: black ground, the name in light green, the selection framed white.
    static constexpr int32_t kGround = 0;
    static constexpr int32_t kNameColour = 13;
    static constexpr int32_t kFrameColour = 1;
    // The overlay's text grid starts at x = 24; a text of 42 characters or more (counted
    // up to its first at sign) starts at x = 0 instead.
    static constexpr int32_t kTextLeft = 24;
    static constexpr uint32_t kWideText = 42;
    // Where the name sits above the bottom of its tile: the text row is
    // (tile bottom - kNameLift) / 8.
    static constexpr int32_t kNameLift = 53;

    // clock: what the repeat timers read (null: the performance counter).
    TSnapshotSelect(CBoard& board, CVic& screen, const IClock* clock = nullptr);
    TSnapshotSelect(const TSnapshotSelect&) = delete;
    TSnapshotSelect& operator=(const TSnapshotSelect&) = delete;

    // ---- the page (IBoard) ----
    // The repeat timers, then the machine's slice (its result).
    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindSnapshots; }
    void KeyDown(uint32_t virtualKey) override;
    // Enter, Space or Ctrl let go load the selected snapshot.
    void KeyUp(uint32_t virtualKey) override;
    // Positions in overlay pixels.
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    bool Command(uint32_t id) override;
    void OpenDroppedFiles(const tFileList& files) override;
    void Activated(bool active) override;

    // ---- the list ----
    // Empties the list, the selection and the timers; keepList: closing the page keeps
    // the list (the next hard reset shows it again).
    void Clear(bool keepList);
    // Adds the snapshots among the container's entries (a folder's files, an archive's
    // members) and chooses the grid; the first is selected.
    void Fill(ISStream& container);
    // The picture of a snapshot's head; empty when the stream is not a snapshot of
    // versions 3 to 6 with a picture.
    static TBuffer ReadHeader(ISStream& stream);
    // Draws the page with n (when not -1) selected, scrolled into view, and presents it.
    void Select(int32_t n);
    // Leaves the page; the list goes unless it is kept.
    void Close();

    size_t Count() const { return entries_.size(); }
    const std::vector<TSnapshotEntry>& Entries() const { return entries_; }
    int32_t Selected() const { return selected_; }
    int32_t TopRow() const { return topRow_; }
    int32_t GridSize() const { return grid_; }
    bool KeepsList() const { return keepList_; }

private:
    // A key sent again while its timer runs out; duration 0: idle.
    struct tRepeat {
        TTimer timer;
        int32_t duration = 0;
        uint32_t key = 0;

        explicit tRepeat(const IClock* clock) : timer(clock) {}
        void Arm(int32_t ms, uint32_t armedKey) {
            timer.Lap();
            duration = ms;
            key = armedKey;
        }
        void Stop() {
            duration = 0;
            key = 0;
        }
        bool Idle() const { return duration == 0; }
        bool Due() const { return duration != 0 && timer.Elapsed() >= duration; }
    };
    // Moves the selection to n (kept in the list) with the arrow's repeat armed.
    void MoveTo(int32_t n, uint32_t key);
    // The snapshot of the selection into the machine.
    void LoadSelected();
    void DrawName(const TSnapshotEntry& entry);
    // The visible tile under the pointer, or -1.
    int32_t TileAt(int32_t x, int32_t y) const;
    void StopTimers();

    CBoard& board_;
    CVic& screen_;
    std::vector<TSnapshotEntry> entries_;
    int32_t selected_ = -1;
    int32_t topRow_ = 0;
    int32_t grid_ = kLargeGrid;
    bool keepList_ = false;
    tRepeat hover_;
    tRepeat arrow_;
};

} // namespace CPU
