#pragma once

// MediaLoader: turns a host file into something the machine uses, by the file's
// extension, and starts it by typing the BASIC commands a user would type.
//
// Program files (".prg", ".p00") are placed in memory at their load address; with start
// on, "RUN" or "SYS<address>" follows. Typing travels the road of real keys: PC keys
// pressed and released on the machine, paced in machine cycles by the processor's
// one-shot timer (one event per step; the loader is the timer's context).
//
// A cartridge image (".crt") hard-resets the machine with it plugged in; disk images
// (".d64", ".g64", ".x64") go into drive 8. Tapes, snapshots, tunes, archives and
// assembler sources are not read yet: they show "Error Loading File".
//
// Every medium that cannot be used is reported through IMediaMachine::MediumFailed with
// its name, its status text and the reason, whichever kind it is and whenever its action
// runs; a file of a kind the loader does not know goes to MediumUnknown.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/state/stream.h"
#include "platform/dialogs.h"

namespace CPU {

class CMemory;
class CProcessor;
class TCbmFile;

// What the loader uses of the machine.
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
    // A file of a kind the loader does not open: nothing happens, nothing is shown.
    virtual void MediumUnknown(const char16_t* name) { (void)name; }
    virtual bool Command(uint32_t id) = 0;
    virtual CMemory& Memory() = 0;
    virtual CProcessor& Processor() = 0;
    // A hard reset with the cartridge image of the stream plugged in; false when the
    // image could not be used.
    virtual bool ResetWithCartridge(ISStream* cartridge) = 0;
    // A disk image into drive 8 (a true 1541); false when the image cannot be used.
    virtual bool InsertDisk(ISStream* stream) {
        (void)stream;
        return false;
    }
    // The open dialog with several files allowed: at most `max` chosen paths; their
    // number, 0 when nothing was chosen (a machine without a window chooses nothing).
    virtual uint32_t MultiFileDialog(std::vector<std::u16string>& paths, uint32_t max,
                                     const platform::tFileFilter& filter, const char* title) {
        (void)paths, (void)max, (void)filter, (void)title;
        return 0;
    }
    // Before media are replaced: false when the user cancels the question about disk
    // changes that would be lost.
    virtual bool AskSaveDiskChanges(bool mayCancel) {
        (void)mayCancel;
        return true;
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
    // two key events and before the end step.
    static constexpr uint32_t kStartDelay = 2390520;
    static constexpr uint32_t kKeyStep = 70000;
    // The step value once typing has finished.
    static constexpr uint32_t kTypingDone = 0xFFFFFFFFu;
    // The tape's PLAY key, pressed after a typed "LOAD".
    static constexpr uint32_t kCommandTapePlay = 32781;
    // What of a program file reaches memory: the load address and 64 KB.
    static constexpr uint32_t kProgramBytes = 2 + 0x10000;

    // machine is not owned and must outlive the loader.
    explicit MediaLoader(IMediaMachine* machine);
    ~MediaLoader();
    MediaLoader(const MediaLoader&) = delete;
    MediaLoader& operator=(const MediaLoader&) = delete;

    // Loads one file by its extension; with autostart it is started later. False only
    // for a stream that is not open (or unnamed) and offers no entries.
    bool LoadFile(ISStream& stream, int32_t entry, bool autostart);
    // Dropped or chosen files, loaded without starting; with no names the open dialog
    // asks for them first. The result of the last load; false when nothing was loaded.
    bool OpenFiles(const std::u16string* names, uint32_t count);
    // What the open dialog offers: room for 16 paths, the loader's file types.
    static constexpr uint32_t kOpenFilesMax = 16;
    static const platform::tFileFilter kOpenFilesFilter;
    // Without autostart the kind's action runs at once; with it the file is copied and
    // the action runs kStartDelay cycles later. No kind reads past what it can use: a
    // program only as far as memory reaches, any other kind whole, and a file larger
    // than kMaxWholeFileBytes is refused before it is read. A kind that can tell a bad
    // file without running it (a program) refuses it at once, not after the delay.
    void StartLoaded(ISStream& stream, uint32_t kind, bool autostart);
    // Step 0: the kind's action on the stream; later steps: the next typing event.
    void Autostart(ISStream& stream, bool start);

    uint32_t Step() const { return step_; }
    const std::string& TypedText() const { return typed_; }
    uint32_t Kind() const { return kind_; }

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

    intptr_t OnTimer(intptr_t);
    void Arm(uint32_t cycles);
    void ScheduleTyping();
    void TypeStep();
    // Reports the stream's medium as failed.
    void Fail(ISStream& stream, const char* status, const char* reason);
    // Reads a program file and its load address (none with entry 2); false, reported,
    // when the file is no program.
    bool ReadProgram(ISStream& stream, TCbmFile& file, uint16_t& address, uint32_t& skip);
    bool CheckProgram(ISStream& stream);
    void LoadProgram(ISStream& stream, bool start);

    IMediaMachine* machine_;
    uint32_t step_ = 0;
    std::string typed_;
    uint32_t kind_ = 0;
    std::unique_ptr<CSMem> fileCopy_;
    int32_t entry_ = 0;
    std::u16string lastName_;
};

} // namespace CPU
