// The disk box as a page: its screen, keys, characters, mouse and commands.

#include <cstring>
#include <string>

#include "machine/board/board.h"
#include "machine/board/disk_box.h"
#include "machine/board/page_colours.h"
#include "machine/vic/vic.h"
#include "media/disk/disk64_dos.h"
#include "platform/virtual_keys.h"

namespace CPU {

using namespace platform::virtual_keys;
using namespace page_colours;

namespace {

// The reverse blank that stands for the cursor while it is on.
constexpr char kCursor[] = "\xA0";

// The drive markers left of an entry: "*" for drive 8, the number for the others.
const char* Marker(int32_t drive) {
    static const char* const kMarkers[] = {"*", "9", "10", "11"};
    return kMarkers[drive - CDiskBox::kFirstDrive];
}

// The characters a name may be given while it is renamed.
bool IsNameCharacter(uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && c < 0x80 && std::strchr(" !$.#()-+", int(c)) != nullptr;
}

} // namespace

bool CDiskBox::Run(uint32_t ms) {
    // A page drawn while it was being opened is shown once it is the active page.
    if (presentPending_ && board_.ActiveBoard() == this) {
        presentPending_ = false;
        board_.FrameDone();
    }
    blinkMs_ += int32_t(ms);
    if (blinkMs_ >= kBlinkMs) {
        blinkMs_ = 0;
        if (editing_ >= 0) {
            blink_ = blink_ == 1 ? 2 : 1;
            Draw();
        }
    }
    return true;
}

void CDiskBox::Draw() {
    // Only on the overlay that menu pages draw on: a service call made while the machine
    // runs must not paint over its picture.
    CVic& vic = board_.Vic();
    if (!vic.HasOverlay()) return;
    vic.FillScreen(kBlue);
    vic.DrawText("DISK BOX", kListColumn, kTitleRow, kYellow, kBlue, false);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const int32_t row = kFirstEntryRow + 2 * int32_t(i);
        if (editing_ >= 0 && int32_t(i) == editEntry_) {
            vic.DrawText(std::string(kEditChars, ' ').c_str(), kListColumn, row, kWhite, kRed,
                         false);
            vic.DrawText(edit_, kListColumn, row, kWhite, kRed, false);
            if (blink_ == 1)
                vic.DrawText(kCursor, kListColumn + editing_, row, kWhite, kRed, false);
            continue;
        }
        vic.DrawText(entries_[i].name, kListColumn, row, kWhite,
                     int32_t(i) == selected_ ? kRed : kBlue, false);
    }
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d) {
        if (!ValidIndex(held_[d])) continue;
        const char* marker = Marker(d);
        vic.DrawText(marker, kListColumn - 1 - int32_t(std::strlen(marker)),
                     kFirstEntryRow + 2 * held_[d], kWhite, kBlue, false);
    }
    vic.DrawText("Shortcut Keys:", kListColumn, kShortcutRow, kYellow, kBlue, false);
    vic.DrawText("F8-F11: Select Floppy Device", kListColumn, kShortcutRow + 1, kLightGrey, kBlue,
                 false);
    vic.DrawText("C: Create Disk, A: Add Disks", kListColumn, kShortcutRow + 2, kLightGrey, kBlue,
                 false);
    vic.DrawText("S: Save Disk,   M: Modify Disk", kListColumn, kShortcutRow + 3, kLightGrey, kBlue,
                 false);
    // Presented as the active page, so that the machine's own overlays (the status line,
    // the drive light) stay off the page.
    if (board_.ActiveBoard() == this)
        board_.FrameDone();
    else
        presentPending_ = true;
}

void CDiskBox::Act(uint32_t key) {
    const bool any = ValidIndex(selected_);
    auto insert = [&](int32_t drive) {
        if (!any) return;
        const bool inserted = InsertEntry(selected_, drive, true);
        board_.ShowStatus(inserted ? "File Loaded Successfully" : "Error Loading File");
        Close();
    };
    switch (key) {
    case kVkDown:
        if (selected_ + 1 < int32_t(entries_.size())) ++selected_;
        Draw();
        return;
    case kVkUp:
        if (selected_ > 0) --selected_;
        Draw();
        return;
    case kVkReturn:
    case kVkSpace:
    case kVkControl: insert(-1); return;
    case kVkF8:
    case kVkF9:
    case kVkF10:
    case kVkF11: insert(kFirstDrive + int32_t(key - kVkF8)); return;
    case kVkF1:
    case kVkF2:
    case kVkF3:
    case kVkF4:
    case kVkF5:
    case kVkF6:
    case kVkF7:
    case kVkF12:
        if (any) RemoveEntry(selected_, true);
        return;
    case 'D':
    case kVkDelete:
        if (any) RemoveEntry(selected_, false);
        return;
    case 'S': {
        if (!any) return;
        const int32_t saved = SaveEntry(selected_);
        if (saved == kSaveCancelled) {
            Draw();
            return;
        }
        board_.ShowStatus(saved == kSaveWritten ? "Disk Saved" : "Error Saving Disk");
        Close();
        return;
    }
    case 'M':
        if (any) ModifyEntry(selected_);
        return;
    case 'C': {
        Disk64Dos blank;
        blank.NewFormatted(nullptr);
        AddDiskImage(blank, u"\\Empty-Disk.d64");
        Draw();
        return;
    }
    case 'A': AddDisksDialog(); return;
    case kVkEscape:
    case kVkLeft: Close(); return;
    default: return;
    }
}

void CDiskBox::EditKey(uint32_t key) {
    switch (key) {
    case kVkBack:
        if (editing_ > 0) {
            std::memmove(edit_ + editing_ - 1, edit_ + editing_, kEditField - size_t(editing_));
            edit_[kEditField - 1] = 0;
            --editing_;
        }
        break;
    case kVkReturn: CommitRename(); break;
    case kVkEscape:
    case kVkLeft: EndEditing(); break;
    default: return;
    }
    Draw();
}

void CDiskBox::KeyDown(uint32_t virtualKey) {
    if (editing_ >= 0)
        EditKey(virtualKey);
    else
        Act(virtualKey);
}

void CDiskBox::Char(uint32_t character) {
    if (editing_ < 0) {
        if (character != 'r' || !ValidIndex(selected_)) return;
        std::memset(edit_, 0, sizeof edit_);
        editing_ = 0;
        editEntry_ = selected_;
        blink_ = 1;
        Draw();
        return;
    }
    if (!IsNameCharacter(character) || editing_ >= int32_t(kEditChars)) return;
    edit_[editing_++] = char(character);
    std::memset(edit_ + editing_, 0, kEditField - size_t(editing_));
    Draw();
}

void CDiskBox::OnMouseMove(int32_t, int32_t, int32_t, int32_t row, uint32_t) {
    const int32_t offset = row - kFirstEntryRow;
    if (offset < 0 || offset % 2 != 0 || !ValidIndex(offset / 2) || offset / 2 == selected_) return;
    selected_ = offset / 2;
    Draw();
}

void CDiskBox::OnMouseDown(int32_t, int32_t, int32_t, int32_t row, uint32_t button, uint32_t) {
    if (button == 2) {
        Close();
        return;
    }
    if (row >= kFirstEntryRow && row < kFirstEntryRow + 2 * int32_t(entries_.size()))
        KeyDown(kVkReturn);
}

bool CDiskBox::Command(uint32_t id) {
    if (id == kCommandF10) {
        KeyDown(kVkF10);
        return true;
    }
    if (id == kCommandF11) {
        KeyDown(kVkF11);
        return true;
    }
    return false;
}

} // namespace CPU
