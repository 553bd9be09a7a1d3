#include "media/psid/psid_file.h"

#include <algorithm>
#include <cstring>

#include "machine/cpu/processor.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

constexpr uint8_t kMagic[4] = {'P', 'S', 'I', 'D'};
constexpr uint32_t kPageBytes = 256;

} // namespace

bool PsidFile::Load(ISStream& stream) {
    if (!stream.IsOpen()) return false;
    const char16_t* name = stream.Name();
    name_ = name ? name : u"";
    // Bytes past what a tune can use are never looked at: they are not read either.
    data_ = stream.ReadAllUpTo(kMaxFileBytes);
    return true;
}

void PsidFile::LoadBuffer(const uint8_t* bytes, uint32_t n) {
    name_.clear();
    if (bytes == nullptr || n == 0) {
        data_ = TBuffer();
        return;
    }
    data_.Assign(bytes, std::min(n, kMaxFileBytes));
}

const char* PsidFile::Fault() const {
    if (data_.IsEmpty()) return "empty";
    const uint16_t version = Version();
    if (version < 1 || version > kLastVersion) return "not a PSID tune of version 1 to 4";
    const uint16_t wanted = version == 1 ? kDataOffsetVersion1 : kDataOffsetVersion2;
    if (DataOffset() != wanted) return "its data offset does not fit its version";
    // A file cut inside its header, or before the load address its data must hold, has
    // nothing to play (and fields that do not exist).
    const uint32_t need = uint32_t(wanted) + (HeaderLoadIsInData() ? 2 : 0);
    if (data_.Size() < need) return "cut short inside its header";
    return nullptr;
}

bool PsidFile::HasMagic() const {
    return data_.Size() >= sizeof kMagic && std::memcmp(data_.ConstData(), kMagic, 4) == 0;
}

bool PsidFile::IsBasicTune() const {
    return !HasMagic() && (Flags() & kFlagBasic) != 0;
}

const char* PsidFile::Refusal() const {
    if (const char* fault = Fault()) return fault;
    if (IsBasicTune()) return "a BASIC tune, which Ombrel does not play";
    return nullptr;
}

uint16_t PsidFile::LoadAddress() const {
    if (!HeaderLoadIsInData()) return Be16(kLoadOffset);
    // The in-data load address is little-endian, as in a program file.
    const uint32_t at = DataOffset();
    return uint16_t(At(at) | At(at + 1) << 8);
}

uint16_t PsidFile::InitAddress() const {
    const uint16_t init = Be16(kInitOffset);
    return init != 0 ? init : LoadAddress();
}

uint32_t PsidFile::SidCount() const {
    auto counts = [](uint8_t field) { return field == kSidAtD420 || field == kSidAtD500; };
    const uint16_t version = Version();
    uint32_t n = 1;
    if (version >= 3 && counts(At(kSecondSidOffset))) ++n;
    if (version >= 4 && counts(At(kThirdSidOffset))) ++n;
    return n;
}

std::string PsidFile::Text(uint32_t offset) const {
    std::string text;
    for (uint32_t i = 0; i < kTextBytes; ++i) {
        const uint8_t c = At(offset + i);
        if (c == 0) break;
        text += char(c);
    }
    return text;
}

int32_t PsidFile::ResolveSong(int32_t song) const {
    if (song == kStartSong) song = StartSongField();
    return song < 1 || uint32_t(song) > SongCount() ? 1 : song;
}

bool PsidFile::Uses60Hz(int32_t song) const {
    if (!HasMagic()) return true;
    if (Version() >= 2 && (Flags() & kFlagNtsc) != 0) return true;
    const int32_t bit = std::min(ResolveSong(song), kSpeedBits) - 1;
    return (Speed() >> bit & 1) != 0;
}

bool PsidFile::IsPageUsed(uint16_t candidate) const {
    const uint32_t first = candidate;
    const uint32_t last = first + kDriverRoom - 1;
    const uint32_t load = LoadAddress();
    const uint32_t end = load + DataLength();
    if (last >= load && first < end) return true;
    if (Version() >= 2) {
        const uint8_t page = At(kStartPageOffset);
        if (page != kNoPageRange && page != kNoPageRoom) {
            const uint32_t from = page * kPageBytes;
            const uint32_t to = from + At(kPageLengthOffset) * kPageBytes;
            if (last >= from && first <= to) return true;
        }
    }
    return false;
}

uint32_t PsidFile::DataStart() const {
    return uint32_t(DataOffset()) + (HeaderLoadIsInData() ? 2 : 0);
}

uint32_t PsidFile::DataLength() const {
    const uint32_t start = DataStart();
    return data_.Size() > start ? data_.Size() - start : 0;
}

uint32_t PsidFile::CopyToMemory(uint8_t* ram) const {
    if (ram == nullptr) return 0;
    const uint32_t load = LoadAddress();
    const uint32_t n = std::min(DataLength(), CMemory::kRamSize - load);
    if (n) std::memcpy(ram + load, data_.ConstData() + DataStart(), n);
    return n;
}

int32_t PsidFile::StartSong(CProcessor& processor, int32_t song) const {
    song = ResolveSong(song);
    const uint16_t pc = processor.Registers().pc;
    processor.ResetRegisters();
    processor.SetPc(pc);
    // The init routine's RTS returns to the program counter the caller set.
    processor.PushPc(-1);
    processor.SetPc(InitAddress());
    processor.SetA(uint8_t(song - 1));
    return song;
}

} // namespace CPU
