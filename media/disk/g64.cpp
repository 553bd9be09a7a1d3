#include "media/disk/g64.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "machine/state/stream.h"
#include "media/disk/byte_order.h"
#include "media/disk/disk64_dos.h"
#include "media/disk/host_name.h"

namespace CPU {

namespace {

using D = Disk64Dos;

constexpr uint32_t kOffsetTable = 0;
constexpr uint32_t kSpeedTable = 1;
// Header tail bytes and the sector count of the tracks above 40 that an image written
// here carries (unreferenced, all 0xFF sectors).
constexpr uint8_t kHeaderTail = 0x0F;
constexpr uint32_t kSectorsAbove40 = 17;
constexpr uint32_t kAllOnes10 = (1u << G64::kSyncBits) - 1;
constexpr std::array<uint8_t, G64::kHeaderBlock> kNoHeader = {0, 0, 0, 0, 0, 0, 0x0F, 0x0F};

// Reads the rest of a block whose sync has just been passed: the zero bit that ends the
// sync, the 7 bits of mark that follow it and rest - 1 whole bytes, as GCR in out.
bool ReadBlock(TBitStream& stream, uint32_t mark, uint8_t* out, uint32_t gcrBytes) {
    if (!stream.FindPattern(0, 1)) return false;
    if (stream.ReadBits(7) != mark) return false;
    out[0] = static_cast<uint8_t>(mark);
    return stream.ReadBytes(gcrBytes - 1, out + 1) == gcrBytes - 1;
}

bool ReadHeader(TBitStream& stream, std::array<uint8_t, G64::kHeaderBlock>& header) {
    uint8_t gcr[G64::kHeaderGcr];
    if (!ReadBlock(stream, G64::kHeaderMark, gcr, G64::kHeaderGcr)) return false;
    G64::DecodeGcr(gcr, G64::kHeaderGcr);
    std::memcpy(header.data(), gcr, G64::kHeaderBlock);
    return true;
}

bool HeaderIsGood(const std::array<uint8_t, G64::kHeaderBlock>& h) {
    return h[0] == G64::kHeaderId && h[1] == (h[2] ^ h[3] ^ h[4] ^ h[5]);
}

// Decodes the sectors of one revolution of a track into the sector image. The track is
// read twice over, without wrapping: every block whose sync begins in the first round is
// taken, and its header and data may run on into the second. (With a cursor that wraps
// and stops a revolution after the track's start, a block whose sync began just after
// the start was lost.)
void DecodeSectors(const uint8_t* data, uint32_t length, uint32_t track, uint32_t expected,
                   D& target, std::vector<uint8_t>& twice) {
    twice.assign(data, data + length);
    twice.insert(twice.end(), data, data + length);
    TBitStream stream;
    stream.InitReadOnly(twice.data(), 2 * length, false);
    const uint64_t revolution = 8ull * length;
    while (stream.FindPattern(kAllOnes10, G64::kSyncBits) &&
           stream.BitPosition() - G64::kSyncBits < revolution) {
        // A block that is no header (the track may begin inside a sector) only moves on
        // to the next sync.
        std::array<uint8_t, G64::kHeaderBlock> header;
        if (!ReadHeader(stream, header) || !HeaderIsGood(header) ||
            !stream.FindPattern(kAllOnes10, G64::kSyncBits))
            continue;
        uint8_t block[G64::kDataGcr];
        if (!ReadBlock(stream, G64::kDataMark, block, G64::kDataGcr)) continue;
        G64::DecodeGcr(block, G64::kDataGcr);
        const uint32_t sector = header[2];
        if (G64::CheckDataBlock(block) && header[3] == track && sector < expected)
            if (uint8_t* bytes = target.SectorPtrGrow(track, sector))
                std::memcpy(bytes, block + 1, D::kSectorBytes);
    }
}

} // namespace

G64::~G64() = default;

void G64::Eject() {
    gcr_.Release();
    mediumChanged_ = true;
    dirty_ = false;
}

void G64::SetName(const char16_t* name) {
    name_ = HostName(name);
}

uint32_t G64::DefaultZone(uint32_t track) {
    if (track <= 17) return 3;
    if (track <= 24) return 2;
    if (track <= 30) return 1;
    return 0;
}

void G64::Clear(const uint8_t* bytes, uint32_t n) {
    Eject();
    name_.clear();
    if (bytes && n) gcr_.Assign(bytes, n);
}

bool G64::LoadFile(ISStream& stream) {
    Eject();
    SetName(stream.Name());
    if (!stream.IsOpen()) return false;
    if (stream.Seek(-1) > static_cast<int64_t>(kMaxImage)) return false;
    TBuffer bytes = stream.ReadAll();
    if (bytes.Size() > kMaxImage) return false;
    gcr_ = bytes;
    return true;
}

// --- Tables ----------------------------------------------------------------------------

uint32_t G64::HalfTrackCount() const {
    if (gcr_.Size() < kHeaderBytes) return 0;
    const uint32_t h = gcr_[kHalfTrackCountAt];
    return kHeaderBytes + 8 * h <= gcr_.Size() ? h : 0;
}

uint32_t G64::TableEntryAt(uint32_t table, uint32_t track, uint32_t half) const {
    const uint32_t h = HalfTrackCount();
    if (track < 1 || track > h / 2 || half > 1) return 0;
    return kHeaderBytes + 4 * (table * h + 2 * (track - 1) + half);
}

uint32_t G64::TableEntry(uint32_t table, uint32_t track, uint32_t half) const {
    const uint32_t at = TableEntryAt(table, track, half);
    return at ? ReadLe32(gcr_.PtrAt(at)) : 0;
}

uint32_t G64::TrackOffset(uint32_t track, uint32_t half) const {
    const uint32_t offset = TableEntry(kOffsetTable, track, half);
    const uint64_t size = gcr_.Size();
    if (offset == 0 || uint64_t{offset} + 2 > size) return 0;
    // An empty block is no track: a ring of no bits would never turn.
    const uint32_t length = ReadLe16(gcr_.PtrAt(offset));
    if (length == 0 || uint64_t{offset} + 2 + length > size) return 0;
    return offset;
}

const uint8_t* G64::TrackData(uint32_t track, uint32_t half, uint32_t* length) const {
    const uint32_t offset = TrackOffset(track, half);
    if (length) *length = offset ? ReadLe16(gcr_.PtrAt(offset)) : 0;
    return offset ? gcr_.PtrAt(offset + 2) : nullptr;
}

uint8_t* G64::TrackDataGrow(uint32_t track, uint32_t half, uint32_t* length) {
    const uint32_t offset = TrackOffset(track, half);
    if (length) *length = offset ? ReadLe16(gcr_.PtrAt(offset)) : 0;
    return offset ? gcr_.Data() + offset + 2 : nullptr;
}

uint32_t G64::SpeedZone(uint32_t track, uint32_t half, uint32_t* rateCache) const {
    if (TableEntryAt(kSpeedTable, track, half) == 0) {
        if (rateCache) *rateCache = 0;
        return 0;
    }
    const uint32_t entry = TableEntry(kSpeedTable, track, half);
    if (entry < std::size(kZoneBytes)) {
        if (rateCache) *rateCache = kZoneBytes[entry];
        return kZoneBytes[entry];
    }
    // A speed block holds four 2-bit zones a byte, the first byte's zone in its top bits.
    if (rateCache) *rateCache = 0;
    const uint32_t zone = entry < gcr_.Size() ? gcr_[entry] >> 6 : DefaultZone(track);
    return kZoneBytes[zone];
}

void G64::SetSpeedZone(uint32_t zone, uint32_t track, uint32_t half) {
    if (gcr_.Size() == 0) return;
    gcr_.MakeUnique();
    const uint32_t at = TableEntryAt(kSpeedTable, track, half);
    if (at && zone == DefaultZone(track)) WriteLe32(gcr_.Data() + at, zone);
}

// --- Sector image <-> GCR image --------------------------------------------------------

bool G64::EncodeImage(const Disk64Dos& image) {
    Eject();
    const uint32_t tracks = image.TrackCount();
    if (tracks == 0) return false;
    const uint8_t* bam = image.SectorPtr(D::kDirectoryTrack, D::kBamSector);
    const uint8_t id0 = bam[D::kBamId], id1 = bam[D::kBamId + 1];
    diskId_ = static_cast<uint16_t>(id0 | id1 << 8);

    TBuffer out(kImageBytes);
    uint8_t* g = out.Data();
    std::memset(g, 0, kFirstTrackOffset);
    std::memcpy(g, kSignature, 8);
    g[kHalfTrackCountAt] = kHalfTracks;
    WriteLe16(g + kMaxTrackSizeAt, kTrackBytes);
    uint8_t* offsets = g + kHeaderBytes;
    uint8_t* speeds = offsets + 4 * kHalfTracks;
    for (uint32_t t = 1; t <= kTracks; ++t) {
        const uint32_t area = kFirstTrackOffset + (t - 1) * kTrackArea;
        if (t <= tracks) WriteLe32(offsets + 8 * (t - 1), area);
        WriteLe32(speeds + 8 * (t - 1), DefaultZone(t));

        const uint32_t sectors = t <= D::kTracks40 ? D::SectorsPerTrack(t) : kSectorsAbove40;
        uint8_t* p = g + area + 2;
        for (uint32_t s = 0; s < sectors; ++s) {
            uint8_t header[kHeaderBlock] = {kHeaderId,
                                            static_cast<uint8_t>(s ^ t ^ id0 ^ id1),
                                            static_cast<uint8_t>(s),
                                            static_cast<uint8_t>(t),
                                            id0,
                                            id1,
                                            kHeaderTail,
                                            kHeaderTail};
            std::memset(p, kSyncByte, kSyncBytes);
            p += kSyncBytes;
            EncodeGcrTo(header, kHeaderBlock, p);
            p += kHeaderGcr;
            std::memset(p, kGapByte, kHeaderGap);
            p += kHeaderGap;

            uint8_t block[kDataBlockBytes] = {kDataId};
            const uint8_t* sector = t <= tracks ? image.SectorPtr(t, s) : nullptr;
            if (sector)
                std::memcpy(block + 1, sector, D::kSectorBytes);
            else
                std::memset(block + 1, 0xFF, D::kSectorBytes);
            p += DataBlock(block, p);
        }
        const uint32_t length = kSectorGcr * sectors;
        WriteLe16(g + area, length);
        std::memset(p, kSyncByte, kTrackBytes - length);
    }
    gcr_ = std::move(out);
    return true;
}

bool G64::DecodeImage(Disk64Dos& target, bool clearDirty) {
    if (gcr_.Size() == 0) return false;
    if (clearDirty) dirty_ = false;
    const uint32_t available = HalfTrackCount() / 2;
    uint32_t present = 0;
    while (present < available && TrackOffset(present + 1, 0) != 0)
        ++present;
    const uint32_t tracks = present > D::kTracks35 ? D::kTracks40 : D::kTracks35;
    target.AllocImage(tracks);
    std::vector<uint8_t> twice;
    for (uint32_t t = 1; t <= std::min(present, tracks); ++t) {
        uint32_t length = 0;
        const uint8_t* data = TrackData(t, 0, &length);
        DecodeSectors(data, length, t, D::SectorsPerTrack(t), target, twice);
    }
    return true;
}

std::array<uint8_t, G64::kHeaderBlock> G64::DecodeTrack(TBitStream& stream) {
    std::array<uint8_t, kHeaderBlock> header;
    if (!stream.FindPattern(kAllOnes10, kSyncBits) || !ReadHeader(stream, header)) return kNoHeader;
    return header;
}

} // namespace CPU
