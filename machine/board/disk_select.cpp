// The disk browser: the listing, its screen, keys and mouse, and the typed commands that
// load and run what it shows.

#include "machine/board/disk_select.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/board/board.h"
#include "machine/board/page_colours.h"
#include "machine/interfaces/serial.h"
#include "machine/vic/vic.h"
#include "media/disk/disk64.h"
#include "platform/virtual_keys.h"

namespace CPU {

using namespace platform::virtual_keys;
using namespace page_colours;

namespace {

// Typed texts carry flag 1 when a RUN may follow them, 0 otherwise.
constexpr uint32_t kFlagLoad = 1;
constexpr uint32_t kFlagPlain = 0;

bool IsActKey(uint32_t key) {
    return key == kVkReturn || key == kVkSpace || key == kVkControl;
}

} // namespace

TDiskSelect::TDiskSelect(CBoard& board) : board_(board), typer_(&board, &board.Processor()) {
    typer_.SetDoneCallback(TCallback::Of<&TDiskSelect::OnLoadTyped>(this));
}

TDiskSelect::~TDiskSelect() {
    // Neither the drive nor a timer may call into a browser that is gone.
    StopWaitingForDrive();
    board_.Processor().Timers().CancelAll(this);
}

// ---- the listing -----------------------------------------------------------------------

void TDiskSelect::Open(int32_t drive, int32_t entry) {
    (void)entry;
    drive_ = drive;
    noDisk_ = false;
    image_.FreeImage();
    ISerial* device = drive >= 0 ? board_.GetDevice(drive) : nullptr;
    if (device && device->GetType() == ISerial::kType1541) {
        if (auto* disk = static_cast<Disk64*>(device->Medium(ISerial::kMediumDisk))) {
            Disk64Dos spare;
            image_ = disk->SyncSectors(spare);
        }
    }
    // A drive without a disk (or no true drive at all) shows a blank disk.
    if (image_.IsEmpty()) {
        image_.AllocImage(Disk64Dos::kTracks35);
        Disk64Dos::Format(nullptr,
                          image_.SectorPtrGrow(Disk64Dos::kDirectoryTrack, Disk64Dos::kBamSector));
        noDisk_ = true;
    }
    BuildList();
    Paint(-1);
}

void TDiskSelect::BuildList() {
    entries_.clear();
    entries_.push_back({"EXIT", "", TDiskSelectEntry::kExit, kWhite});
    entries_.push_back({"Load First File", "", TDiskSelectEntry::kLoadFirst, kWhite});
    const uint8_t* bam = image_.SectorPtr(Disk64Dos::kDirectoryTrack, Disk64Dos::kBamSector);
    if (bam) {
        char line[Disk64Dos::kListLineBytes];
        Disk64Dos::ListHeader(line, bam, false);
        entries_.push_back({std::string("DSK:") + line, "", TDiskSelectEntry::kHeader, kCyan});
        // The directory is untrusted: a chain that comes back to a sector it has been
        // through ends the list there, and DirEntry itself stops after 64 sectors.
        std::vector<const uint8_t*> sectors;
        for (int32_t n = 0;; ++n) {
            const uint8_t* entry = image_.DirEntry(n);
            if (!entry) break;
            if (n % int32_t(Disk64Dos::kEntriesPerSector) == 0) {
                if (std::find(sectors.begin(), sectors.end(), entry) != sectors.end()) break;
                sectors.push_back(entry);
            }
            if (entry[Disk64Dos::kEntryType] == 0) continue;
            Disk64Dos::ListFile(entry, line, false);
            const uint8_t* name = entry + Disk64Dos::kEntryName;
            entries_.push_back(
                {line,
                 std::string(reinterpret_cast<const char*>(name), Disk64Dos::NameLength(name)), n,
                 kLightBlue});
        }
        entries_.push_back({std::to_string(Disk64Dos::BlocksFree(bam)) + " BLOCKS FREE.", "",
                            TDiskSelectEntry::kBlocksFree, kCyan});
    }
    selected_ = noDisk_ ? 0 : 1;
    top_ = 0;
}

void TDiskSelect::Paint(int32_t selection) {
    if (selection != -1 && selection >= 0 && size_t(selection) < entries_.size())
        selected_ = selection;
    // A listing line that is selected stays inside the shown rows.
    if (selected_ >= 2) {
        const int32_t row = selected_ - 2;
        if (row < top_)
            top_ = row;
        else if (row >= top_ + kListingRows)
            top_ = row - (kListingRows - 1);
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        TDiskSelectEntry& e = entries_[i];
        if (i < 2) {
            e.row = i == 0 ? kExitRow : kLoadFirstRow;
            continue;
        }
        const int32_t listed = int32_t(i) - 2 - top_;
        e.row = listed >= 0 && listed < kListingRows ? kListingRow + listed : -1;
    }
    if (board_.ActiveBoard() != this) return;
    CVic& vic = board_.Vic();
    vic.FillScreen(kBlue);
    vic.DrawText("START PROGRAM", kTitleColumn, 0, kYellow, kBlue, false);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const TDiskSelectEntry& e = entries_[i];
        if (e.row < 0) continue;
        vic.DrawText(e.text.c_str(), 0, e.row, e.colour, int32_t(i) == selected_ ? kRed : kBlue,
                     false);
    }
    board_.FrameDone();
}

void TDiskSelect::Close() {
    if (board_.ActiveBoard() == this) board_.CloseMenu();
    drive_ = -1;
    image_.FreeImage();
    hover_ = {};
    arrow_ = {};
}

// ---- the page --------------------------------------------------------------------------

void TDiskSelect::Advance(tRepeat& repeat, uint32_t ms) {
    if (repeat.ms <= 0) return;
    repeat.ms -= int32_t(ms);
    if (repeat.ms > 0) return;
    const uint32_t key = repeat.key;
    repeat = {};
    if (key == 0) return;
    KeyDown(key);
    KeyUp(key);
    // Armed after the key's own release, which stops the arrow repeat of a real key.
    if (board_.ActiveBoard() == this) repeat = {kRepeatMs, key};
}

bool TDiskSelect::CanScroll(uint32_t key) const {
    const int32_t listed = int32_t(entries_.size()) - 2;
    if (key == kVkUp) return top_ > 0;
    if (key == kVkDown) return top_ + kListingRows < listed;
    return false;
}

bool TDiskSelect::Run(uint32_t ms) {
    // The pointer scrolls the list only as far as it goes: at either end the line under
    // it stays selected instead of the selection walking on to "EXIT".
    if (hover_.key != 0 && !CanScroll(hover_.key)) hover_.key = 0;
    Advance(hover_, ms);
    Advance(arrow_, ms);
    const bool result = board_.Run(ms);
    Paint(-1);
    return result;
}

void TDiskSelect::Activated(bool active) {
    if (active) hover_.ms = kFirstHoverMs;
}

void TDiskSelect::KeyDown(uint32_t key) {
    switch (key) {
    case kVkEscape:
    case kVkLeft: Close(); return;
    case kVkDown:
        if (size_t(selected_ + 1) < entries_.size()) Paint(selected_ + 1);
        arrow_ = {kRepeatMs, kVkDown};
        return;
    case kVkUp:
        if (selected_ > 0) Paint(selected_ - 1);
        arrow_ = {kRepeatMs, kVkUp};
        return;
    default: return;
    }
}

void TDiskSelect::KeyUp(uint32_t key) {
    arrow_ = {};
    if (IsActKey(key)) ActOnSelection();
}

void TDiskSelect::ActOnSelection() {
    if (selected_ < 0 || size_t(selected_) >= entries_.size()) return;
    const TDiskSelectEntry e = entries_[size_t(selected_)];
    const int32_t drive = drive_;
    if (e.kind == TDiskSelectEntry::kExit) {
        Close();
    } else if (e.kind == TDiskSelectEntry::kLoadFirst) {
        Close();
        TypeLoadFirst(drive);
    } else if (e.kind >= 0) {
        Close();
        TypeLoadFile(e.fileName.c_str(), drive);
    }
}

int32_t TDiskSelect::EntryAtRow(int32_t row) const {
    if (row < 0) return -1;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row == row) return int32_t(i);
    return -1;
}

void TDiskSelect::OnMouseMove(int32_t, int32_t, int32_t, int32_t row, uint32_t) {
    int32_t index = EntryAtRow(row);
    uint32_t key = 0;
    if (index >= 0 && entries_.size() >= kHoverScrollEntries) {
        if (row == kListingRow && CanScroll(kVkUp)) {
            --index;
            key = kVkUp;
        } else if (row == kListingRow + kListingRows - 1 && CanScroll(kVkDown)) {
            ++index;
            key = kVkDown;
        }
    }
    hover_.key = key;
    if (key != 0 && hover_.ms <= 0) hover_.ms = kRepeatMs;
    if (index >= 0 && index != selected_) Paint(index);
}

void TDiskSelect::OnMouseDown(int32_t, int32_t, int32_t, int32_t row, uint32_t button, uint32_t) {
    if (button == 2) {
        Close();
        return;
    }
    const int32_t index = EntryAtRow(row);
    if (index < 0) return;
    Paint(index);
    KeyDown(kVkReturn);
    KeyUp(kVkReturn);
}

// ---- typing ----------------------------------------------------------------------------

bool TDiskSelect::TypeFunctionKey(uint32_t key, bool busy, bool enabled) {
    if (!typer_.IsIdle()) return key == kVkShift || key == kVkControl;
    if (busy || !enabled) return false;
    switch (key) {
    case kVkF1: typer_.Type("LOAD\"$\",8\n", kFlagLoad); return true;
    case kVkF2: typer_.Type("LIST\n", kFlagPlain); return true;
    case kVkF3: {
        // Twenty apostrophes: the cursor-right key on the machine (PC key 39), which
        // walks the cursor over a name that a directory listing left on the screen.
        char text[64];
        std::snprintf(text, sizeof text, "LOAD%s,8,1\n", "''''''''''''''''''''");
        typer_.Type(text, kFlagLoad);
        return true;
    }
    case kVkF4: typer_.Type("RUN:\n", kFlagPlain); return true;
    case kVkF5: board_.OpenDiskBrowser(8, -1); return true;
    default: return false;
    }
}

void TDiskSelect::WaitForDrive(int32_t drive) {
    ISerial* device = board_.GetDevice(drive);
    if (!device) return;
    device->Events().Remove(RunCallback());
    device->Events().Add(RunCallback());
    typer_.SetAwaitedDrive(drive);
}

void TDiskSelect::StopWaitingForDrive() {
    const int32_t drive = typer_.AwaitedDrive();
    if (drive >= 0)
        if (ISerial* device = board_.GetDevice(drive)) device->Events().Remove(RunCallback());
    typer_.SetAwaitedDrive(-1);
    runSettled_ = false;
    board_.Processor().Timers().Cancel(SettleClient());
}

intptr_t TDiskSelect::OnLoadTyped(intptr_t) {
    // Only the LOAD typed for a drive that is awaited starts the wait; RUN and the
    // function-key texts end without one.
    if (typer_.AwaitedDrive() >= 0 && !runSettled_)
        board_.Processor().Timers().Arm(SettleClient(), kRunSettleCycles);
    return 0;
}

intptr_t TDiskSelect::OnSettled(intptr_t) {
    if (typer_.AwaitedDrive() >= 0) runSettled_ = true;
    return 0;
}

void TDiskSelect::StopTyping() {
    typer_.Stop();
    StopWaitingForDrive();
}

void TDiskSelect::TypeLoadFirst(int32_t drive) {
    if (drive < 0 || !board_.GetDevice(drive)) return;
    // Only the newest load waits: a RUN for an earlier drive would come at the wrong time.
    StopWaitingForDrive();
    char text[32];
    std::snprintf(text, sizeof text, "LOAD\"*\",%d,1\n", int(drive));
    typer_.Type(text, kFlagLoad);
    WaitForDrive(drive);
}

void TDiskSelect::TypeLoadFile(const char* name, int32_t drive) {
    StopWaitingForDrive();
    typer_.Stop();
    if (drive < 0 || !name || !board_.GetDevice(drive)) return;
    CMemory& memory = board_.Memory();
    // The command as BASIC's input routine leaves a typed line, with its 0; a directory
    // name has at most 16 characters.
    char command[64];
    const int n = std::snprintf(command, sizeof command, "LOAD\"%.16s\",%d,1\n", name, int(drive));
    for (int i = 0; i <= n; ++i)
        memory.WriteByte(uint16_t(kInputBuffer + i), uint8_t(command[i]));
    memory.WriteByte(kTextPointer, uint8_t(kInputBuffer & 0xFF));
    memory.WriteByte(kTextPointer + 1, uint8_t(kInputBuffer >> 8));
    // Without it an error of the LOAD reads "... ERROR IN <the last line run>".
    memory.WriteByte(kCurrentLineHigh, kDirectMode);
    for (size_t i = 0; i < sizeof kRoutine; ++i)
        memory.WriteByte(uint16_t(kRoutineAt + i), kRoutine[i]);
    // BASIC tokenises and runs the line from there, without a key being typed.
    board_.Processor().SetPc(kRoutineAt);
    WaitForDrive(drive);
    board_.Processor().Timers().Arm(SettleClient(), kRunSettleCycles);
    typer_.TypeNextKey(0);
}

intptr_t TDiskSelect::TypeRun(intptr_t signal) {
    if (signal != 1) return 0;
    // A drive that reports quiet while the LOAD is still being typed, or before the
    // computer has reached it, has not loaded anything yet: RUN waits for the next report.
    if (!typer_.IsIdle() || !runSettled_) return 0;
    StopWaitingForDrive();
    typer_.Type("RUN:\n", kFlagLoad);
    return 0;
}

} // namespace CPU
