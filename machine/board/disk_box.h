#pragma once

// CPU::CDiskBox: the machine's shelf of disk images (D64 sector images and G64 GCR
// images held in memory), any of which goes into one of the drives 8-11 as the disk of a
// true 1541. It is a full-screen page (kind 4) drawn on the overlay and a service of the
// board: the media loader fills it, the board's disk insertion looks up an entry of the
// same path first, the disk editor reads and replaces entry images, and snapshots carry
// the whole box.
//
// A drive's disk (CPU::Disk64) carries the index of the entry it was made from as its
// reference. What the drive writes goes back into that entry when the disk leaves the
// drive, when a snapshot is taken and when the entry is saved to a file. The machine
// stands still while the page is open.
//
//   disk_box.h        this interface
//   disk_box.cpp      entries, drives, names, saving and the snapshot block
//   disk_box_page.cpp drawing, keys, characters and the mouse

#include <cstdint>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "machine/interfaces/board.h"
#include "media/disk/disk64.h"
#include "media/loader/media_loader.h"

namespace CPU {

class CBoard;
class Disk64Dos;
class ISerial;
class ISStream;

struct CDiskEntry {
    static constexpr uint32_t kKindD64 = 0; // a D64 sector image
    static constexpr uint32_t kKindG64 = 1; // a G64 file's GCR image
    // The name field: 63 bytes of 8-bit text and the terminator.
    static constexpr uint32_t kNameField = 64;
    static constexpr uint32_t kMaxName = kNameField - 1;

    uint32_t kind = kKindD64;
    char name[kNameField] = {};
    // The host path the image came from; empty for disks made in memory or loaded from a
    // snapshot.
    std::u16string path;
    // The whole image in its kind's form.
    TBuffer image;
};

class CDiskBox : public IBoard, public IDiskBox {
public:
    // The first and last drive numbers the box serves.
    static constexpr int32_t kFirstDrive = 8;
    static constexpr int32_t kLastDrive = 11;
    static constexpr uint32_t kDevices = 16;

    // The page: character rows and columns on the overlay.
    static constexpr int32_t kTitleRow = 3;
    static constexpr int32_t kListColumn = 4;
    static constexpr int32_t kFirstEntryRow = 6; // entry i on row 6 + 2i
    static constexpr int32_t kShortcutRow = 24;
    static constexpr int32_t kBlinkMs = 300;
    // Renaming: at most 32 characters in an edit field of 72 bytes.
    static constexpr uint32_t kEditChars = 32;
    static constexpr uint32_t kEditField = 72;

    // The accelerator commands of the F10 and F11 keys.
    static constexpr uint32_t kCommandF10 = 32786;
    static constexpr uint32_t kCommandF11 = 32788;

    // Dialogs: at most this many files are added at once.
    static constexpr uint32_t kMaxDialogFiles = 16;
    static constexpr uint32_t kMaxDroppedFiles = 64;

    // Snapshot block.
    static constexpr uint16_t kStateVersion = 1;
    // No image a drive can use inflates beyond this.
    static constexpr uint32_t kMaxStateImage = Disk64::kMaxStateImage;
    static constexpr uint32_t kMaxStateCompressed = Disk64::kMaxStateCompressed;
    // What all the images of one snapshot may inflate to together: a stored box can
    // never ask for more memory than this (over a thousand D64 images).
    static constexpr uint64_t kMaxStateTotal = 256ull << 20;

    // Results of SaveEntry.
    static constexpr int32_t kSaveCancelled = -1;
    static constexpr int32_t kSaveFailed = 0;
    static constexpr int32_t kSaveWritten = 1;

    explicit CDiskBox(CBoard& board);
    ~CDiskBox() override;
    CDiskBox(const CDiskBox&) = delete;
    CDiskBox& operator=(const CDiskBox&) = delete;

    // ---- the page (IBoard) ----
    bool Run(uint32_t ms) override;
    uint32_t Kind() override { return kKindDiskBox; }
    void KeyDown(uint32_t virtualKey) override;
    void Char(uint32_t character) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    bool Command(uint32_t id) override;
    void OpenDroppedFiles(const tFileList& files) override;
    // The snapshot block. SaveState first stores every drive's changed disk back (not in
    // a stream with a mode set, which carries no entries) and then clears the changed
    // flag. LoadState leaves the box as it was when the block is refused.
    bool LoadState(ISStream* stream) override;
    bool SaveState(ISStream* stream) override;

    // ---- services ----
    // Prepares the page for opening: editing ends, the held drives are read from the
    // drives, entry 0 is selected and the page is drawn.
    void SyncWithDrives();
    // Appends a D64 entry holding a copy of the image, named after the path.
    void AddDiskImage(const Disk64Dos& image, const char16_t* path) override;
    // A disk image file by the last four characters of its name (any case): ".d64" and
    // ".x64" as a sector image, ".g64" as a GCR image. Files of other kinds and files
    // that do not read as a usable image add nothing. False when nothing was added.
    bool AddFile(ISStream& stream) override;
    // Removes every entry; held drives are forgotten. keepDrives leaves the drives'
    // references alone (a snapshot load puts entries back under them); otherwise every
    // 1541 among drives 8-11 forgets its entry. The disks stay in their drives.
    void Clear(bool keepDrives) override;
    // The first entry of exactly that path (paths differing in case are two files on
    // Linux), or -1.
    int32_t FindEntry(const char16_t* path) const;
    // Puts entry index into the drive (-1: drive 8) as the disk of a true 1541; with
    // storeFirst the disk the drive held goes back into its entry first. A drive that
    // holds the entry already gives it up (with -1 any holder does). False when the index
    // is outside the list or the drive could not take the disk.
    bool InsertEntry(int32_t index, int32_t drive, bool storeFirst);
    // The disk in the drive back into its entry when the drive wrote to it; true when
    // something was stored.
    bool StoreDriveDisk(int32_t drive);
    // The drive's disk back into its entry, and the drive forgets the entry (the
    // serial-device operations of the plugin host).
    void InsertFile(int32_t drive);
    // A drive holding the entry gives it back and leaves the bus; without keep, and when
    // no drive held it, the entry goes. A box that becomes empty closes its page. False
    // for an index outside the list.
    bool RemoveEntry(int32_t index, bool keep);
    // Puts every drive's entry back into it (after a snapshot load).
    void ReinsertAll();
    // A 1541 among drives 8-11 wrote to its disk, or an entry was changed here.
    bool AnyModified();
    // The disk editor's access to D64 entries; false for other entries.
    bool GetEntryImage(int32_t index, Disk64Dos& image) const;
    bool SetEntryImage(int32_t index, const TBuffer& image);
    // Saves the entry to a file chosen in the host's save dialog: kSaveWritten,
    // kSaveFailed or kSaveCancelled.
    int32_t SaveEntry(int32_t index);
    // Adds up to 16 files chosen in the host's open dialog.
    void AddDisksDialog();
    // The disk editor on the drive holding the entry, or on the D64 entry itself.
    void ModifyEntry(int32_t index);
    // The entry's path and name: the path's last part, "<unknown>" for a path without a
    // separator, in title case.
    static void SetEntryName(CDiskEntry& entry, const char16_t* path);
    // Ends renaming with the edited text as the entry's name.
    void CommitRename();

    // ---- what the front end, the loader and tests look at ----
    uint32_t EntryCount() const override { return uint32_t(entries_.size()); }
    const CDiskEntry& Entry(uint32_t index) const { return entries_[index]; }
    int32_t Selected() const { return selected_; }
    // The entry the drive holds as the page last saw it, -1 for none.
    int32_t Held(int32_t drive) const {
        return drive >= 0 && uint32_t(drive) < kDevices ? held_[drive] : -1;
    }
    bool IsChanged() const { return changed_; }
    bool IsEditing() const { return editing_ >= 0; }
    const char* EditText() const { return edit_; }
    int32_t BlinkState() const { return blink_; }

    // A failed snapshot load puts the box back exactly as it was: its entries and flags
    // and, for drives whose disk refers to an entry (the drive's own block keeps only
    // the reference), the disks themselves.
    struct tKept {
        std::vector<CDiskEntry> entries;
        int32_t held[kDevices];
        bool changed;
        int32_t selected;
        bool hasDisk[kDevices];
        Disk64 disks[kDevices];
    };
    void Keep(tKept& kept);
    void Restore(const tKept& kept);
    // The block without its entries and without storing the drives first: what a
    // machine's own backup needs, which Restore completes.
    void SaveEmptyState(ISStream& stream);

private:
    // The disk of the true 1541 at the number, or null.
    Disk64* DriveDisk(int32_t drive) const;
    ISerial* DriveAt(int32_t drive) const;
    bool ValidIndex(int32_t index) const { return index >= 0 && uint32_t(index) < entries_.size(); }
    // The drive leaves the bus and forgets the entry it held.
    void Eject(int32_t drive);
    void Append(CDiskEntry&& entry);
    void EndEditing();
    void Close();
    void WriteBlock(ISStream& stream, bool withEntries);
    bool ReadBlock(ISStream& stream, std::vector<CDiskEntry>& entries);

    // ---- the page (disk_box_page.cpp) ----
    void Draw();
    void Act(uint32_t virtualKey);
    void EditKey(uint32_t virtualKey);

    CBoard& board_;
    std::vector<CDiskEntry> entries_;
    int32_t selected_ = 0;
    int32_t held_[kDevices];
    bool changed_ = false;
    // Renaming: the cursor (-1 while no name is edited), the entry, the blink state (0
    // off, 1 and 2 alternate) and its timer.
    int32_t editing_ = -1;
    int32_t editEntry_ = -1;
    int32_t blink_ = 0;
    int32_t blinkMs_ = kBlinkMs;
    char edit_[kEditField] = {};
    bool presentPending_ = false; // drawn before the page became active
};

} // namespace CPU
