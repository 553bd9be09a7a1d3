#include "media/loader/media_loader.h"

#include <algorithm>

#include "base/ascii.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "media/files/cbm_file.h"
#include "media/loader/zip_archive.h"
#include "media/psid/psid_file.h"

namespace CPU {

namespace {

constexpr const char* kErrorLoading = "Error Loading File";
constexpr const char* kErrorLoadingTune = "Error Loading SID File";
// A program file with its PC64 header.
constexpr uint32_t kProgramFileBytes = TCbmFile::kContainerHeader + MediaLoader::kProgramBytes;
// A name must be longer than its extension.
constexpr size_t kExtensionLength = 4;

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

// The last four characters of the name, ASCII letters folded to lower case.
std::string Extension(const char16_t* name, size_t length) {
    std::string out;
    for (size_t i = length - kExtensionLength; i < length; ++i) {
        const char16_t c = AsciiLower(name[i]);
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// What LoadFile does with a file, by its extension (in this order: ".prg" and ".p00"
// take the collection road only while several files are collected).
enum class TRoad {
    Collect,
    Program,
    Cartridge,
    Tape,
    Snapshot,
    Disk,
    TapeArchive,
    Tune,
    Assembler,
    Zip,
    None
};

TRoad RoadOf(const std::string& extension) {
    struct tEntry {
        const char* extension;
        TRoad road;
    };
    static constexpr tEntry kRoads[] = {
        {".cvt", TRoad::Collect}, {".usr", TRoad::Collect},   {".seq", TRoad::Collect},
        {".s00", TRoad::Collect}, {".u00", TRoad::Collect},   {".crt", TRoad::Cartridge},
        {".tap", TRoad::Tape},    {".wav", TRoad::Tape},      {".prg", TRoad::Program},
        {".p00", TRoad::Program}, {".s64", TRoad::Snapshot},  {".d64", TRoad::Disk},
        {".g64", TRoad::Disk},    {".x64", TRoad::Disk},      {".t64", TRoad::TapeArchive},
        {".sid", TRoad::Tune},    {".asm", TRoad::Assembler}, {".zip", TRoad::Zip},
    };
    for (const tEntry& e : kRoads)
        if (extension == e.extension) return e.road;
    return TRoad::None;
}

// Loose Commodore files are written as USR for ".usr" and ".u00", else as SEQ.
uint8_t LooseFileType(const std::string& extension) {
    return extension == ".usr" || extension == ".u00" ? Disk64Dos::kTypeUsr : Disk64Dos::kTypeSeq;
}

} // namespace

void IMediaMachine::SetTape(ITape* tape) {
    delete tape;
}

MediaLoader::MediaLoader(IMediaMachine* machine, TCallback closeOwner)
    : machine_(machine), closeOwner_(closeOwner), fileCopy_(std::make_unique<CSMem>()) {}

MediaLoader::~MediaLoader() {
    // Neither a pending start nor a device may call into a loader that is gone.
    machine_->Processor().Timers().CancelAll(this);
    Unhook();
}

const MediaLoader::tKindRules& MediaLoader::RulesOf(uint32_t kind) {
    static constexpr tKindRules kRules[] = {
        {kKindProgram, kErrorLoading, kProgramFileBytes, &MediaLoader::CheckProgram},
        {kKindTune, kErrorLoadingTune, PsidFile::kMaxFileBytes, &MediaLoader::CheckTune},
        {kKindDisk, kErrorLoading, kMaxWholeFileBytes, &MediaLoader::CheckDisk},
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

void MediaLoader::Fail(ISStream& stream, const char* status, const char* reason) {
    const char16_t* name = stream.Name();
    machine_->MediumFailed(name ? name : u"", status, reason);
}

void MediaLoader::Ignore(ISStream& stream, const char* reason) {
    const char16_t* name = stream.Name();
    machine_->MediumIgnored(name ? name : u"", reason);
}

void MediaLoader::CloseOwner() {
    if (closeOwner_.IsBound()) closeOwner_(0);
}

void MediaLoader::EmptyDiskBox() {
    // A file that is one of several joins the box; only a load of its own empties it.
    if (collectCount_ > 1) return;
    if (IDiskBox* box = machine_->DiskBoxService()) box->Clear(false);
}

void MediaLoader::NewCollectionDisk() {
    collection_.NewFormatted(kCollectionDiskName);
}

void MediaLoader::DropPendingStart() {
    machine_->Processor().Timers().Cancel(TCallback::Of<&MediaLoader::OnTimer>(this));
    Unhook();
}

bool MediaLoader::LoadFile(ISStream& stream, int32_t entry, bool autostart) {
    const char16_t* name = stream.Name();
    const size_t length = Length(name);
    if (collectCount_ == 0) NewCollectionDisk();
    if (!stream.IsOpen() || length <= kExtensionLength) {
        if (stream.EntryCount() == 0) return false;
        // A folder: the snapshot chooser lists its snapshots.
        if (length > 0) lastName_.assign(name, length).append(u"/dir");
        if (!machine_->SelectSnapshot(stream, autostart))
            Fail(stream, kErrorLoading,
                 "a folder of snapshots, which this version cannot open yet");
        return true;
    }
    entry_ = entry;
    lastName_.assign(name, length);
    const std::string extension = Extension(name, length);
    TRoad road = RoadOf(extension);
    if (road == TRoad::Program && collectCount_ > 1) road = TRoad::Collect;
    // A machine restarted from a cartridge or a snapshot has no use for an earlier start.
    if (road == TRoad::Cartridge || road == TRoad::Snapshot) DropPendingStart();
    uint32_t kind = 0;
    switch (road) {
    case TRoad::Collect: CollectionRoad(stream, extension, autostart); return true;
    case TRoad::Cartridge:
        EmptyDiskBox();
        CloseOwner();
        // The cartridge starts itself: mounting and starting are the same.
        if (!machine_->ResetWithCartridge(&stream))
            Fail(stream, kErrorLoading, "not a cartridge image this version can use");
        return true;
    case TRoad::Snapshot:
        EmptyDiskBox();
        CloseOwner();
        if (!machine_->RestoreSnapshot(stream))
            Fail(stream, kErrorLoading, "not a snapshot this version can restore");
        return true;
    case TRoad::Zip: ZipRoad(stream, autostart); return true;
    case TRoad::None:
        // Any other extension: nothing happens.
        Ignore(stream, "not a kind of file Ombrel opens");
        return true;
    case TRoad::Program: kind = kKindProgram; break;
    case TRoad::Tape: kind = kKindTape; break;
    case TRoad::Disk: kind = kKindDisk; break;
    case TRoad::TapeArchive: kind = kKindTapeArchive; break;
    case TRoad::Tune: kind = kKindTune; break;
    case TRoad::Assembler: kind = kKindAssembler; break;
    }
    EmptyDiskBox();
    CloseOwner();
    StartLoaded(stream, kind, autostart);
    return true;
}

void MediaLoader::ZipRoad(ISStream& stream, bool autostart) {
    ZipDirectory directory;
    if (!directory.Read(stream)) {
        Ignore(stream, "not a ZIP archive with members Ombrel can unpack");
        return;
    }
    CZipStreams members;
    bool several = false;
    if (!directory.SelectEntries(several, members)) {
        Ignore(stream, "no member of the archive is a kind of file Ombrel opens");
        return;
    }
    if (several) {
        if (!machine_->SelectSnapshot(members, autostart))
            Fail(stream, kErrorLoading, "several snapshots, which this version cannot offer yet");
        return;
    }
    std::vector<ISStream*> streams;
    for (int i = 0; i < members.EntryCount() && streams.size() < kMaxNames; ++i)
        streams.push_back(&members.Member(size_t(i)));
    if (streams.empty()) {
        Ignore(stream, "no member of the archive could be unpacked");
        return;
    }
    LoadStreams(streams.data(), uint32_t(streams.size()), autostart, entry_ != -1 ? 0 : -1);
}

void MediaLoader::CollectionRoad(ISStream& stream, const std::string& extension, bool autostart) {
    EmptyDiskBox();
    CloseOwner();
    // While several files are collected this one is on the collection disk already.
    if (collectCount_ <= 1 && !WriteToCollection(stream, LooseFileType(extension))) {
        Fail(stream, kErrorLoading, "not a Commodore file that fits on a disk");
        return;
    }
    IDiskBox* box = machine_->DiskBoxService();
    const uint32_t kind = box && box->EntryCount() > 0 ? kKindDisk : kKindCollection;
    CSMem collection(TBuffer(), kCollectionPath);
    StartLoaded(collection, kind, autostart);
}

bool MediaLoader::WriteToCollection(ISStream& stream, uint8_t type) {
    TCbmFile file;
    // One byte more than a disk file can hold: a longer file is refused, not cut.
    if (!file.LoadHostFile(stream, true, Disk64Dos::kMaxWriteLength + 1)) return false;
    const TBuffer& data = file.Data();
    return collection_.WriteFile(file.Name(), data.ConstData(), data.Size(), type) != nullptr;
}

void MediaLoader::CollectFilesToDisk(ISStream& stream) {
    const char16_t* name = stream.Name();
    const size_t length = Length(name);
    if (!stream.IsOpen() || length <= kExtensionLength) return;
    const std::string extension = Extension(name, length);
    switch (RoadOf(extension)) {
    case TRoad::Disk:
        if (IDiskBox* box = machine_->DiskBoxService()) box->AddFile(stream);
        break;
    case TRoad::Program: WriteToCollection(stream, Disk64Dos::kTypePrg); break;
    case TRoad::Collect: WriteToCollection(stream, LooseFileType(extension)); break;
    default: break;
    }
}

void MediaLoader::CollectAll(ISStream* const* streams, uint32_t count) {
    if (IDiskBox* box = machine_->DiskBoxService()) box->Clear(false);
    for (uint32_t i = count; i-- > 0;)
        if (streams[i]) CollectFilesToDisk(*streams[i]);
    // The collection joins the other disks when it holds a file.
    IDiskBox* box = machine_->DiskBoxService();
    const uint8_t* first = collection_.DirEntry(0);
    if (box && box->EntryCount() > 0 && first && first[Disk64Dos::kEntryTrack] != 0)
        box->AddDiskImage(collection_, kCollectionPath);
}

const platform::tFileFilter MediaLoader::kOpenFilesFilter = {
    "Ombrel Files (*.d64; *.g64; *.crt; *.tap; *.t64; *.x64; *.s64; *.zip; *.prg; *.p00; "
    "*.sid; *.wav; *.asm)",
    "*.d64;*.g64;*.crt;*.tap;*.t64;*.x64;*.s64;*.zip;*.prg;*.p00;*.sid;*.wav;*.asm"};

bool MediaLoader::OpenFiles(const std::u16string* given, uint32_t count) {
    std::vector<std::u16string> names;
    if (!given || count == 0) {
        count = machine_->MultiFileDialog(names, kOpenFilesMax, kOpenFilesFilter, "Open");
        if (count == 0 || names.size() < count) return false;
        names.resize(count);
    } else {
        names.assign(given, given + std::min(count, kMaxNames));
    }
    NewCollectionDisk();
    collectCount_ = 0;
    if (!machine_->AskSaveDiskChanges(true)) return false;
    collectCount_ = int32_t(names.size());
    if (names.size() > 1) {
        std::vector<std::unique_ptr<CSFile>> files;
        std::vector<ISStream*> streams;
        for (const std::u16string& name : names) {
            files.push_back(std::make_unique<CSFile>(name.c_str()));
            streams.push_back(files.back().get());
        }
        CollectAll(streams.data(), uint32_t(streams.size()));
    }
    bool result = false;
    const std::u16string& last = names.back();
    if (last.size() > kExtensionLength) {
        CSFile file(last.c_str());
        result = LoadFile(file, 0, false);
    }
    collectCount_ = 0;
    return result;
}

bool MediaLoader::LoadStreams(ISStream* const* streams, uint32_t count, bool autostart,
                              int32_t entry) {
    if (count == 0 || !streams) return false;
    count = std::min(count, kMaxNames);
    NewCollectionDisk();
    collectCount_ = 0;
    // A start was asked for by the user already; only a mount asks first.
    if (!autostart && !machine_->AskSaveDiskChanges(true)) return false;
    collectCount_ = int32_t(count);
    if (count > 1) CollectAll(streams, count);
    const bool result = streams[count - 1] && LoadFile(*streams[count - 1], entry, autostart);
    collectCount_ = 0;
    return result;
}

bool MediaLoader::StepSnapshot(bool previous) {
    if (lastName_.empty()) return false;
    const std::u16string next = FindSnapshotInFolder(previous);
    if (next.empty()) return false;
    return OpenFiles(&next, 1);
}

std::u16string MediaLoader::FindSnapshotInFolder(bool previous) {
    for (char16_t& c : lastName_)
        if (c == u'\\') c = u'/';
    const size_t slash = lastName_.rfind(u'/');
    if (slash == std::u16string::npos) return std::u16string();
    const std::u16string folder = lastName_.substr(0, slash);
    const std::u16string current = lastName_.substr(slash + 1);
    // A folder opened as a stream lists its snapshots, sorted without regard to case.
    CSFile listing(folder.empty() ? u"/" : folder.c_str());
    const int count = listing.EntryCount();
    auto isCurrent = [&](int i) {
        return AsciiEqualsNoCase(listing.EntryName(i).c_str(), current.c_str());
    };
    int found = -1;
    if (!previous) {
        // The name after the current one; the first when it is the last or missing.
        for (int i = 0; i < count && found < 0; ++i)
            if (isCurrent(i)) found = i + 1 < count ? i + 1 : 0;
        if (found < 0 && count > 0) found = 0;
    } else {
        // The name before the current one; the last when it is the first or missing.
        for (int i = 0; i < count && found < 0; ++i)
            if (isCurrent(i)) found = i > 0 ? i - 1 : count - 1;
        if (found < 0 && count > 0) found = count - 1;
    }
    if (found < 0) return std::u16string();
    return folder + u"/" + listing.EntryName(found);
}

void MediaLoader::StartLoaded(ISStream& stream, uint32_t kind, bool autostart) {
    DropPendingStart();
    kind_ = kind;
    step_ = 0;
    const tKindRules& rules = RulesOf(kind);
    // A kind read whole is refused beyond the cap before a byte of it is read.
    if (rules.readLimit == kMaxWholeFileBytes && stream.Size() > int64_t{kMaxWholeFileBytes}) {
        Fail(stream, rules.failure, "larger than any medium (64 MiB)");
        return;
    }
    copyIsHostFile_ = dynamic_cast<CSFile*>(&stream) != nullptr;
    if (!autostart) {
        Autostart(stream, false);
        return;
    }
    // The caller's stream need not outlive this call.
    fileCopy_ = std::make_unique<CSMem>(stream.ReadAllUpTo(rules.readLimit), stream.Name());
    if (rules.check && !(this->*rules.check)(*fileCopy_)) return;
    Arm(kStartDelay);
}

} // namespace CPU
