#pragma once

// CPU::G64: a 1541 disk in GCR form, laid out as a G64 file ("GCR-1541"), with the GCR
// coding of sectors. It can be built from a D64 sector image, decoded back into one, or
// read from a file unchanged. Little-endian:
//
//   0   "GCR-1541", version 0, H = half-track entries (84 here), u16 max track size
//   12  H x u32 offsets of track blocks (0 = no data); entry 2(t-1) is track t, the
//       entry after it the half track above
//   12 + 4H  H x u32 speed: 0-3 a zone, 4 or more the offset of a per-byte speed block
//   block: u16 length n, then n GCR bytes
//
// A file's tables, blocks and speed blocks are untrusted: whatever lies outside the
// image is no data, and nothing outside it is ever read.
//
// GCR (the 1541's 4-to-5 code): four data bytes become five disk bytes, high nibble
// first, most significant bit first. A sector on a track written here is a sync (five
// 0xFF), the GCR of the header {0x08, checksum, sector, track, ID 0xA2, ID 0xA3, 0x0F,
// 0x0F}, a gap of nine 0x55, a sync, the GCR of the data block {0x07, 256 bytes,
// checksum, 0, 0} and a gap of eight 0x55: 362 bytes.

#include <array>
#include <cstdint>
#include <string>

#include "base/buffer.h"
#include "media/disk/bit_stream.h"

namespace CPU {

class Disk64Dos;
class ISStream;

class G64 {
public:
    static constexpr char kSignature[9] = "GCR-1541";
    static constexpr uint32_t kHeaderBytes = 12;
    static constexpr uint32_t kHalfTrackCountAt = 9;
    static constexpr uint32_t kMaxTrackSizeAt = 10;
    // What EncodeImage writes: 84 half tracks (42 tracks), areas of 7930 bytes.
    static constexpr uint32_t kHalfTracks = 84;
    static constexpr uint32_t kTracks = kHalfTracks / 2;
    static constexpr uint32_t kTrackBytes =
        7928; // the largest track, in 7692-byte zone 3 with room
    static constexpr uint32_t kTrackArea = 2 + kTrackBytes;
    static constexpr uint32_t kFirstTrackOffset = kHeaderBytes + 8 * kHalfTracks;     // 684
    static constexpr uint32_t kImageBytes = kFirstTrackOffset + kTracks * kTrackArea; // 333744
    // No G64 that the drive can use is larger; larger files are refused.
    static constexpr uint32_t kMaxImage = 1u << 20;

    // GCR blocks.
    static constexpr uint32_t kSyncBytes = 5;
    static constexpr uint8_t kSyncByte = 0xFF;
    static constexpr uint8_t kGapByte = 0x55;
    static constexpr uint32_t kHeaderGap = 9;
    static constexpr uint32_t kDataGap = 8;
    static constexpr uint8_t kHeaderId = 0x08;
    static constexpr uint8_t kDataId = 0x07;
    static constexpr uint32_t kHeaderBlock = 8; // decoded header bytes
    static constexpr uint32_t kHeaderGcr = 10;
    static constexpr uint32_t kDataBlockBytes = 260; // ID, 256 data bytes, checksum, 0, 0
    static constexpr uint32_t kDataGcr = 325;
    static constexpr uint32_t kDataChecksumAt = 257;
    static constexpr uint32_t kDataBlockTotal = kSyncBytes + kDataGcr + kDataGap; // 338
    static constexpr uint32_t kSectorGcr =
        kSyncBytes + kHeaderGcr + kHeaderGap + kDataBlockTotal; // 362
    // The largest run EncodeGcr and DecodeGcr take at once.
    static constexpr uint32_t kMaxGcrRun = 16384;
    // The first GCR byte of a header (0x08) and of a data block (0x07) without the zero
    // bit that ends the sync.
    static constexpr uint32_t kHeaderMark = 0x52;
    static constexpr uint32_t kDataMark = 0x55;
    static constexpr uint32_t kSyncBits = 10;

    // Speed zones 0-3 by bytes a revolution at 300 rpm (250000 to 307692 bits a second).
    static constexpr uint32_t kZoneBytes[4] = {6250, 6666, 7142, 7692};

    G64() = default;
    virtual ~G64();
    G64(const G64&) = default;
    G64& operator=(const G64&) = default;

    // Releases the GCR image, sets medium changed and clears dirty.
    virtual void Eject();

    // GCR coding, in place: n bytes (a multiple of 4, at most kMaxGcrRun) become 5n/4 GCR
    // bytes (the buffer has room for them), and n GCR bytes (a multiple of 5) become 4n/5
    // bytes. A 5-bit group that is no code decodes as 0xF in a high nibble and makes the
    // whole byte 0xFF in a low one. The count written; 0, and nothing changed, for an n
    // outside those bounds.
    static uint32_t EncodeGcr(uint8_t* buffer, uint32_t n);
    static uint32_t DecodeGcr(uint8_t* buffer, uint32_t n);
    // Encodes n bytes from source to destination (5n/4 bytes), n a multiple of 4.
    static void EncodeGcrTo(const uint8_t* source, uint32_t n, uint8_t* destination);
    // Fills in the checksum of a 260-byte data block and writes sync, GCR block and gap
    // (kDataBlockTotal bytes) to destination.
    static uint32_t DataBlock(uint8_t* block, uint8_t* destination);
    // A decoded data block: ID 0x07 and the checksum of its 256 bytes.
    static bool CheckDataBlock(const uint8_t* block);
    // The default speed zone of a track (tracks above 30: zone 0).
    static uint32_t DefaultZone(uint32_t track);

    // The GCR image becomes a copy of n bytes (none without a source), after Eject; the
    // name is emptied.
    void Clear(const uint8_t* bytes, uint32_t n);
    // Takes the stream's name and whole contents, unchecked; false when it is not open or
    // holds more than kMaxImage bytes.
    bool LoadFile(ISStream& stream);
    // Builds the GCR image of a D64 image; false, with no image, for a size that is no D64
    // size.
    bool EncodeImage(const Disk64Dos& image);
    // Decodes every track into a new sector image in target; sectors that do not decode
    // stay zero. False when there is no GCR image.
    bool DecodeImage(Disk64Dos& target, bool clearDirty);
    // The next sector header on the track under the head, decoded; {0, 0, 0, 0, 0, 0, 0x0F,
    // 0x0F} when none is found. The checksum is the caller's to test.
    static std::array<uint8_t, kHeaderBlock> DecodeTrack(TBitStream& stream);

    // Half-track entries of the image; 0 when its header or tables do not fit in it.
    uint32_t HalfTrackCount() const;
    // The offset of a half track's block (half 0 or 1 of track), or 0 when there is none,
    // the track is outside 1 .. H/2 or the block does not lie inside the image.
    uint32_t TrackOffset(uint32_t track, uint32_t half) const;
    // The GCR bytes of a half track and their count, or null. The Grow form makes the image
    // private first, for the head that writes into it.
    const uint8_t* TrackData(uint32_t track, uint32_t half, uint32_t* length) const;
    uint8_t* TrackDataGrow(uint32_t track, uint32_t half, uint32_t* length);
    // Bytes a revolution of a half track, 0 outside 1 .. H/2. A zone entry stores the same
    // value in rateCache; a speed block (which has a zone for every byte) gives the zone of
    // the track's first byte and sets rateCache to 0, so that the caller asks again.
    uint32_t SpeedZone(uint32_t track, uint32_t half, uint32_t* rateCache) const;
    // Stores zone as the half track's speed when it is the track's default zone.
    void SetSpeedZone(uint32_t zone, uint32_t track, uint32_t half);

    const TBuffer& Image() const { return gcr_; }
    bool IsEmpty() const { return gcr_.Size() == 0; }
    const std::u16string& Name() const { return name_; }
    void SetName(const char16_t* name);
    uint16_t DiskId() const { return diskId_; }
    void SetDiskId(uint16_t id) { diskId_ = id; }
    // Set whenever the disk is removed or replaced; the drive takes it to reload the
    // track under its head.
    bool MediumChanged() const { return mediumChanged_; }
    void SetMediumChanged(bool changed) { mediumChanged_ = changed; }
    // The drive wrote GCR data that the sector image has not seen yet.
    bool IsDirty() const { return dirty_; }
    void SetDirty(bool dirty) { dirty_ = dirty; }

protected:
    TBuffer gcr_;
    std::u16string name_;
    uint16_t diskId_ = 1;
    bool mediumChanged_ = false;
    bool dirty_ = false;

private:
    // Byte offset of a table entry (table 0 offsets, 1 speeds), or 0 when absent.
    uint32_t TableEntryAt(uint32_t table, uint32_t track, uint32_t half) const;
    uint32_t TableEntry(uint32_t table, uint32_t track, uint32_t half) const;
};

} // namespace CPU
