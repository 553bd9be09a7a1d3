#pragma once

// MediaLoader: turns a host file into something the machine uses, by the file's
// extension, and starts it by typing the BASIC commands a user would type.
//
//   media_loader.h    this interface, and what the loader sees of the machine
//   media_loader.cpp  files by extension, several files at once, snapshot stepping
//   autostart.cpp     each kind's action, the typed commands, the device's idle hook
//   zip_archive.h     ZIP archives, whose members load like dropped files
//
// Programs go into memory, disk images and T64 archives into drive 8 (a true 1541),
// tapes and recordings into the tape drive, assembler sources are assembled into
// memory, cartridges and snapshots restart the machine. Loose Commodore files dropped
// together are written onto one "collection" disk, and several disk images go into the
// disk box. With start on, the loader then types "RUN", "SYS<address>",
// LOAD"*",8,1 or LOAD, and "RUN" once the drive or the tape reports that it has gone
// idle. Typing travels the road of real keys, paced by the processor's cycle timers.
//
// Every medium that cannot be used is reported through IMediaMachine::MediumFailed with
// its name, its status text and the reason, whichever kind it is and whenever its action
// runs; a file that the loader takes nothing from (an unknown kind, an archive without
// usable members) goes to MediumIgnored.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/callback.h"
#include "machine/state/stream.h"
#include "media/disk/disk64_dos.h"
#include "platform/dialogs.h"

namespace CPU {

class CMemory;
class CProcessor;
class IProgress;
class ISerial;
class ITape;
class PsidFile;
class TCbmFile;

// The services of the machine's disk box that the loader uses.
class IDiskBox {
public:
    virtual ~IDiskBox() = default;
    // Removes every entry; with keepDrives false the drives' disks stay in them but no
    // longer belong to an entry.
    virtual void Clear(bool keepDrives) = 0;
    // A disk image file (".d64", ".x64", ".g64") as an entry named after the stream;
    // false when nothing was added.
    virtual bool AddFile(ISStream& stream) = 0;
    // An entry holding a copy of the image, named after the path.
    virtual void AddDiskImage(const Disk64Dos& image, const char16_t* path) = 0;
    virtual uint32_t EntryCount() const = 0;
};

// What the loader uses of the machine. The defaults stand for a machine without the
// part: a medium that needs it fails.
class IMediaMachine {
public:
    virtual ~IMediaMachine() = default;
    virtual void KeyDown(uint32_t virtualKey) = 0;
    virtual void KeyUp(uint32_t virtualKey) = 0;
    virtual void ShowStatus(const char* text) = 0;
    // A medium could not be loaded: status is the text the status line shows, reason
    // says why in a few words. The machine shows the status; others may say more.
    virtual void MediumFailed(const char16_t* name, const char* status, const char* reason) {
        (void)name, (void)reason;
        ShowStatus(status);
    }
    // The loader took nothing from the file (a kind it does not open, an archive
    // without usable members): nothing happens and the status line shows nothing.
    virtual void MediumIgnored(const char16_t* name, const char* reason) {
        (void)name, (void)reason;
    }
    virtual bool Command(uint32_t id) = 0;
    virtual CMemory& Memory() = 0;
    virtual CProcessor& Processor() = 0;
    // A hard reset with the cartridge image of the stream plugged in; false when the
    // image could not be used.
    virtual bool ResetWithCartridge(ISStream* cartridge) = 0;

    // Drives and the tape.
    // A disk image into drive 8: the disk box's entry of that name, else the image read
    // into a true 1541's disk. False when the image cannot be used.
    virtual bool InsertDisk(ISStream* stream) {
        (void)stream;
        return false;
    }
    // A T64 archive into drive 8 as a disk holding its files.
    virtual bool InsertFile(ISStream* stream) {
        (void)stream;
        return false;
    }
    // The medium 0 of the device of that kind at the number (-1: 8), attaching one when
    // the number holds another kind: for a true 1541 its Disk64. Null when none.
    virtual void* MountOnDrive(uint32_t kind, int32_t number) {
        (void)kind, (void)number;
        return nullptr;
    }
    // The serial device with that number (-1: whatever the bus holds, a hub included).
    virtual ISerial* GetDevice(int32_t number) {
        (void)number;
        return nullptr;
    }
    virtual ITape* Tape() { return nullptr; }
    // The tape drive becomes this one (owned), the previous one is deleted.
    virtual void SetTape(ITape* tape);
    // What reports the progress of long work (a recording converted), or null.
    virtual IProgress* Progress() { return nullptr; }
    virtual void OpenDiskBrowser(int32_t drive, int32_t entry) { (void)drive, (void)entry; }
    // The disk box, or null when the machine has none.
    virtual IDiskBox* DiskBoxService() { return nullptr; }

    // Snapshots.
    // Restores the machine from a snapshot stream; false when it could not.
    virtual bool RestoreSnapshot(ISStream& stream) {
        (void)stream;
        return false;
    }
    // Offers the stream's entries (a folder's snapshots, an archive's members) in the
    // snapshot chooser, which keeps what it lists: the stream need not outlive the call.
    // False when there is no chooser to take them.
    virtual bool SelectSnapshot(ISStream& stream, bool autostart) {
        (void)stream, (void)autostart;
        return false;
    }

    // The user.
    // Whether the load may go on: the user is offered to save changed disks first;
    // false when they cancel (only when mayCancel).
    virtual bool AskSaveDiskChanges(bool mayCancel) {
        (void)mayCancel;
        return true;
    }
    // The open dialog with several files allowed: at most `max` chosen paths; their
    // number, 0 when nothing was chosen (a machine without a window chooses nothing).
    virtual uint32_t MultiFileDialog(std::vector<std::u16string>& paths, uint32_t max,
                                     const platform::tFileFilter& filter, const char* title) {
        (void)paths, (void)max, (void)filter, (void)title;
        return 0;
    }

    // Tunes.
    // A tune with its song menu (shown with show): a soft power-on, then the song (−1:
    // the tune's start song). The front end's; the bare machine plays nothing.
    virtual void PlaySidFile(PsidFile& tune, int32_t song, bool show) {
        (void)tune, (void)song, (void)show;
    }
};

class MediaLoader {
public:
    // Kind codes by extension.
    static constexpr uint32_t kKindProgram = 3;
    static constexpr uint32_t kKindTune = 4;
    static constexpr uint32_t kKindDisk = 5;
    static constexpr uint32_t kKindTapeArchive = 6;
    static constexpr uint32_t kKindTape = 7;
    static constexpr uint32_t kKindAssembler = 8;
    static constexpr uint32_t kKindCollection = 9;

    // Machine cycles from the start request to the kind's action, while the machine
    // boots to the READY prompt; then between the action and the first key, between any
    // two key events, before the end step, and from the device's idle event to "RUN".
    static constexpr uint32_t kStartDelay = 2390520;
    static constexpr uint32_t kKeyStep = 70000;
    // The step value once typing has finished.
    static constexpr uint32_t kTypingDone = 0xFFFFFFFFu;
    // The tape's PLAY key, pressed after a typed "LOAD".
    static constexpr uint32_t kCommandTapePlay = 32781;
    // What of a program file reaches memory: the load address and 64 KB.
    static constexpr uint32_t kProgramBytes = 2 + 0x10000;
    // The drive the loader uses.
    static constexpr int32_t kDrive = 8;
    // A drop passes at most kMaxNames names.
    static constexpr uint32_t kMaxNames = 64;

    // The collection disk's name on the disk and in the disk box.
    static constexpr const char* kCollectionDiskName = "FILES";
    static constexpr const char16_t* kCollectionPath = u"\\Files-Collection.d64";
    // What the open dialog offers: room for 16 paths, the loader's file types.
    static constexpr uint32_t kOpenFilesMax = 16;
    static const platform::tFileFilter kOpenFilesFilter;

    // machine is not owned and must outlive the loader. closeOwner, when bound, is
    // called before a medium is loaded (a menu that owns this loader closes itself).
    explicit MediaLoader(IMediaMachine* machine, TCallback closeOwner = {});
    ~MediaLoader();
    MediaLoader(const MediaLoader&) = delete;
    MediaLoader& operator=(const MediaLoader&) = delete;

    // Loads one file by its extension; with autostart it is started later. True when
    // the file was taken, also when it then fails with a status text and for a kind the
    // loader does not open; false only for a stream that is not open (or whose name is
    // too short to tell its kind) and offers no entries. A new load drops what an
    // earlier start still had to do.
    bool LoadFile(ISStream& stream, int32_t entry, bool autostart);
    // Dropped or chosen files (no names: the open dialog), mounted without a start.
    // Several files are collected first: disk images into the disk box, Commodore files
    // onto the collection disk; then the last one is loaded. The result of that load;
    // false when nothing was loaded.
    bool OpenFiles(const std::u16string* names, uint32_t count);
    // The same for streams already open (an archive's members), with start and entry.
    bool LoadStreams(ISStream* const* streams, uint32_t count, bool autostart, int32_t entry);
    // Loads the snapshot after (or before) the last file loaded, in its folder, wrapping
    // round; false when there is none.
    bool StepSnapshot(bool previous);
    // One file of several: a disk image into the disk box, a Commodore file onto the
    // collection disk; other files and files that do not fit are left out.
    void CollectFilesToDisk(ISStream& stream);
    // The next or previous ".s64" file of the last name's folder (the folder listed
    // without regard to case), as a path; empty when there is none.
    std::u16string FindSnapshotInFolder(bool previous);
    // Without autostart the kind's action runs at once; with it the file is copied and
    // the action runs kStartDelay cycles later. No kind reads past what it can use: a
    // program only as far as memory reaches, any other kind whole, and a file larger
    // than kMaxWholeFileBytes is refused before it is read. A kind that can tell a bad
    // file without running it (a program) refuses it at once, not after the delay.
    void StartLoaded(ISStream& stream, uint32_t kind, bool autostart);
    // Step 0: the kind's action on the stream; later steps: the next typing event.
    void Autostart(ISStream& stream, bool start);
    // The hook on drive 8's and the tape's event lists: event 1 after typing has
    // finished types "RUN" and leaves the lists.
    intptr_t OnDeviceIdle(intptr_t event);

    uint32_t Step() const { return step_; }
    const std::string& TypedText() const { return typed_; }
    uint32_t Kind() const { return kind_; }
    int32_t CollectCount() const { return collectCount_; }
    const Disk64Dos& CollectionDisk() const { return collection_; }
    const std::u16string& LastName() const { return lastName_; }

private:
    // What the loader knows of each kind: the status of its failure, the bytes of a file
    // it can use, and the check it makes on a file to be started (null: none).
    struct tKindRules {
        uint32_t kind;
        const char* failure;
        uint32_t readLimit;
        bool (MediaLoader::*check)(ISStream& stream);
    };
    static const tKindRules& RulesOf(uint32_t kind);

    // The roads of LoadFile.
    void ZipRoad(ISStream& stream, bool autostart);
    void CollectionRoad(ISStream& stream, const std::string& extension, bool autostart);
    // Several files at once: the disk box emptied, each file collected from the last to
    // the first, the collection disk added to the box beside other disks.
    void CollectAll(ISStream* const* streams, uint32_t count);
    void NewCollectionDisk();
    // Reads a Commodore file and writes it onto the collection disk; false when it could
    // not be read or did not fit.
    bool WriteToCollection(ISStream& stream, uint8_t type);
    void EmptyDiskBox();
    void CloseOwner();
    // Drops a pending start and the device hooks of an earlier one.
    void DropPendingStart();

    // autostart.cpp
    void LoadProgram(ISStream& stream, bool start);
    void LoadTape(ISStream& stream, bool start);
    void LoadDisk(ISStream& stream, bool start);
    void LoadCollection(bool start);
    void LoadAssembler(ISStream& stream, bool start);
    // With a disk in drive 8: the entry's action with start on.
    void StartDisk();
    void ChooseLoadCommand();
    // Reads a program file and its load address (none with entry 2); false, reported,
    // when the file is no program.
    bool ReadProgram(ISStream& stream, TCbmFile& file, uint16_t& address, uint32_t& skip);
    bool CheckProgram(ISStream& stream);
    // A disk image that a drive can use (a name for the disk box passes as it is).
    bool CheckDisk(ISStream& stream);
    // A tune is played with its song menu, with start on or off; one the loader does not
    // play is reported.
    bool ReadTune(ISStream& stream, PsidFile& tune);
    bool CheckTune(ISStream& stream);
    void PlayTune(ISStream& stream);
    // "RUN" for a program at the start of BASIC, else "SYS<address>".
    void TypeStartCommand(uint16_t address);
    void ScheduleTyping();
    void TypeStep();
    bool TypingEnded() const;
    void Hook();
    bool Unhook();
    TCallback IdleHook() { return TCallback::Of<&MediaLoader::OnDeviceIdle>(this); }
    intptr_t OnTimer(intptr_t);
    void Arm(uint32_t cycles);
    // Reports the stream's medium as failed, or as giving nothing.
    void Fail(ISStream& stream, const char* status, const char* reason);
    void Ignore(ISStream& stream, const char* reason);

    IMediaMachine* machine_;
    TCallback closeOwner_;
    uint32_t step_ = 0;
    Disk64Dos collection_;
    std::string typed_;
    uint32_t kind_ = 0;
    std::unique_ptr<CSMem> fileCopy_;
    // Whether the file copy came from a host file (an assembler source is then read
    // from its path, so that its includes and messages name files).
    bool copyIsHostFile_ = false;
    int32_t entry_ = 0;
    int32_t collectCount_ = 0;
    std::u16string lastName_;
};

} // namespace CPU
