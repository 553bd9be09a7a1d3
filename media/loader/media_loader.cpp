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
constexpr const char* kLoaded = "File Loaded Successfully";
constexpr uint16_t kBasicStart = 0x0801;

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
    CProcessor::tOneShot& timer = machine_->Processor().OneShot();
    if (timer.callback.Object() == this) {
        timer.remaining = 0;
        timer.callback = TCallback();
    }
}

bool MediaLoader::LoadFile(ISStream& stream, int32_t entry, bool autostart) {
    const char16_t* name = stream.Name();
    const size_t length = name ? Length(name) : 0;
    if (!stream.IsOpen() || length <= 4) {
        if (stream.EntryCount() == 0) return false;
        // A folder of snapshots is offered by the snapshot chooser, not here yet.
        machine_->ShowStatus(kErrorLoading);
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
        if (!machine_->ResetWithCartridge(&stream)) machine_->ShowStatus(kErrorLoading);
        return true;
    }
    if (ext == ".d64" || ext == ".g64" || ext == ".x64") {
        // TODO(autostart): with autostart the load command for the disk's first file is
        // typed once the drive is ready; the disk only goes into the drive for now.
        machine_->ShowStatus(machine_->InsertDisk(&stream) ? kLoaded : kErrorLoading);
        return true;
    }
    static const char* const kLater[] = {".cvt", ".usr", ".seq", ".s00", ".u00", ".tap",
                                         ".wav", ".s64", ".t64", ".sid", ".asm", ".zip"};
    for (const char* known : kLater) {
        if (ext == known) {
            machine_->ShowStatus(kErrorLoading);
            return true;
        }
    }
    // Any other extension: nothing happens.
    return true;
}

void MediaLoader::StartLoaded(ISStream& stream, uint32_t kind, bool autostart) {
    kind_ = kind;
    step_ = 0;
    if (!autostart) {
        Autostart(stream, false);
        return;
    }
    // The caller's stream need not outlive this call.
    fileCopy_ = std::make_unique<CSMem>(stream.ReadAll(), stream.Name());
    Arm(kStartDelay);
}

void MediaLoader::Autostart(ISStream& stream, bool start) {
    if (step_ != 0) {
        TypeStep();
        return;
    }
    switch (kind_) {
    case kKindProgram: LoadProgram(stream, start); break;
    default: machine_->ShowStatus(kErrorLoading); break;
    }
}

void MediaLoader::LoadProgram(ISStream& stream, bool start) {
    TCbmFile file;
    if (!file.LoadHostFile(stream, true)) {
        machine_->ShowStatus(kErrorLoading);
        return;
    }
    const TBuffer& data = file.Data();
    // Entry 2: a file without a load address, all of it at $0801.
    uint32_t skip = 0;
    uint16_t address = kBasicStart;
    if (entry_ != 2) {
        if (data.Size() < 2) {
            machine_->ShowStatus(kErrorLoading);
            return;
        }
        address = static_cast<uint16_t>(data[0] | (data[1] << 8));
        skip = 2;
    }
    CMemory& memory = machine_->Memory();
    uint8_t* ram = memory.Ram();
    if (!ram) {
        machine_->ShowStatus(kErrorLoading);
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
    CProcessor::tOneShot& timer = machine_->Processor().OneShot();
    timer.callback = TCallback::Of<&MediaLoader::OnTimer>(this);
    timer.remaining = cycles;
}

} // namespace CPU
