// Autostart: each kind's action, which places or mounts the medium, and with start on the
// BASIC commands a user would type to run it. One timer event per step: the action, then
// one key event each, 70000 cycles apart; a drive or tape that finishes loading fires
// its event list, and "RUN" follows.

#include <cstdio>

#include "assembler/assembler.h"
#include "machine/cia/serial_bridge.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "machine/memory/memory.h"
#include "media/disk/disk64.h"
#include "media/files/cbm_file.h"
#include "media/loader/char_to_pc_key.h"
#include "media/loader/media_loader.h"
#include "media/psid/psid_file.h"

namespace CPU {

namespace {

constexpr const char* kErrorLoading = "Error Loading File";
constexpr const char* kErrorLoadingTune = "Error Loading SID File";
constexpr const char* kLoaded = "File Loaded Successfully";
constexpr const char* kTapeAsDisk = "Tape Inserted as Floppy Disk";
constexpr const char* kDiskLoaded = "Disk Loaded Successfully";
constexpr const char* kAssembled = "ASM File successfully loaded.";
constexpr uint16_t kBasicStart = 0x0801;
// A program there is started with RUN too (BASIC's own start byte precedes $0801).
constexpr uint16_t kBasicStartByte = 0x0800;
// The status line shows this much of an assembler message.
constexpr size_t kStatusMessageChars = 46;
// The entry numbers of a disk start: -1 opens the disk browser; from 2 on, entry n is
// the directory's (n-1)-th file counted from 0.
constexpr int32_t kEntryBrowser = -1;
constexpr int32_t kEntryFirstNamed = 2;
// A program without a load address: LoadFile's entry 2.
constexpr int32_t kEntryNoLoadAddress = 2;

} // namespace

void MediaLoader::Autostart(ISStream& stream, bool start) {
    if (step_ != 0) {
        TypeStep();
        return;
    }
    switch (kind_) {
    case kKindProgram: LoadProgram(stream, start); break;
    case kKindTape: LoadTape(stream, start); break;
    case kKindDisk:
    case kKindTapeArchive: LoadDisk(stream, start); break;
    case kKindCollection: LoadCollection(start); break;
    case kKindAssembler: LoadAssembler(stream, start); break;
    case kKindTune: PlayTune(stream); break;
    default: Fail(stream, kErrorLoading, "a kind of file this version cannot open"); break;
    }
}

// ---- programs ---------------------------------------------------------------------------

bool MediaLoader::ReadProgram(ISStream& stream, TCbmFile& file, uint16_t& address, uint32_t& skip) {
    if (stream.Size() == 0) {
        Fail(stream, kErrorLoading, "empty");
        return false;
    }
    if (!file.LoadHostFile(stream, true, kProgramBytes)) {
        Fail(stream, kErrorLoading, "its PC64 header is damaged");
        return false;
    }
    const TBuffer& data = file.Data();
    if (data.IsEmpty()) {
        Fail(stream, kErrorLoading, "no program after its PC64 header");
        return false;
    }
    skip = 0;
    address = kBasicStart;
    if (entry_ != kEntryNoLoadAddress) {
        if (data.Size() < 2) {
            Fail(stream, kErrorLoading, "too short for a program's load address");
            return false;
        }
        address = static_cast<uint16_t>(data[0] | (data[1] << 8));
        skip = 2;
    }
    return true;
}

bool MediaLoader::CheckProgram(ISStream& stream) {
    TCbmFile file;
    uint16_t address = 0;
    uint32_t skip = 0;
    return ReadProgram(stream, file, address, skip);
}

void MediaLoader::LoadProgram(ISStream& stream, bool start) {
    TCbmFile file;
    uint16_t address = 0;
    uint32_t skip = 0;
    if (!ReadProgram(stream, file, address, skip)) return;
    CMemory& memory = machine_->Memory();
    uint8_t* ram = memory.Ram();
    if (!ram) {
        Fail(stream, kErrorLoading, "the machine has no memory");
        return;
    }
    // Straight into RAM, under ROM and I/O as well, and cut at the end of the 64 KB.
    file.CopyToMemory(skip, ram + address, CMemory::kRamSize - address);
    if (address == kBasicStart) file.SetBasicPointers(ram, skip);
    if (!start) {
        machine_->ShowStatus(kLoaded);
        return;
    }
    TypeStartCommand(address);
}

void MediaLoader::TypeStartCommand(uint16_t address) {
    if (address == kBasicStartByte || address == kBasicStart) {
        typed_ = "RUN\n";
    } else {
        char line[16];
        std::snprintf(line, sizeof(line), "SYS%u\n", static_cast<unsigned>(address));
        typed_ = line;
    }
    ScheduleTyping();
}

// ---- assembler sources ------------------------------------------------------------------

void MediaLoader::LoadAssembler(ISStream& stream, bool start) {
    uint8_t* ram = machine_->Memory().Ram();
    if (!ram) {
        Fail(stream, kErrorLoading, "the machine has no memory");
        return;
    }
    // The whole RAM is the code buffer: the code lands at its own addresses.
    uint32_t room = CMemory::kRamSize;
    uint16_t origin = 0;
    Ombrel::TExpPosition at;
    TString error;
    int32_t result;
    if (copyIsHostFile_) {
        // Read again from its path, so that includes are found beside it and messages
        // name the file.
        result = Ombrel::AssembleNamedFile(TString(stream.Name()), ram, &room, &origin, &at, &error,
                                           false, nullptr);
    } else {
        // An archive member has no path: its bytes are the source. A line feed at the end
        // keeps a one-line source from being taken for a file name.
        TBuffer bytes = stream.ReadAll();
        std::string text(reinterpret_cast<const char*>(bytes.ConstData()), bytes.Size());
        text += '\n';
        result = Ombrel::AssembleFile(TString::FromUtf8(text.c_str()), ram, &room, &origin, &at,
                                      &error, false);
    }
    if (result != Ombrel::kAsmOk) {
        const std::string message = error.Utf8Text();
        std::string status = message.substr(0, kStatusMessageChars);
        // A cut that ends between two words leaves no blank behind.
        while (!status.empty() && status.back() == ' ')
            status.pop_back();
        Fail(stream, status.c_str(), message.c_str());
        return;
    }
    if (room == 0) {
        Fail(stream, kErrorLoading, "the source assembles to no code");
        return;
    }
    if (!start) {
        machine_->ShowStatus(kAssembled);
        return;
    }
    TypeStartCommand(origin);
}

// ---- tapes ------------------------------------------------------------------------------

void MediaLoader::LoadTape(ISStream& stream, bool start) {
    ITape* tape = CreateTapeDevice();
    if (!tape) {
        Fail(stream, kErrorLoading, "this version has no tape drive");
        return;
    }
    if (!tape->Load(&stream, machine_->Progress())) {
        // The machine's tape stays as it was.
        delete tape;
        Fail(stream, kErrorLoading, "not a tape image or recording Ombrel can read");
        return;
    }
    machine_->SetTape(tape);
    if (!start) {
        machine_->ShowStatus(kLoaded);
        return;
    }
    typed_ = "LOAD\n";
    Hook();
    ScheduleTyping();
}

// ---- disks ------------------------------------------------------------------------------

bool MediaLoader::CheckDisk(ISStream& stream) {
    // An empty stream only names an entry of the disk box.
    if (!stream.IsOpen()) return true;
    Disk64 probe;
    if (probe.Open(stream)) return true;
    Fail(stream, kErrorLoading, "not a disk image Ombrel can use");
    return false;
}

// ---- tunes ------------------------------------------------------------------------------

bool MediaLoader::ReadTune(ISStream& stream, PsidFile& tune) {
    const char* refused = tune.Load(stream) ? tune.Refusal() : "cannot be read";
    if (refused) Fail(stream, kErrorLoadingTune, refused);
    return refused == nullptr;
}

bool MediaLoader::CheckTune(ISStream& stream) {
    PsidFile tune;
    return ReadTune(stream, tune);
}

void MediaLoader::PlayTune(ISStream& stream) {
    PsidFile tune;
    if (ReadTune(stream, tune)) machine_->PlaySidFile(tune, tune.SongOfEntry(entry_), true);
}

void MediaLoader::LoadDisk(ISStream& stream, bool start) {
    const bool disk = kind_ == kKindDisk;
    if (!(disk ? machine_->InsertDisk(&stream) : machine_->InsertFile(&stream))) {
        Fail(stream, kErrorLoading,
             disk ? "not a disk image Ombrel can use" : "not a T64 archive Ombrel can use");
        return;
    }
    if (!start) {
        machine_->ShowStatus(disk ? kLoaded : kTapeAsDisk);
        return;
    }
    StartDisk();
}

void MediaLoader::LoadCollection(bool start) {
    auto* disk = static_cast<Disk64*>(machine_->MountOnDrive(ISerial::kType1541, -1));
    if (!disk || !disk->SetImage(collection_, -1)) {
        CSMem named(TBuffer(), kCollectionPath);
        Fail(named, kErrorLoading, "drive 8 cannot take the collected files");
        return;
    }
    if (ISerial* drive = machine_->GetDevice(kDrive)) drive->MediumChanged();
    if (!start) {
        machine_->ShowStatus(kDiskLoaded);
        return;
    }
    StartDisk();
}

void MediaLoader::StartDisk() {
    if (entry_ == kEntryBrowser) {
        machine_->OpenDiskBrowser(kDrive, kEntryBrowser);
        return;
    }
    if (entry_ < kEntryBrowser) return;
    ChooseLoadCommand();
    Hook();
    ScheduleTyping();
}

void MediaLoader::ChooseLoadCommand() {
    typed_ = "LOAD\"*\",8,1\n";
    auto* disk = static_cast<Disk64*>(machine_->MountOnDrive(ISerial::kType1541, -1));
    if (!disk || entry_ < kEntryFirstNamed) return;
    Disk64Dos spare;
    const Disk64Dos& image = disk->SyncSectors(spare);
    const uint8_t* entry = image.IsEmpty() ? nullptr : image.DirEntry(entry_ - 1);
    // Only a slot that holds a file names one.
    if (!entry || entry[Disk64Dos::kEntryType] == 0 || entry[Disk64Dos::kEntryTrack] == 0) return;
    const uint8_t* name = entry + Disk64Dos::kEntryName;
    typed_ = "LOAD\"" +
             std::string(reinterpret_cast<const char*>(name), Disk64Dos::NameLength(name)) +
             "\",8,1\n";
}

// ---- typing -----------------------------------------------------------------------------

void MediaLoader::ScheduleTyping() {
    step_ = 1;
    Arm(kKeyStep);
}

bool MediaLoader::TypingEnded() const {
    // Past the release of the last key: an idle event between the last press and its
    // release would otherwise leave that key held.
    return step_ > uint64_t{typed_.size()} * 2;
}

void MediaLoader::TypeStep() {
    if (TypingEnded()) {
        step_ = kTypingDone;
        if (kind_ == kKindTape && typed_ == "LOAD\n") machine_->Command(kCommandTapePlay);
        return;
    }
    const char c = typed_[(step_ - 1) / 2];
    bool shift = false;
    uint32_t key;
    if (c == '"') {
        key = '2';
        shift = true;
    } else {
        key = CharToPcKey(c, shift);
    }
    if ((step_ - 1) % 2 == 0) {
        if (shift) machine_->KeyDown(kVkLShift);
        machine_->KeyDown(key);
    } else {
        machine_->KeyUp(key);
        if (shift) machine_->KeyUp(kVkLShift);
    }
    ++step_;
    Arm(kKeyStep);
}

intptr_t MediaLoader::OnTimer(intptr_t) {
    Autostart(*fileCopy_, true);
    return 0;
}

void MediaLoader::Arm(uint32_t cycles) {
    machine_->Processor().Timers().Arm(TCallback::Of<&MediaLoader::OnTimer>(this), cycles);
}

// ---- the devices' idle events -----------------------------------------------------------

void MediaLoader::Hook() {
    Unhook();
    // The tape for a tape, else drive 8 itself: a hub's list (with a printer or a second
    // drive on the bus) would never report drive 8's load.
    if (kind_ == kKindTape) {
        if (ITape* tape = machine_->Tape()) tape->Events().Add(IdleHook());
    } else if (ISerial* drive = machine_->GetDevice(kDrive)) {
        drive->Events().Add(IdleHook());
    }
}

bool MediaLoader::Unhook() {
    bool removed = false;
    if (ISerial* drive = machine_->GetDevice(kDrive)) removed = drive->Events().Remove(IdleHook());
    if (ITape* tape = machine_->Tape()) removed = tape->Events().Remove(IdleHook());
    return removed;
}

intptr_t MediaLoader::OnDeviceIdle(intptr_t event) {
    if (event != 1 || !TypingEnded()) return 1;
    typed_ = "RUN\n";
    step_ = 1;
    Arm(kKeyStep);
    return Unhook() ? 1 : 0;
}

} // namespace CPU
