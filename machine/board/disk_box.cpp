// The disk box's entries and what it does with the drives: inserting, storing back,
// ejecting and removing, names, saving an entry to a file, and the snapshot block.

#include "machine/board/disk_box.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/string.h"
#include "machine/board/board.h"
#include "machine/interfaces/serial.h"
#include "machine/state/stream.h"
#include "machine/util/title_case.h"
#include "media/disk/disk64_dos.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/path.h"

namespace CPU {

namespace {

// The host dialogs' file types.
const platform::tFileFilter kSaveFilter = {"Floppy Disk File (*.d64;*.g64)", "*.d64;*.g64"};
const platform::tFileFilter kAddFilter = {"Ombrel Disk Files (*.d64; *.g64; *.x64)",
                                          "*.d64;*.g64;*.x64"};

bool EndsWith(const std::u16string& text, const char* ending) {
    const size_t n = std::strlen(ending);
    return text.size() >= n && AsciiCompareNoCase(text.c_str() + text.size() - n, n, ending) == 0;
}

// The part of a path after its last separator of either kind; npos when it has none.
size_t LastSeparator(const std::u16string& path) {
    const size_t slash = path.rfind(u'/'), backslash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return backslash;
    if (backslash == std::u16string::npos) return slash;
    return std::max(slash, backslash);
}

// Whether bytes are an image of the kind that a drive can take: a D64 of one of the four
// sizes, or a G64 whose header and track tables lie inside it.
bool UsableImage(uint32_t kind, const TBuffer& bytes) {
    if (bytes.IsEmpty()) return false;
    CSMem stream(bytes);
    if (kind == CDiskEntry::kKindD64) {
        Disk64Dos probe;
        return probe.LoadImage(stream, false) && probe.TrackCount() != 0;
    }
    G64 probe;
    return bytes.Size() >= G64::kHeaderBytes &&
           std::memcmp(bytes.ConstData(), G64::kSignature, sizeof G64::kSignature - 1) == 0 &&
           probe.LoadFile(stream) && probe.HalfTrackCount() != 0;
}

// A D64 entry's image as a sector image (a copy: the disk that takes it writes its own).
Disk64Dos SectorImage(const CDiskEntry& entry) {
    Disk64Dos image;
    image.ResetImage(entry.image.ConstData(), entry.image.Size());
    return image;
}

// The entry's image as a whole disk, ready to be written or put into a drive.
bool BuildDisk(const CDiskEntry& entry, int32_t reference, Disk64& disk) {
    if (entry.kind == CDiskEntry::kKindD64) return disk.SetImage(SectorImage(entry), reference);
    disk.Clear(entry.image.ConstData(), entry.image.Size());
    disk.SetReference(reference);
    return !disk.IsEmpty();
}

} // namespace

CDiskBox::CDiskBox(CBoard& board) : board_(board) {
    std::fill(std::begin(held_), std::end(held_), -1);
}

CDiskBox::~CDiskBox() = default;

// ---- drives ----------------------------------------------------------------------------

ISerial* CDiskBox::DriveAt(int32_t drive) const {
    if (drive < kFirstDrive || drive > kLastDrive) return nullptr;
    ISerial* device = board_.GetDevice(drive);
    return device && device->GetType() == ISerial::kType1541 ? device : nullptr;
}

Disk64* CDiskBox::DriveDisk(int32_t drive) const {
    ISerial* device = DriveAt(drive);
    return device ? static_cast<Disk64*>(device->Medium(ISerial::kMediumDisk)) : nullptr;
}

void CDiskBox::Eject(int32_t drive) {
    board_.Cias().AttachSerialDevice(0, drive);
    held_[drive] = -1;
}

void CDiskBox::SyncWithDrives() {
    EndEditing();
    blinkMs_ = kBlinkMs;
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d) {
        const Disk64* disk = DriveDisk(d);
        held_[d] = disk && ValidIndex(disk->Reference()) ? disk->Reference() : -1;
    }
    selected_ = 0;
    Draw();
}

bool CDiskBox::InsertEntry(int32_t index, int32_t drive, bool storeFirst) {
    if (!ValidIndex(index)) return false;
    const int32_t number = drive == -1 ? kFirstDrive : drive;
    if (number < kFirstDrive || number > kLastDrive) return false;
    if (storeFirst) StoreDriveDisk(number);
    // A disk is in one drive at a time: the first other drive holding the entry gives it
    // back (with -1 the requested drive counts as another, and is made afresh).
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d) {
        if (drive != -1 && d == number) continue;
        const Disk64* disk = DriveDisk(d);
        if (!disk || disk->Reference() != index) continue;
        if (storeFirst) StoreDriveDisk(d);
        Eject(d);
        break;
    }
    auto* disk = static_cast<Disk64*>(board_.MountOnDrive(ISerial::kType1541, number));
    if (!disk) return false;
    if (!BuildDisk(entries_[index], index, *disk)) {
        disk->SetReference(-1);
        held_[number] = -1;
        return false;
    }
    if (ISerial* device = DriveAt(number)) device->MediumChanged();
    held_[number] = index;
    return true;
}

bool CDiskBox::StoreDriveDisk(int32_t drive) {
    Disk64* disk = DriveDisk(drive);
    if (!disk || !ValidIndex(disk->Reference()) || !disk->IsDirty()) return false;
    CDiskEntry& entry = entries_[disk->Reference()];
    if (entry.kind == CDiskEntry::kKindD64) {
        Disk64Dos spare;
        const Disk64Dos& sectors = disk->SyncSectors(spare);
        if (sectors.IsEmpty()) return false;
        entry.image = sectors.Bytes();
    } else {
        if (disk->IsEmpty()) return false;
        entry.image = disk->Image();
    }
    // What the drive wrote now lives only in the box: it counts as a change, so that
    // leaving the emulator still asks about it once the disk has left the drive.
    changed_ = true;
    return true;
}

void CDiskBox::InsertFile(int32_t drive) {
    StoreDriveDisk(drive);
    if (Disk64* disk = DriveDisk(drive)) disk->SetReference(-1);
    if (drive >= 0 && uint32_t(drive) < kDevices) held_[drive] = -1;
}

bool CDiskBox::RemoveEntry(int32_t index, bool keep) {
    if (!ValidIndex(index)) return false;
    bool wasHeld = false;
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d) {
        const Disk64* disk = DriveDisk(d);
        if (!disk || disk->Reference() != index) continue;
        StoreDriveDisk(d);
        Eject(d);
        wasHeld = true;
    }
    // So the first delete of an entry in a drive only ejects it; a second removes it.
    if (!keep && !wasHeld) {
        entries_.erase(entries_.begin() + index);
        for (int32_t d = kFirstDrive; d <= kLastDrive; ++d)
            if (Disk64* disk = DriveDisk(d); disk && disk->Reference() > index)
                disk->SetReference(disk->Reference() - 1);
        for (int32_t& h : held_)
            if (h > index) --h;
        if (editEntry_ == index)
            EndEditing();
        else if (editEntry_ > index)
            --editEntry_;
        if (selected_ >= int32_t(entries_.size()) && selected_ > 0) --selected_;
    }
    if (entries_.empty()) {
        Clear(false);
        Draw();
        Close();
    } else {
        Draw();
    }
    return true;
}

void CDiskBox::ReinsertAll() {
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d) {
        Disk64* disk = DriveDisk(d);
        if (!disk || disk->Reference() < 0) continue;
        // A stored reference past the box's entries names no disk: the drive forgets it.
        if (!ValidIndex(disk->Reference()))
            disk->SetReference(-1);
        else
            InsertEntry(disk->Reference(), d, false);
    }
    changed_ = false;
}

bool CDiskBox::AnyModified() {
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d)
        if (const Disk64* disk = DriveDisk(d); disk && disk->IsDirty()) return true;
    return changed_;
}

// ---- entries ---------------------------------------------------------------------------

void CDiskBox::SetEntryName(CDiskEntry& entry, const char16_t* path) {
    entry.path = path ? path : u"";
    std::memset(entry.name, 0, sizeof entry.name);
    const size_t cut = LastSeparator(entry.path);
    std::string name = cut == std::u16string::npos ? std::string("<unknown>")
                                                   : platform::ToUtf8(entry.path.c_str() + cut + 1);
    // 63 bytes and the terminator, cut where a UTF-8 sequence begins.
    size_t n = std::min<size_t>(name.size(), CDiskEntry::kMaxName);
    while (n < name.size() && n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(entry.name, name.data(), n);
    TitleCaseName(entry.name);
}

void CDiskBox::Append(CDiskEntry&& entry) {
    entries_.push_back(std::move(entry));
}

void CDiskBox::AddDiskImage(const Disk64Dos& image, const char16_t* path) {
    CDiskEntry entry;
    entry.kind = CDiskEntry::kKindD64;
    entry.image = image.Bytes();
    SetEntryName(entry, path);
    Append(std::move(entry));
}

bool CDiskBox::AddFile(ISStream& stream) {
    const char16_t* name = stream.Name();
    const std::u16string path = name ? name : u"";
    if (path.size() <= 4) return false;
    CDiskEntry entry;
    if (EndsWith(path, ".d64") || EndsWith(path, ".x64")) {
        Disk64Dos image;
        if (!image.LoadImage(stream, true) || image.TrackCount() == 0) return false;
        entry.kind = CDiskEntry::kKindD64;
        entry.image = image.Bytes();
    } else if (EndsWith(path, ".g64")) {
        G64 image;
        if (!image.LoadFile(stream)) return false;
        entry.kind = CDiskEntry::kKindG64;
        entry.image = image.Image();
        if (!UsableImage(entry.kind, entry.image)) return false;
    } else {
        return false;
    }
    SetEntryName(entry, path.c_str());
    Append(std::move(entry));
    return true;
}

void CDiskBox::Clear(bool keepDrives) {
    entries_.clear();
    std::fill(std::begin(held_), std::end(held_), -1);
    changed_ = false;
    selected_ = 0;
    EndEditing();
    if (keepDrives) return;
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d)
        if (Disk64* disk = DriveDisk(d)) disk->SetReference(-1);
}

int32_t CDiskBox::FindEntry(const char16_t* path) const {
    if (!path) return -1;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].path == path) return int32_t(i);
    return -1;
}

bool CDiskBox::GetEntryImage(int32_t index, Disk64Dos& image) const {
    if (!ValidIndex(index) || entries_[index].kind != CDiskEntry::kKindD64) return false;
    image.ResetImage(entries_[index].image.ConstData(), entries_[index].image.Size());
    return true;
}

bool CDiskBox::SetEntryImage(int32_t index, const TBuffer& image) {
    if (!ValidIndex(index) || entries_[index].kind != CDiskEntry::kKindD64) return false;
    entries_[index].image = TBuffer(image.ConstData(), image.Size());
    changed_ = true;
    return true;
}

void CDiskBox::CommitRename() {
    if (editing_ >= 0 && ValidIndex(editEntry_)) {
        CDiskEntry& entry = entries_[editEntry_];
        std::memset(entry.name, 0, sizeof entry.name);
        std::memcpy(entry.name, edit_, strnlen(edit_, CDiskEntry::kMaxName));
        changed_ = true;
    }
    EndEditing();
}

void CDiskBox::EndEditing() {
    editing_ = -1;
    editEntry_ = -1;
    blink_ = 0;
}

void CDiskBox::Close() {
    EndEditing();
    if (board_.ActiveBoard() == this) board_.CloseMenu();
}

// ---- files and dialogs -----------------------------------------------------------------

int32_t CDiskBox::SaveEntry(int32_t index) {
    if (!ValidIndex(index)) return kSaveFailed;
    // A drive holding the disk hands over what it wrote first.
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d)
        if (const Disk64* disk = DriveDisk(d); disk && disk->Reference() == index)
            StoreDriveDisk(d);
    const CDiskEntry& entry = entries_[index];
    const char* extension = entry.kind == CDiskEntry::kKindG64 ? ".g64" : ".d64";
    std::u16string path = u"MyDisk" + platform::FromUtf8(extension);
    if (!entry.path.empty()) {
        const size_t cut = LastSeparator(entry.path);
        path = cut == std::u16string::npos ? entry.path : entry.path.substr(cut + 1);
    }
    if (!board_.FileDialog(path, kSaveFilter, nullptr, true)) return kSaveCancelled;
    if (!EndsWith(path, ".d64") && !EndsWith(path, ".g64")) path += platform::FromUtf8(extension);

    Disk64 disk;
    if (!BuildDisk(entry, -1, disk)) return kSaveFailed;
    // The disk picks its form by the name: a GCR image for ".g64", else the sectors.
    CSMem out(TBuffer(), path.c_str());
    out.Reset(true, nullptr, 0);
    if (!disk.Save(out) || out.Failed()) return kSaveFailed;
    const TBuffer bytes = out.ReadAll();
    // Through a temporary file renamed over the old one: a failed write loses nothing.
    return platform::WriteFileReplacing(path.c_str(), bytes.ConstData(), bytes.Size())
               ? kSaveWritten
               : kSaveFailed;
}

void CDiskBox::AddDisksDialog() {
    std::vector<std::u16string> paths;
    const uint32_t count = board_.MultiFileDialog(paths, kMaxDialogFiles, kAddFilter, nullptr);
    for (uint32_t i = 0; i < count && i < paths.size() && i < kMaxDialogFiles; ++i) {
        CSFile file(paths[i].c_str());
        AddFile(file);
    }
    Draw();
}

void CDiskBox::OpenDroppedFiles(const tFileList& files) {
    for (uint32_t i = 0; i < files.count && i < kMaxDroppedFiles; ++i) {
        CSFile file(files.paths[i].c_str());
        AddFile(file);
    }
    Draw();
}

void CDiskBox::ModifyEntry(int32_t index) {
    if (!ValidIndex(index)) return;
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d) {
        const Disk64* disk = DriveDisk(d);
        if (!disk || disk->Reference() != index) continue;
        Close();
        board_.OpenDiskModPage(d, -1);
        return;
    }
    // The editor reads sector images: a G64 entry is edited only in a drive.
    if (entries_[index].kind != CDiskEntry::kKindD64) return;
    Close();
    board_.OpenDiskModPage(-1, index);
}

// ---- snapshot block --------------------------------------------------------------------

bool CDiskBox::SaveState(ISStream* stream) {
    if (!stream) return false;
    const bool mode = stream->HasMode();
    if (!mode)
        for (int32_t d = kFirstDrive; d <= kLastDrive; ++d)
            StoreDriveDisk(d);
    WriteBlock(*stream, !mode);
    if (!mode) changed_ = false;
    return !stream->Failed();
}

void CDiskBox::SaveEmptyState(ISStream& stream) {
    WriteBlock(stream, false);
}

void CDiskBox::WriteBlock(ISStream& stream, bool withEntries) {
    TBlockWriter block(stream, kStateVersion);
    stream.WriteU32(withEntries ? uint32_t(entries_.size()) : 0);
    if (!withEntries) return;
    for (const CDiskEntry& entry : entries_) {
        stream.WriteU32(entry.kind);
        const uint32_t nameLength = uint32_t(strnlen(entry.name, CDiskEntry::kMaxName));
        stream.WriteU32(nameLength);
        if (nameLength) stream.WriteBuffer(TBuffer(entry.name, nameLength));
        TBuffer packed = entry.image;
        if (!packed.IsEmpty() && !packed.CompressInPlace()) {
            stream.MarkFailed();
            return;
        }
        stream.WriteU32(packed.Size());
        if (!packed.IsEmpty()) stream.WriteBuffer(packed);
    }
}

bool CDiskBox::LoadState(ISStream* stream) {
    if (!stream) return false;
    std::vector<CDiskEntry> loaded;
    if (!ReadBlock(*stream, loaded)) {
        stream->MarkFailed();
        return false;
    }
    Clear(true);
    entries_ = std::move(loaded);
    return true;
}

bool CDiskBox::ReadBlock(ISStream& stream, std::vector<CDiskEntry>& entries) {
    // The block version is read only from streams of version 5 on; any value is taken.
    TBlockReader block(stream);
    uint32_t count = 0;
    stream.ReadU32(&count);
    uint64_t total = 0;
    // Every entry is read before it counts: a count the stream cannot hold fails at the
    // first entry that is cut.
    for (uint32_t i = 0; i < count; ++i) {
        CDiskEntry entry;
        uint32_t nameLength = 0, imageLength = 0;
        stream.ReadU32(&entry.kind);
        stream.ReadU32(&nameLength);
        if (stream.Failed() || entry.kind > CDiskEntry::kKindG64 ||
            nameLength > CDiskEntry::kMaxName)
            return false;
        if (nameLength) {
            TBuffer name;
            if (!stream.ReadBuffer(&name, nameLength)) return false;
            std::memcpy(entry.name, name.ConstData(), nameLength);
        }
        stream.ReadU32(&imageLength);
        if (stream.Failed() || imageLength > kMaxStateCompressed) return false;
        if (imageLength) {
            if (!stream.ReadBuffer(&entry.image, imageLength)) return false;
            if (!entry.image.UncompressInPlace(kMaxStateImage)) return false;
            if (!UsableImage(entry.kind, entry.image)) return false;
            total += entry.image.Size();
            if (total > kMaxStateTotal) return false;
        }
        entries.push_back(std::move(entry));
    }
    return !stream.Failed();
}

void CDiskBox::Keep(tKept& kept) {
    kept.entries = entries_;
    std::copy(std::begin(held_), std::end(held_), kept.held);
    kept.changed = changed_;
    kept.selected = selected_;
    for (int32_t d = 0; d < int32_t(kDevices); ++d) {
        const Disk64* disk = DriveDisk(d);
        kept.hasDisk[d] = disk && disk->Reference() != -1;
        if (kept.hasDisk[d]) kept.disks[d] = *disk;
    }
}

void CDiskBox::Restore(const tKept& kept) {
    entries_ = kept.entries;
    std::copy(std::begin(kept.held), std::end(kept.held), held_);
    changed_ = kept.changed;
    selected_ = kept.selected;
    for (int32_t d = kFirstDrive; d <= kLastDrive; ++d) {
        if (!kept.hasDisk[d]) continue;
        Disk64* disk = DriveDisk(d);
        if (!disk) continue;
        *disk = kept.disks[d];
        if (ISerial* device = DriveAt(d)) device->MediumChanged();
    }
}

} // namespace CPU
