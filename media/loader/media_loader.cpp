#include "media/loader/media_loader.h"

#include <cstdio>

#include "base/ascii.h"
#include "machine/callback.h"
#include "machine/cpu/processor.h"
#include "machine/memory/memory.h"
#include "media/files/cbm_file.h"
#include "media/loader/char_to_pc_key.h"

namespace CPU {

namespace {

constexpr const char* kErrorLoading = "Error Loading File";
constexpr const char* kErrorLoadingTune = "Error Loading SID File";
constexpr const char* kLoaded = "File Loaded Successfully";
constexpr uint16_t kBasicStart = 0x0801;
// A program file with its PC64 header.
constexpr uint32_t kProgramFileBytes = TCbmFile::kContainerHeader + MediaLoader::kProgramBytes;

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The last four characters of the name, ASCII letters folded to lower case.
std::string Extension(const char16_t* name, size_t length) {
    std::string out;
    for (size_t i = length - 4; i < length; ++i) {
        const char16_t c = AsciiLower(name[i]);
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

} // namespace

MediaLoader::MediaLoader(IMediaMachine* machine)
    : machine_(machine), fileCopy_(std::make_unique<CSMem>()) {}

MediaLoader::~MediaLoader() {
    // A pending start must not call into a loader that is gone.
    machine_->Processor().Timers().CancelAll(this);
}

bool MediaLoader::LoadFile(ISStream& stream, int32_t entry, bool autostart) {
    const char16_t* name = stream.Name();
    const size_t length = name ? Length(name) : 0;
    if (!stream.IsOpen() || length <= 4) {
        if (stream.EntryCount() == 0) return false;
        // A folder of snapshots is offered by the snapshot chooser, not here yet.
        Fail(stream, kErrorLoading, "a folder of snapshots, which this version cannot open yet");
        return true;
    }
    entry_ = entry;
    lastName_.assign(name, length);
    const std::string ext = Extension(name, length);
    if (ext == ".prg" || ext == ".p00") {
        StartLoaded(stream, kKindProgram, autostart);
        return true;
    }
    if (ext == ".crt") {
        // The cartridge starts itself: mounting and starting are the same.
        if (!machine_->ResetWithCartridge(&stream))
            Fail(stream, kErrorLoading, "not a cartridge image this version can use");
        return true;
    }
    if (ext == ".d64" || ext == ".g64" || ext == ".x64") {
        // TODO(autostart): with autostart the load command for the disk's first file is
        // typed once the drive is ready; the disk only goes into the drive for now.
        if (machine_->InsertDisk(&stream))
            machine_->ShowStatus(kLoaded);
        else
            Fail(stream, kErrorLoading, "not a disk image this version can use");
        return true;
    }
    static const char* const kLater[] = {".cvt", ".usr", ".seq", ".s00", ".u00", ".tap",
                                         ".wav", ".s64", ".t64", ".sid", ".asm", ".zip"};
    for (const char* known : kLater) {
        if (ext == known) {
            Fail(stream, kErrorLoading, "a kind of file this version cannot open yet");
            return true;
        }
    }
    // Any other extension: nothing happens.
    machine_->MediumUnknown(name);
    return true;
}

const MediaLoader::tKindRules& MediaLoader::RulesOf(uint32_t kind) {
    static constexpr tKindRules kRules[] = {
        {kKindProgram, kErrorLoading, kProgramFileBytes, &MediaLoader::CheckProgram},
        {kKindTune, kErrorLoadingTune, kMaxWholeFileBytes, nullptr},
        {kKindDisk, kErrorLoading, kMaxWholeFileBytes, nullptr},
        {kKindTapeArchive, kErrorLoading, kMaxWholeFileBytes, nullptr},
        {kKindTape, kErrorLoading, kMaxWholeFileBytes, nullptr},
        {kKindAssembler, kErrorLoading, kMaxWholeFileBytes, nullptr},
        {kKindCollection, kErrorLoading, kMaxWholeFileBytes, nullptr},
    };
    for (const tKindRules& rules : kRules)
        if (rules.kind == kind) return rules;
    static constexpr tKindRules kOther = {0, kErrorLoading, kMaxWholeFileBytes, nullptr};
    return kOther;
}

const platform::tFileFilter MediaLoader::kOpenFilesFilter = {
    "Ombrel Files (*.d64; *.g64; *.crt; *.tap; *.t64; *.x64; *.s64; *.zip; *.prg; *.p00; "
    "*.sid; *.wav; *.asm)",
    "*.d64;*.g64;*.crt;*.tap;*.t64;*.x64;*.s64;*.zip;*.prg;*.p00;*.sid;*.wav;*.asm"};

bool MediaLoader::OpenFiles(const std::u16string* names, uint32_t count) {
    std::vector<std::u16string> chosen;
    if (!names || count == 0) {
        count = machine_->MultiFileDialog(chosen, kOpenFilesMax, kOpenFilesFilter, "Open");
        if (count == 0 || chosen.size() < count) return false;
        names = chosen.data();
    }
    // TODO(media loader): the collection disk, several files collected onto it and the
    // snapshot stepping of the names "*" and "*-" come with the loader's disk work; until
    // then the last name alone is loaded.
    if (!machine_->AskSaveDiskChanges(true)) return false;
    const std::u16string& last = names[count - 1];
    if (last.size() <= 4) return false;
    CSFile file(last.c_str());
    return LoadFile(file, 0, false);
}

void MediaLoader::StartLoaded(ISStream& stream, uint32_t kind, bool autostart) {
    kind_ = kind;
    step_ = 0;
    const tKindRules& rules = RulesOf(kind);
    // A kind read whole is refused beyond the cap before a byte of it is read.
    if (rules.readLimit == kMaxWholeFileBytes && stream.Size() > int64_t{kMaxWholeFileBytes}) {
        Fail(stream, rules.failure, "larger than any medium (64 MiB)");
        return;
    }
    if (!autostart) {
        Autostart(stream, false);
        return;
    }
    // The caller's stream need not outlive this call.
    fileCopy_ = std::make_unique<CSMem>(stream.ReadAllUpTo(rules.readLimit), stream.Name());
    if (rules.check && !(this->*rules.check)(*fileCopy_)) return;
    Arm(kStartDelay);
}

void MediaLoader::Fail(ISStream& stream, const char* status, const char* reason) {
    const char16_t* name = stream.Name();
    machine_->MediumFailed(name ? name : u"", status, reason);
}

void MediaLoader::Autostart(ISStream& stream, bool start) {
    if (step_ != 0) {
        TypeStep();
        return;
    }
    switch (kind_) {
    case kKindProgram: LoadProgram(stream, start); break;
    default:
        Fail(stream, RulesOf(kind_).failure, "a kind of file this version cannot open yet");
        break;
    }
}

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
    // Entry 2: a file without a load address, all of it at $0801.
    skip = 0;
    address = kBasicStart;
    if (entry_ != 2) {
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
    if (address == 0x0800 || address == kBasicStart) {
        typed_ = "RUN\n";
    } else {
        char line[16];
        std::snprintf(line, sizeof(line), "SYS%u\n", static_cast<unsigned>(address));
        typed_ = line;
    }
    ScheduleTyping();
}

void MediaLoader::ScheduleTyping() {
    step_ = 1;
    Arm(kKeyStep);
}

void MediaLoader::TypeStep() {
    const uint64_t keyEvents = uint64_t{typed_.size()} * 2;
    if (step_ > keyEvents) {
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

} // namespace CPU
