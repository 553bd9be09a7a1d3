#include "frontend/menus/disk_mod.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/string.h"
#include "machine/board/board.h"
#include "machine/board/disk_box.h"
#include "machine/board/page_colours.h"
#include "machine/interfaces/serial.h"
#include "machine/state/stream.h"
#include "machine/vic/vic.h"
#include "media/disk/byte_order.h"
#include "media/disk/disk64.h"
#include "media/disk/host_name.h"
#include "media/files/cbm_file.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/virtual_keys.h"

namespace CPU {

using namespace platform::virtual_keys;
using namespace page_colours;
using D = Disk64Dos;

namespace {

constexpr int32_t kBlack = 0;
constexpr const char* kEmptyDiskName = "EMPTY";
// Bytes that fill a name on the disk after its last character.
constexpr uint8_t kShiftedSpace = 0xA0;
// The rename cursor while it shows as a block.
constexpr char kCursorBlock[] = "\xA0";
// An inserted separator: a locked, closed DEL entry on track 19 with a name of dashes.
constexpr uint8_t kSeparatorType = D::kTypeClosed | D::kTypeLocked | D::kTypeDel;
constexpr uint8_t kSeparatorTrack = 19;
constexpr char kSeparatorName[] = "----------------";
// The rows of the two fixed lines.
constexpr int32_t kAddFilesRow = 0, kAssignRow = 2;

const platform::tFileFilter kAddFilter = {
    "Ombrel Disk Files (*.prg; *.p00; *.cvt; *.usr; *.seq; *.s00; *.u00; *.d64; *.x64)",
    "*.prg;*.p00;*.cvt;*.usr;*.seq;*.s00;*.u00;*.d64;*.x64"};
const platform::tFileFilter kExportFilter = {"Ombrel Disk File (*.prg; *.usr; *.seq)",
                                             "*.prg;*.usr;*.seq"};

// The file type a program file is written with, by its extension; USR for the others.
struct tExtensionType {
    const char* extension;
    uint8_t type;
};
constexpr tExtensionType kExtensionTypes[] = {
    {".prg", D::kTypePrg}, {".p00", D::kTypePrg}, {".seq", D::kTypeSeq},
    {".s00", D::kTypeSeq}, {".cvt", D::kTypeSeq},
};

// The extension an exported file gets for its type. The directory knows types 0-4; the
// kinds above them are nobody's, and leave as user files.
constexpr const char* kTypeExtensions[] = {".del", ".seq", ".prg", ".usr", ".seq"};
constexpr const char* kOtherTypeExtension = ".usr";

bool IsImageFile(const char16_t* path) {
    return HasExtension(path, ".d64", 0) || HasExtension(path, ".x64", 0);
}

uint8_t TypeOfFile(const char16_t* path) {
    for (const tExtensionType& e : kExtensionTypes)
        if (HasExtension(path, e.extension, 0)) return e.type;
    return D::kTypeUsr;
}

// The characters a name may be given while it is renamed.
bool IsNameCharacter(uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && c < 0x80 && std::strchr(" !#()-+", int(c)) != nullptr;
}

} // namespace

TDiskMod::TDiskMod(CBoard& board, CDiskBox& diskBox) : board_(board), diskBox_(diskBox) {}

// ---- opening and the list ------------------------------------------------------------

void TDiskMod::Open(int32_t device, int32_t entry) {
    phase_ = kPhaseOff;
    renameTarget_ = 0;
    blinkMs_ = kBlinkMs;
    renameCursor_ = -1;
    device_ = device;
    entry_ = entry;
    image_.FreeImage();
    selection_ = -1;
    scroll_ = 0;
    if (entry == -1) {
        ISerial* drive = board_.GetDevice(device);
        if (drive && device >= 0 && drive->GetType() == ISerial::kType1541) {
            if (auto* disk = static_cast<Disk64*>(drive->Medium(ISerial::kMediumDisk))) {
                D spare;
                const D& sectors = disk->SyncSectors(spare);
                image_.ResetImage(sectors.Bytes().ConstData(), sectors.Bytes().Size());
            }
        }
    } else if (!diskBox_.GetEntryImage(entry, image_)) {
        image_.FreeImage();
    }
    if (image_.IsEmpty()) image_.NewFormatted(kEmptyDiskName);
    RebuildList();
    Draw(-1);
}

void TDiskMod::RebuildList() {
    lines_.clear();
    lines_.push_back({"Add Files...", TDiskModLine::kAddFiles, kWhite});
    lines_.push_back({"Assign Changes and Exit", TDiskModLine::kAssign, kWhite});
    const uint8_t* bam = image_.SectorPtr(D::kDirectoryTrack, D::kBamSector);
    if (!bam) return;
    char line[D::kListLineBytes];
    D::ListHeader(line, bam, false);
    lines_.push_back({std::string("DSK:") + line, TDiskModLine::kHeader, kCyan});
    // A directory chain that comes back to a sector it went through ends the list there
    // (DirEntry itself gives up after 64 sectors).
    std::vector<const uint8_t*> sectors;
    for (int32_t n = 0;; ++n) {
        const uint8_t* e = image_.DirEntry(n);
        if (!e) break;
        if (n % int32_t(D::kEntriesPerSector) == 0) {
            if (std::find(sectors.begin(), sectors.end(), e) != sectors.end()) break;
            sectors.push_back(e);
        }
        const bool empty = e[D::kEntryType] == 0;
        if (empty && !showDeleted_) continue;
        D::ListFile(e, line, false);
        TDiskModLine l{line, n, empty ? kBlack : kLightBlue};
        l.deleted = empty;
        lines_.push_back(std::move(l));
    }
    lines_.push_back(
        {std::to_string(D::BlocksFree(bam)) + " BLOCKS FREE.", TDiskModLine::kBlocksFree, kCyan});
}

void TDiskMod::Draw(int32_t selection) {
    if (selection != -1) selection_ = selection;
    if (selection_ >= 2) {
        const int32_t s = selection_ - 2;
        if (s < scroll_) scroll_ = s;
        if (s >= scroll_ + kListRows) scroll_ = s - (kListRows - 1);
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        TDiskModLine& l = lines_[i];
        if (i < 2) {
            l.row = i == 0 ? kAddFilesRow : kAssignRow;
            continue;
        }
        const int32_t listed = int32_t(i) - 2 - scroll_;
        l.row = listed >= 0 && listed < kListRows ? kFirstListRow + listed : -1;
    }
    // Only on the overlay the pages draw on: never over the machine's picture.
    CVic& vic = board_.Vic();
    if (!vic.HasOverlay()) return;
    vic.FillScreen(kBlue);
    vic.DrawText("MODIFY DISK", kTitleColumn, kTitleRow, kYellow, kBlue, false);
    vic.DrawText("Shortcut Keys:", 0, kShortcutRow, kYellow, kBlue, false);
    vic.DrawText("A:   Add File(s),  DEL: Delete Entry", 0, kShortcutRow + 1, kLightGrey, kBlue,
                 false);
    vic.DrawText("INS: Insert Separator", 0, kShortcutRow + 2, kLightGrey, kBlue, false);
    vic.DrawText("Page UP/DOWN: Move Entry", 0, kShortcutRow + 3, kLightGrey, kBlue, false);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const TDiskModLine& l = lines_[i];
        if (l.row < 0) continue;
        vic.DrawText(l.text.c_str(), 0, l.row, l.colour, int32_t(i) == selection_ ? kRed : kBlue,
                     false);
        if (renameCursor_ < 0 || l.id != renameTarget_) continue;
        vic.DrawText("\"                ", kNameColumn, l.row, l.colour, kRed, false);
        vic.DrawText(renameText_, kNameColumn + 1, l.row, l.colour, kRed, false);
        if (phase_ != kPhaseOff)
            vic.DrawText(phase_ == kPhaseBlock ? kCursorBlock : "\"",
                         kNameColumn + 1 + renameCursor_, l.row, l.colour, kRed, false);
    }
    // Presented as the active page, so that the machine's own overlays stay off it.
    if (board_.ActiveBoard() == this)
        board_.FrameDone();
    else
        presentPending_ = true;
}

bool TDiskMod::Run(uint32_t ms) {
    if (presentPending_ && board_.ActiveBoard() == this) {
        presentPending_ = false;
        board_.FrameDone();
    }
    blinkMs_ += ms;
    if (blinkMs_ >= kBlinkMs) {
        blinkMs_ = 0;
        if (renameCursor_ >= 0) {
            phase_ = phase_ == kPhaseBlock ? kPhaseQuote : kPhaseBlock;
            Draw(-1);
        }
    }
    return true;
}

void TDiskMod::Changed() {
    RebuildList();
    // A list that became shorter keeps a selection that is on it.
    if (selection_ >= int32_t(lines_.size())) selection_ = int32_t(lines_.size()) - 1;
    Draw(-1);
}

void TDiskMod::Close() {
    EndRename();
    if (board_.ActiveBoard() == this) board_.CloseMenu();
    device_ = -1;
    image_.FreeImage();
    lines_.clear();
    presentPending_ = false;
}

int32_t TDiskMod::SelectedEntry() const {
    if (!Selectable(selection_)) return -1;
    const int32_t id = lines_[size_t(selection_)].id;
    return id >= 0 ? id : -1;
}

// ---- keys ---------------------------------------------------------------------------

void TDiskMod::EndRename() {
    renameCursor_ = -1;
    renameTarget_ = 0;
    phase_ = kPhaseOff;
}

void TDiskMod::RenameKey(uint32_t key) {
    switch (key) {
    case kVkBack:
        if (renameCursor_ > 0) {
            char* at = renameText_ + renameCursor_;
            std::memmove(at - 1, at, std::strlen(at) + 1);
            --renameCursor_;
            Draw(-1);
        }
        return;
    case kVkReturn: StoreRename(); return;
    case kVkEscape:
    case kVkLeft:
        EndRename();
        Changed();
        return;
    default: return;
    }
}

void TDiskMod::StoreRename() {
    uint8_t name[D::kNameBytes];
    for (uint32_t i = 0; i < D::kNameBytes; ++i)
        name[i] = renameText_[i] ? uint8_t(renameText_[i]) : kShiftedSpace;
    uint8_t* target = nullptr;
    if (renameTarget_ == TDiskModLine::kHeader) {
        if (uint8_t* bam = image_.SectorPtrGrow(D::kDirectoryTrack, D::kBamSector))
            target = bam + D::kBamName;
    } else if (uint8_t* e = image_.DirEntryGrow(renameTarget_)) {
        target = e + D::kEntryName;
    }
    if (target) std::memcpy(target, name, sizeof name);
    EndRename();
    Changed();
}

void TDiskMod::InsertSeparator() {
    int32_t n = -1;
    uint8_t* e = image_.FreeDirEntry(true, &n);
    if (!e || n < 0) return;
    // Bytes 0-1 of an entry are the directory sector's link when it is the first of its
    // sector: they stay, as with every exchange of entries.
    std::memset(e + D::kEntryType, 0, D::kEntryBytes - D::kEntryType);
    e[D::kEntryType] = kSeparatorType;
    e[D::kEntryTrack] = kSeparatorTrack;
    std::memcpy(e + D::kEntryName, kSeparatorName, D::kNameBytes);
    // On the header or the free-blocks line it becomes the first entry.
    const int32_t at = std::max(SelectedEntry(), 0);
    for (int32_t k = n - 1; k >= at; --k)
        image_.SwapEntries(k, k + 1);
}

void TDiskMod::NextType(int32_t n) {
    uint8_t* e = image_.DirEntryGrow(n);
    if (!e) return;
    const uint8_t type = e[D::kEntryType];
    const uint8_t kind = type & D::kTypeKindMask;
    if (kind == D::kTypeRel) return;
    if (type == 0) {
        image_.UnscratchFile(n);
        return;
    }
    const uint8_t next = kind == D::kTypeSeq   ? D::kTypePrg
                         : kind == D::kTypePrg ? D::kTypeUsr
                                               : D::kTypeSeq;
    e[D::kEntryType] = uint8_t((type & ~D::kTypeKindMask) | next);
}

void TDiskMod::KeyDown(uint32_t key) {
    if (renameCursor_ >= 0) {
        RenameKey(key);
        return;
    }
    const int32_t last = int32_t(lines_.size()) - 1;
    const int32_t n = SelectedEntry();
    switch (key) {
    case kVkEscape:
    case kVkLeft: Close(); return;
    case kVkDown:
        if (selection_ < last) Draw(selection_ + 1);
        return;
    case kVkUp:
        if (selection_ > 0) Draw(selection_ - 1);
        return;
    case kVkControl:
    case kVkReturn:
    case kVkSpace:
        if (!Selectable(selection_)) return;
        if (lines_[size_t(selection_)].id == TDiskModLine::kAddFiles) {
            AddFiles(nullptr, 0);
        } else if (lines_[size_t(selection_)].id == TDiskModLine::kAssign) {
            Apply();
            Close();
        }
        return;
    case kVkPrior:
        if (selection_ < 3) return;
        image_.SwapEntries(lines_[size_t(selection_)].id, lines_[size_t(selection_ - 1)].id);
        --selection_;
        Changed();
        return;
    case kVkNext:
        if (selection_ < 2 || selection_ >= last) return;
        image_.SwapEntries(lines_[size_t(selection_)].id, lines_[size_t(selection_ + 1)].id);
        ++selection_;
        Changed();
        return;
    case kVkInsert:
        if (selection_ < 2) return;
        InsertSeparator();
        Changed();
        return;
    case 'A': AddFiles(nullptr, 0); return;
    case kVkF1:
        showDeleted_ = !showDeleted_;
        Changed();
        return;
    case 'L':
        if (uint8_t* e = image_.DirEntryGrow(n)) {
            e[D::kEntryType] ^= D::kTypeLocked;
            Changed();
        }
        return;
    case 'P':
        if (n < 0) return;
        NextType(n);
        Changed();
        return;
    case 'S':
        if (n < 0) return;
        ExportEntry(n);
        Draw(-1);
        return;
    case 'D':
    case kVkDelete:
        if (n < 0) return;
        if (lines_[size_t(selection_)].deleted)
            image_.UnscratchFile(n);
        else
            image_.ScratchFile(n);
        Changed();
        return;
    default: return;
    }
}

void TDiskMod::Char(uint32_t c) {
    if (renameCursor_ < 0) {
        if (c != 'r' || !Selectable(selection_)) return;
        const int32_t id = lines_[size_t(selection_)].id;
        if (id != TDiskModLine::kHeader && id < 0) return;
        std::memset(renameText_, 0, sizeof renameText_);
        renameCursor_ = 0;
        phase_ = kPhaseBlock;
        renameTarget_ = id;
        Draw(-1);
        return;
    }
    if (!IsNameCharacter(c) || renameCursor_ >= int32_t(D::kNameBytes)) return;
    renameText_[renameCursor_++] = char(AsciiUpper(char(c)));
    std::memset(renameText_ + renameCursor_, 0, sizeof renameText_ - size_t(renameCursor_));
    Draw(-1);
}

// ---- the mouse ------------------------------------------------------------------------

void TDiskMod::OnMouseMove(int32_t, int32_t, int32_t, int32_t row, uint32_t) {
    if (row == -1 || renameCursor_ >= 0) return;
    int32_t chosen = -1;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].row == row) chosen = int32_t(i);
    if (chosen < 0) return;
    if (lines_.size() >= kScrollingLines) {
        // The pointer on the first or last shown file line brings the next one into view.
        if (scroll_ > 0 && chosen == scroll_ + 2) chosen = scroll_ + 1;
        const int32_t lastShown = scroll_ + 2 + kListRows - 1;
        if (int32_t(lines_.size()) > lastShown + 1 && chosen == lastShown) chosen = lastShown + 1;
    }
    if (chosen != selection_) Draw(chosen);
}

void TDiskMod::OnMouseDown(int32_t, int32_t, int32_t, int32_t row, uint32_t button, uint32_t) {
    if (button == kRightButton) {
        Close();
        return;
    }
    if (row == -1) return;
    for (const TDiskModLine& l : lines_)
        if (l.row == row) {
            KeyDown(kVkReturn);
            return;
        }
}

// ---- files ----------------------------------------------------------------------------

void TDiskMod::OpenDroppedFiles(const tFileList& files) {
    std::vector<std::u16string> paths;
    for (uint32_t i = 0; i < files.count && i < kMaxDroppedFiles; ++i)
        paths.emplace_back(files.paths[i].c_str() ? files.paths[i].c_str() : u"");
    if (!paths.empty()) AddFiles(paths.data(), uint32_t(paths.size()));
}

bool TDiskMod::AddFiles(const std::u16string* paths, uint32_t count) {
    std::vector<std::u16string> chosen;
    if (!paths) {
        count = board_.MultiFileDialog(chosen, kMaxDialogFiles, kAddFilter, nullptr);
        count = std::min({count, uint32_t(chosen.size()), kMaxDialogFiles});
        if (count == 0) return false;
        paths = chosen.data();
    }
    bool added = false;
    for (uint32_t i = count; i-- > 0;) {
        const char16_t* path = paths[i].c_str();
        CSFile file(path);
        if (IsImageFile(path)) {
            D other;
            // Only an image of a disk's size has files to copy.
            if (other.LoadImage(file, true) && other.TrackCount() != 0)
                added = image_.CopyFiles(other) || added;
            continue;
        }
        TCbmFile program;
        // A file longer than any the disk takes is not read whole.
        if (!program.LoadHostFile(file, true, D::kMaxWriteLength + 1)) continue;
        const TBuffer& data = program.Data();
        if (image_.WriteFile(program.Name(), data.ConstData(), data.Size(), TypeOfFile(path)))
            added = true;
    }
    Changed();
    return added;
}

bool TDiskMod::ApplyToDrive() {
    if (device_ < 0) return false;
    auto* disk = static_cast<Disk64*>(board_.MountOnDrive(ISerial::kType1541, device_));
    if (!disk || !disk->SetImage(image_, disk->Reference())) return false;
    // The drive's disk now differs from every file: the question about unsaved disk
    // changes has to cover it.
    disk->SetDirty(true);
    if (ISerial* drive = board_.GetDevice(device_)) drive->MediumChanged();
    return true;
}

bool TDiskMod::Apply() {
    const bool done =
        entry_ == -1 ? ApplyToDrive() : diskBox_.SetEntryImage(entry_, image_.Bytes());
    board_.ShowStatus(done ? "Disk Successfully Changed" : "Error Changing Disk");
    return done;
}

bool TDiskMod::ExportEntry(int32_t n) {
    const uint8_t* e = image_.DirEntry(n);
    if (!e || e[D::kEntryType] == 0 || ReadLe16(e + D::kEntryBlocks) == 0) return false;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[D::kReadRoom]);
    const uint32_t length = image_.ReadFile(e, bytes.get(), false, D::kReadRoom);
    if (length == 0) return false;
    const uint32_t kind = e[D::kEntryType] & D::kTypeKindMask;
    const char* extension =
        kind < std::size(kTypeExtensions) ? kTypeExtensions[kind] : kOtherTypeExtension;
    std::u16string path = u"MyFile" + platform::FromUtf8(extension);
    if (!board_.FileDialog(path, kExportFilter, nullptr, true)) return false;
    if (path.size() > 4 && path[path.size() - 4] != u'.') path += platform::FromUtf8(extension);
    // Through a temporary file renamed over the old one: a failed write loses nothing.
    return platform::WriteFileReplacing(path.c_str(), bytes.get(), length);
}

} // namespace CPU
