#pragma once

// CPU::TDiskMod: the page "MODIFY DISK", which edits a copy of one D64 image: a disk-box
// entry's or the disk in a 1541 drive. Program files and the files of other images are
// added, entries deleted and restored, separators inserted, entries moved, files and the
// disk renamed, files locked and given another type, single files saved to the host.
// The copy goes back to where it came from only through "Assign Changes and Exit";
// leaving the page any other way drops it.
//
// The list the page shows is rebuilt from the image after every change:
//
//   0      "Add Files..."
//   1      "Assign Changes and Exit"
//   2      "DSK:" and the directory header     (only with a BAM sector)
//   3 ..   one line per directory entry        (scratched slots only after F1)
//   last   the free blocks                     (only with a BAM sector)

#include <cstdint>
#include <string>
#include <vector>

#include "machine/interfaces/board.h"
#include "media/disk/disk64_dos.h"

namespace CPU {

class CBoard;
class CDiskBox;

struct TDiskModLine {
    // Ids of the lines that are no directory entry (entries count from 0).
    static constexpr int32_t kAddFiles = -2;
    static constexpr int32_t kAssign = -3;
    static constexpr int32_t kHeader = -1;
    static constexpr int32_t kBlocksFree = -99;

    std::string text;
    int32_t id = kHeader;
    int32_t colour = 0;
    bool deleted = false; // a scratched slot shown because of F1
    int32_t row = -1;     // where it was drawn last; -1: not shown
};

class TDiskMod : public IBoard {
public:
    // The screen: the fixed lines, then 18 rows of the listing from row 6.
    static constexpr int32_t kListRows = 18;
    static constexpr int32_t kFirstListRow = 6;
    static constexpr int32_t kTitleColumn = 8;
    static constexpr int32_t kTitleRow = -2;
    static constexpr int32_t kShortcutRow = 25;
    // A name being edited: its opening quote's column (the name follows it).
    static constexpr int32_t kNameColumn = 5;
    static constexpr uint32_t kBlinkMs = 300;
    // A list this long scrolls when the pointer reaches its first or last shown line.
    static constexpr size_t kScrollingLines = 20;
    static constexpr uint32_t kMaxDialogFiles = 16;
    static constexpr uint32_t kMaxDroppedFiles = 64;
    // The pointer's button that leaves the page.
    static constexpr uint32_t kRightButton = 2;
    // The rename cursor's two looks.
    static constexpr int32_t kPhaseOff = 0, kPhaseBlock = 1, kPhaseQuote = 2;

    TDiskMod(CBoard& board, CDiskBox& diskBox);

    // Loads a copy of the disk in the drive (entry -1) or of the disk-box entry, else a
    // new disk named "EMPTY", and draws the page.
    void Open(int32_t device, int32_t entry);

    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindDiskEditor; }
    void KeyDown(uint32_t virtualKey) override;
    void Char(uint32_t character) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    void OpenDroppedFiles(const tFileList& files) override;

    // Program files and the files of disk images into the copy, the last path first;
    // without paths the host's dialog asks for them. True when anything was added.
    bool AddFiles(const std::u16string* paths, uint32_t count);
    // The copy back into the drive (a 1541 attached when there is none) or the entry;
    // the status line tells how it went.
    bool Apply();
    // Directory entry n to a host file chosen in the save dialog.
    bool ExportEntry(int32_t n);
    void RebuildList();
    // selection -1 keeps the one there is.
    void Draw(int32_t selection);
    // Leaves the page; the copy is dropped.
    void Close();

    // What tests look at.
    const Disk64Dos& Image() const { return image_; }
    const std::vector<TDiskModLine>& Lines() const { return lines_; }
    int32_t Selection() const { return selection_; }
    int32_t Scroll() const { return scroll_; }
    bool IsRenaming() const { return renameCursor_ >= 0; }
    const char* RenameText() const { return renameText_; }
    int32_t CursorPhase() const { return phase_; }
    int32_t Device() const { return device_; }
    int32_t Entry() const { return entry_; }
    bool ShowsDeleted() const { return showDeleted_; }

private:
    // The selected line's directory entry number, -1 when it is another line.
    int32_t SelectedEntry() const;
    bool Selectable(int32_t index) const { return index >= 0 && size_t(index) < lines_.size(); }
    void Changed();
    void RenameKey(uint32_t virtualKey);
    void EndRename();
    void StoreRename();
    void InsertSeparator();
    void NextType(int32_t n);
    bool ApplyToDrive();

    CBoard& board_;
    CDiskBox& diskBox_;
    Disk64Dos image_;
    int32_t selection_ = -1;
    int32_t scroll_ = 0;
    std::vector<TDiskModLine> lines_;
    uint32_t blinkMs_ = kBlinkMs;
    char renameText_[Disk64Dos::kNameBytes + 1] = "<Not Set>";
    int32_t renameCursor_ = -1;
    int32_t phase_ = kPhaseOff;
    int32_t renameTarget_ = TDiskModLine::kHeader;
    int32_t device_ = -1;
    int32_t entry_ = -1;
    bool showDeleted_ = false;
    bool presentPending_ = false; // drawn before the page became active
};

} // namespace CPU
