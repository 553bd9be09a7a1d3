// The DOS-level drives: listings, files and blocks on the talked channels, the command
// channel of the sector-image drive, and their snapshot blocks.

#include "media/serial/dos_drives.h"

#include <cstring>
#include <string_view>

#include "machine/state/stream.h"
#include "media/files/t64_archive.h"

namespace CPU {

namespace {

constexpr uint8_t kListingAddress[2] = {0x01, 0x08}; // $0801
// BASIC relinks the listing's lines after loading and stops at a zero link: the real
// drive sends one after the last line, and without it the relinking runs on into
// whatever lies in memory behind the listing.
constexpr uint8_t kEndOfProgram[2] = {0x00, 0x00};
constexpr uint32_t kMaxListedEntries = 256;

void AppendLine(TBuffer& out, const char* line, uint32_t length) {
    out.AppendBytes(line, length);
}

// The "BLOCKS FREE." line and the end of the program.
void EndListing(TBuffer& out, const uint8_t* bam) {
    char line[Disk64Dos::kListLineBytes];
    AppendLine(out, line, Disk64Dos::ListFooter(bam, line, true));
    out.AppendBytes(kEndOfProgram, sizeof kEndOfProgram);
}

// The file name of a channel: its text up to the first "," (",P,R" and the like).
TStringA FileName(const TStringA& text) {
    const int comma = text.Find(',');
    return comma < 0 ? text : text.Mid(0, comma);
}

bool StartsWith(std::string_view token, const char* word) {
    return token.substr(0, std::strlen(word)) == word;
}

} // namespace

// ---- CFloppy -----------------------------------------------------------------------------

CFloppy::CFloppy(uint8_t deviceNumber, const IClock* clock) : CBMChannels(deviceNumber, clock) {}

CFloppy::~CFloppy() {
    // The hooks read the image: the thread ends before it goes.
    StopDevice();
}

void* CFloppy::Medium(uint32_t index) {
    return index == kMediumDisk || index == kMediumImage ? &image_ : nullptr;
}

TBuffer CFloppy::Listing() const {
    TBuffer out(kListingAddress, sizeof kListingAddress);
    const uint8_t* bam = image_.SectorPtr(Disk64Dos::kDirectoryTrack, Disk64Dos::kBamSector);
    if (!bam) return out;
    char line[Disk64Dos::kListLineBytes];
    AppendLine(out, line, Disk64Dos::ListHeader(line, bam, true));
    for (uint32_t n = 0; n < kMaxListedEntries; ++n) {
        const uint8_t* entry = image_.DirEntry(int32_t(n));
        if (!entry) break;
        // An empty slot (never used, or scratched: file type 0) is not listed, as a
        // drive skips it; a closed DEL file (0x80) is.
        if (entry[Disk64Dos::kEntryType] == 0) continue;
        AppendLine(out, line, Disk64Dos::ListFile(entry, line, true));
    }
    EndListing(out, bam);
    return out;
}

void CFloppy::OnTalk(uint32_t channel) {
    if (channel == kCommandChannel) {
        TalkErrorChannel();
        return;
    }
    CBMChannel& record = Channel(channel);
    const TStringA name = ChannelText(record);
    if (name.IsEmpty() || image_.IsEmpty()) return;
    if (name.c_str()[0] == '#') {
        TalkBlock(record);
        return;
    }
    // Still being read: an interrupted read goes on where it stopped.
    if (!record.talkData.IsEmpty()) return;
    if (name.GetLength() == 1 && name.c_str()[0] == '$') {
        record.talkData = Listing();
        record.talkPosition = 0;
        return;
    }
    const uint8_t* entry = image_.FindFile(FileName(name).c_str());
    if (!entry) {
        Channel(kCommandChannel).errorCode = kErrorNotFound;
        return;
    }
    record.talkData.Reserve(Disk64Dos::kReadRoom);
    const uint32_t n = image_.ReadFile(entry, record.talkData.Data(), false);
    record.talkData.SetSize(n);
    record.talkPosition = 0;
}

void CFloppy::TalkBlock(CBMChannel& record) {
    // A block already loaded is read to its end before the next one takes its place.
    if (!record.talkData.IsEmpty() && record.talkPosition < record.talkData.Size()) return;
    CBMChannel& command = Channel(kCommandChannel);
    if (!command.open) return;
    if (command.commandKind == kCommandBlockWrite) {
        command.errorCode = kErrorUnknownCommand;
        return;
    }
    if (command.commandKind != kCommandBlockRead) return;
    const uint32_t track = command.parameters[2];
    const uint32_t sector = command.parameters[3];
    // A track or sector outside the disk: nothing talked, the error as it was.
    const uint8_t* block = image_.SectorPtr(track, sector);
    if (!block) return;
    record.talkData.Assign(block, Disk64Dos::kSectorBytes);
    const uint32_t position = command.secondParameters[1];
    record.talkPosition =
        command.commandFlag == kFlagBufferPointer && position <= Disk64Dos::kSectorBytes ? position
                                                                                         : 0;
    command.commandFlag = 0;
    command.errorCode = kErrorOk;
}

void CFloppy::OnListenClose(uint32_t channel) {
    RefuseWrite(channel, !image_.IsEmpty());
}

void CFloppy::ExecuteCommand() {
    TStringA text;
    std::string_view tokens[kCommandTokens];
    uint32_t count = TakeCommand(&text, tokens);
    if (count == 0) return;
    if (count > kCommandTokens) count = kCommandTokens;
    CBMChannel& command = Channel(kCommandChannel);
    uint32_t* numbers = command.parameters;
    const std::string_view word = tokens[0];
    if (StartsWith(word, "U1") || StartsWith(word, "B-R")) {
        command.commandKind = kCommandBlockRead;
        command.errorCode = kErrorOk;
    } else if (StartsWith(word, "U2") || StartsWith(word, "B-W")) {
        command.commandKind = kCommandBlockWrite;
        command.errorCode = kErrorOk;
    } else if (StartsWith(word, "B-P")) {
        command.commandFlag = kFlagBufferPointer;
        numbers = command.secondParameters;
    } else {
        command.errorCode = kErrorUnknownCommand;
    }
    for (uint32_t i = 1; i < count; ++i)
        numbers[i - 1] = LeadingNumber(tokens[i]);
    ConsumeCommand();
}

void CFloppy::SaveState(ISStream* stream) {
    const uint32_t tracks = image_.TrackCount();
    stream->WriteU32(tracks);
    if (tracks == 0) return;
    // The sectors only: the error bytes of the longer image forms are not kept.
    const uint32_t bytes =
        tracks == Disk64Dos::kTracks35 ? Disk64Dos::kImage35 : Disk64Dos::kImage40;
    stream->WriteBuffer(image_.Bytes().Mid(0, bytes));
}

void CFloppy::LoadState(ISStream* stream) {
    uint32_t tracks = 0;
    stream->ReadU32(&tracks);
    if (stream->Failed()) return;
    if (tracks == 0) {
        image_.FreeImage();
        return;
    }
    if (tracks != Disk64Dos::kTracks35 && tracks != Disk64Dos::kTracks40) {
        stream->MarkFailed();
        return;
    }
    const uint32_t bytes =
        tracks == Disk64Dos::kTracks35 ? Disk64Dos::kImage35 : Disk64Dos::kImage40;
    TBuffer sectors;
    if (!stream->ReadBuffer(&sectors, bytes)) return;
    image_.ResetImage(sectors.ConstData(), sectors.Size());
}

// ---- CFloppyTape -------------------------------------------------------------------------

CFloppyTape::CFloppyTape(uint8_t deviceNumber, const IClock* clock)
    : CBMChannels(deviceNumber, clock) {}

CFloppyTape::~CFloppyTape() {
    StopDevice();
}

void* CFloppyTape::Medium(uint32_t index) {
    if (index == kMediumDisk) return &archive_;
    return CBMChannels::Medium(index);
}

TBuffer CFloppyTape::Listing() const {
    const TBuffer& archive = archive_.Data();
    TBuffer out(kListingAddress, sizeof kListingAddress);
    char line[Disk64Dos::kListLineBytes];
    AppendLine(out, line, T64Archive::HeaderLine(archive, line));
    const uint32_t count = T64Archive::EntryCount(archive);
    for (uint32_t i = 0; i < count && i < kMaxListedEntries; ++i)
        AppendLine(out, line, T64Archive::FileLine(T64Archive::EntryData(archive, i), line));
    // A tape has no free blocks: a BAM with none.
    const uint8_t noBam[Disk64Dos::kSectorBytes] = {};
    EndListing(out, noBam);
    return out;
}

void CFloppyTape::OnTalk(uint32_t channel) {
    if (channel == kCommandChannel) {
        TalkErrorChannel();
        return;
    }
    CBMChannel& record = Channel(channel);
    const TStringA name = ChannelText(record);
    const TBuffer& archive = archive_.Data();
    if (name.IsEmpty() || archive.IsEmpty() || !record.talkData.IsEmpty()) return;
    if (name.c_str()[0] == '#') return;
    if (name.GetLength() == 1 && name.c_str()[0] == '$') {
        record.talkData = Listing();
        record.talkPosition = 0;
        return;
    }
    const uint8_t* entry = T64Archive::FindEntry(FileName(name).c_str(), archive);
    if (!entry) {
        Channel(kCommandChannel).errorCode = kErrorNotFound;
        return;
    }
    record.talkData.Reserve(T64Archive::kMaxCopy);
    const uint32_t n = T64Archive::CopyEntry(entry, record.talkData.Data(), archive);
    record.talkData.SetSize(n);
    record.talkPosition = 0;
}

void CFloppyTape::OnListenClose(uint32_t channel) {
    RefuseWrite(channel, !archive_.Data().IsEmpty());
}

void CFloppyTape::SaveState(ISStream* stream) {
    const TBuffer& archive = archive_.Data();
    stream->WriteU32(archive.Size());
    if (!archive.IsEmpty()) stream->WriteBuffer(archive);
}

void CFloppyTape::LoadState(ISStream* stream) {
    uint32_t size = 0;
    stream->ReadU32(&size);
    if (stream->Failed()) return;
    TBuffer bytes;
    if (size > 0 && !stream->ReadBuffer(&bytes, size)) return;
    archive_.Clear();
    archive_.Data() = bytes;
}

} // namespace CPU
