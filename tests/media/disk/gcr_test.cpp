#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "disk_fixtures.h"
#include "media/disk/bit_stream.h"
#include "media/disk/disk64_dos.h"
#include "media/disk/g64.h"

namespace {

using CPU::Disk64Dos;
using CPU::G64;
using disk_test::RandomBytes;

uint32_t Le32(const TBuffer& b, uint32_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t Le16(const TBuffer& b, uint32_t at) {
    return b[at] | b[at + 1] << 8;
}

// A formatted disk whose sectors hold random bytes outside the BAM and directory.
Disk64Dos RandomDisk(uint32_t size, uint32_t seed) {
    Disk64Dos disk = disk_test::RandomImage(size, seed);
    uint8_t* bam = disk.SectorPtrGrow(18, 0);
    Disk64Dos::Format("RANDOM", bam);
    return disk;
}

// --- GCR coding ------------------------------------------------------------------------

TEST(Gcr, EveryByteValueSurvivesTheCodeAndNoSyncAppearsInData) {
    std::vector<uint8_t> buffer(320);
    for (int i = 0; i < 256; ++i)
        buffer[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(G64::EncodeGcr(buffer.data(), 256), 320u);
    // The code never holds more than two 0 bits in a row, nor ten 1 bits (a sync).
    int zeros = 0, ones = 0, maxZeros = 0, maxOnes = 0;
    for (uint8_t b : buffer)
        for (int bit = 7; bit >= 0; --bit) {
            if ((b >> bit) & 1) {
                ++ones;
                zeros = 0;
            } else {
                ++zeros;
                ones = 0;
            }
            maxZeros = std::max(maxZeros, zeros);
            maxOnes = std::max(maxOnes, ones);
        }
    EXPECT_LE(maxZeros, 2);
    EXPECT_LT(maxOnes, 10);
    ASSERT_EQ(G64::DecodeGcr(buffer.data(), 320), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(buffer[i], i);
}

TEST(Gcr, KnownGroupsAndInvalidCodes) {
    // The 1541's table, nibble by nibble: 0 -> 01010, 8 -> 01001, F -> 10101, 7 -> 10111.
    uint8_t header[5] = {0x08, 0x1A, 0x00, 0x12};
    ASSERT_EQ(G64::EncodeGcr(header, 4), 5u);
    // 01010 01001 | 01011 11010 | 01010 01010 | 01011 10010
    const uint8_t expected[5] = {0x52, 0x57, 0xA5, 0x29, 0x72};
    EXPECT_EQ(std::memcmp(header, expected, 5), 0);
    // 00000 is no code: 0xF in a high nibble, the whole byte 0xFF in a low one.
    const struct {
        uint8_t high, low, byte;
    } nibbles[] = {
        {0b01010, 0b01011, 0x01}, {0b10101, 0b01001, 0xF8}, // valid codes
        {0b00000, 0b01011, 0xF1}, {0b11111, 0b11110, 0xFE}, // no code in the high nibble
        {0b01010, 0b00000, 0xFF}, {0b00000, 0b11111, 0xFF}, // no code in the low nibble
    };
    for (const auto& c : nibbles) {
        SCOPED_TRACE(int{c.byte});
        // The pair as the first of four groups, the other three coding 0x00.
        uint64_t bits = uint64_t{c.high} << 35 | uint64_t{c.low} << 30;
        for (int g = 1; g < 4; ++g)
            bits |= uint64_t{0b0101001010} << (30 - 10 * g);
        uint8_t group[5];
        for (int i = 0; i < 5; ++i)
            group[i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
        ASSERT_EQ(G64::DecodeGcr(group, 5), 4u);
        EXPECT_EQ(group[0], c.byte);
        EXPECT_EQ(group[1], 0x00);
    }
    // Counts outside the bounds change nothing.
    uint8_t keep[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(G64::EncodeGcr(keep, 3), 0u);
    EXPECT_EQ(G64::DecodeGcr(keep, 4), 0u);
    EXPECT_EQ(keep[0], 1);
    std::vector<uint8_t> large(G64::kMaxGcrRun * 2);
    EXPECT_EQ(G64::EncodeGcr(large.data(), G64::kMaxGcrRun + 4), 0u);
    EXPECT_EQ(G64::DecodeGcr(large.data(), G64::kMaxGcrRun / 5 * 5 + 5), 0u);
    EXPECT_EQ(G64::EncodeGcr(large.data(), G64::kMaxGcrRun), G64::kMaxGcrRun / 4 * 5);
}

TEST(Gcr, DataBlocksCarryTheirChecksum) {
    uint8_t block[G64::kDataBlockBytes] = {G64::kDataId};
    const std::vector<uint8_t> data = RandomBytes(256, 1);
    std::memcpy(block + 1, data.data(), 256);
    std::vector<uint8_t> out(400, 0xEE);
    ASSERT_EQ(G64::DataBlock(block, out.data()), 338u);
    uint8_t sum = 0;
    for (uint8_t b : data)
        sum ^= b;
    EXPECT_EQ(block[257], sum);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], 0xFF);
    for (int i = 330; i < 338; ++i)
        EXPECT_EQ(out[i], 0x55);
    EXPECT_EQ(out[338], 0xEE);
    EXPECT_EQ(out[5], 0x55); // 0x07 starts 01010 10111
    uint8_t decoded[G64::kDataGcr];
    std::memcpy(decoded, out.data() + 5, G64::kDataGcr);
    G64::DecodeGcr(decoded, G64::kDataGcr);
    EXPECT_TRUE(G64::CheckDataBlock(decoded));
    EXPECT_EQ(std::memcmp(decoded + 1, data.data(), 256), 0);
    decoded[100] ^= 1;
    EXPECT_FALSE(G64::CheckDataBlock(decoded));
    decoded[100] ^= 1;
    decoded[0] = 0x08;
    EXPECT_FALSE(G64::CheckDataBlock(decoded));
}

// --- Bit stream ------------------------------------------------------------------------

// The one-bit read the head uses near a SYNC goes exactly as ReadBits(1): the same bits,
// cursor and revolutions, around the ring and to the end without wrap, from any start.
TEST(BitStream, OneBitReadMatchesReadBitsOfOne) {
    uint8_t track[3] = {0xA5, 0x3C, 0xF1};
    for (const bool wrap : {true, false}) {
        for (uint32_t skip : {0u, 3u, 8u, 23u}) {
            TBitStream a, b;
            a.Init(track, 3, wrap);
            b.Init(track, 3, wrap);
            a.ReadBits(skip);
            b.ReadBits(skip);
            for (int i = 0; i < 60; ++i) {
                ASSERT_EQ(a.ReadBit(), b.ReadBits(1)) << wrap << " " << skip << " bit " << i;
                ASSERT_EQ(a.cur, b.cur);
                ASSERT_EQ(a.bitPos, b.bitPos);
                ASSERT_EQ(a.wrapCount, b.wrapCount);
            }
        }
    }
    TBitStream empty;
    EXPECT_EQ(empty.ReadBit(), 0u);
    EXPECT_EQ(empty.cur, nullptr);
}

TEST(BitStream, ReadsAcrossTheEndWithAndWithoutWrap) {
    uint8_t track[3] = {0xA5, 0x3C, 0xF0};
    TBitStream s;
    s.Init(track, 3, true);
    EXPECT_EQ(s.ReadBits(4), 0xAu);
    EXPECT_EQ(s.ReadBits(8), 0x53u);
    EXPECT_EQ(s.ReadBits(12), 0xCF0u);
    EXPECT_EQ(s.wrapCount, 0u);
    EXPECT_EQ(s.ReadBits(3), 0x5u); // from the start again
    EXPECT_EQ(s.wrapCount, 1u);
    // The five bits left of 0xA5, 0x3C 0xF0, around again 0xA5 and three bits of 0x3C.
    EXPECT_EQ(s.ReadBits(32), 0x29E78529u);
    EXPECT_EQ(s.wrapCount, 2u);

    TBitStream once;
    once.Init(track, 3, false);
    EXPECT_EQ(once.ReadBits(20), 0xA53CFu);
    EXPECT_EQ(once.ReadBits(8), 0x0u); // only four bits were left
    EXPECT_EQ(once.cur, once.end);
    EXPECT_EQ(once.wrapCount, 0u);

    // Whole bytes: at a byte boundary copied, across the end only with wrap.
    uint8_t out[8] = {};
    TBitStream bytes;
    bytes.Init(track, 3, true);
    bytes.ReadBits(8);
    EXPECT_EQ(bytes.ReadBytes(5, out), 5u);
    const uint8_t ring[5] = {0x3C, 0xF0, 0xA5, 0x3C, 0xF0};
    EXPECT_EQ(std::memcmp(out, ring, 5), 0);
    EXPECT_EQ(bytes.wrapCount, 1u);
    bytes.Init(track, 3, false);
    bytes.ReadBits(8);
    EXPECT_EQ(bytes.ReadBytes(5, out), 2u);
    // Off a byte boundary: n times 8 bits, cut to the whole bytes left without wrap.
    bytes.Init(track, 3, false);
    bytes.ReadBits(4);
    EXPECT_EQ(bytes.ReadBytes(5, out), 2u);
    EXPECT_EQ(out[0], 0x53);
    EXPECT_EQ(out[1], 0xCF);
    bytes.Init(track, 3, true);
    bytes.ReadBits(4);
    EXPECT_EQ(bytes.ReadBytes(4, out), 4u);
    const uint8_t shifted[4] = {0x53, 0xCF, 0x0A, 0x53};
    EXPECT_EQ(std::memcmp(out, shifted, 4), 0);
}

TEST(BitStream, EmptyTracksGiveNothingEvenAsARing) {
    TBitStream none;
    EXPECT_EQ(none.ReadBits(16), 0u);
    uint8_t out[4];
    EXPECT_EQ(none.ReadBytes(4, out), 0u);
    EXPECT_FALSE(none.FindPattern(1, 1));
    none.WriteBits(0xFF, 8);
    uint8_t byte = 0x12;
    TBitStream ring;
    ring.Init(&byte, 0, true);
    EXPECT_EQ(ring.ReadBits(32), 0u);
    EXPECT_EQ(ring.ReadBytes(4, out), 0u);
    EXPECT_FALSE(ring.FindPattern(0x3FF, 10));
}

TEST(BitStream, WritesReplaceExactlyTheBitsTheyPass) {
    uint8_t track[3] = {0x00, 0xFF, 0x00};
    TBitStream s;
    s.Init(track, 3, true);
    s.ReadBits(3);
    s.WriteBits(0b10101, 5); // the rest of byte 0
    EXPECT_EQ(track[0], 0b00010101);
    s.WriteBits(0x0F, 8); // a whole byte at the boundary
    EXPECT_EQ(track[1], 0x0F);
    s.WriteBits(0b1, 1);
    EXPECT_EQ(track[2], 0x80);
    s.ReadBits(7);
    s.WriteBits(0xC, 4); // across the end of the ring
    EXPECT_EQ(track[0], 0b11000101);
    EXPECT_EQ(s.wrapCount, 1u);
    // One bit at a time, as the head writes.
    uint8_t one = 0;
    TBitStream bits;
    bits.Init(&one, 1, false);
    for (int i = 0; i < 8; ++i)
        bits.WriteBits(i & 1, 1);
    EXPECT_EQ(one, 0x55);
    bits.WriteBits(1, 1); // past the end without wrap: nothing
    EXPECT_EQ(one, 0x55);
}

TEST(BitStream, FindPatternAfterASyncAndAcrossTheEnd) {
    // A gap, a 40-bit sync, then a header's first GCR byte 0x52.
    uint8_t track[] = {0x55, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x52, 0x57, 0x55};
    TBitStream s;
    s.Init(track, sizeof track, true);
    ASSERT_TRUE(s.FindPattern(0x3FF, 10));
    // The gap's last bit and nine of the sync make ten ones.
    EXPECT_EQ(s.BytePosition(), 3u);
    EXPECT_EQ(s.bitPos, 7u);
    EXPECT_EQ(s.BitPosition(), 25u);
    ASSERT_TRUE(s.FindPattern(0, 1));
    EXPECT_EQ(s.BytePosition(), 7u); // after the first bit of 0x52
    EXPECT_EQ(s.bitPos, 7u);
    EXPECT_EQ(s.ReadBits(7), 0x52u);

    // The first bit of a search is never compared: a pattern of n bits needs n + 1.
    uint8_t zero = 0x7F;
    TBitStream first;
    first.Init(&zero, 1, false);
    ASSERT_TRUE(first.FindPattern(1, 1));
    EXPECT_EQ(first.bitPos, 6u);

    // A sync that straddles the end is found with wrap, and the search stops n - 1 bits
    // after the end when there is none.
    uint8_t straddle[] = {0xFF, 0x80, 0x00, 0x00, 0x0F};
    TBitStream ring;
    ring.Init(straddle, sizeof straddle, true);
    ring.ReadBits(16);
    ASSERT_TRUE(ring.FindPattern(0x3FF, 10));
    EXPECT_EQ(ring.wrapCount, 1u);
    EXPECT_EQ(ring.BytePosition(), 0u);
    EXPECT_EQ(ring.bitPos, 2u);
    uint8_t noSync[] = {0x55, 0x55, 0x55};
    ring.Init(noSync, 3, true);
    ring.ReadBits(8);
    EXPECT_FALSE(ring.FindPattern(0x3FF, 10));
    EXPECT_EQ(ring.wrapCount, 1u);
    EXPECT_EQ(ring.BytePosition(), 1u); // 16 + 9 bits read: one byte and one bit on
    EXPECT_EQ(ring.bitPos, 7u);
    TBitStream line;
    line.Init(straddle, sizeof straddle, false);
    line.ReadBits(16);
    EXPECT_FALSE(line.FindPattern(0x3FF, 10));
    EXPECT_EQ(line.cur, line.end);
}

// --- G64 images ------------------------------------------------------------------------

TEST(G64, EncodedImageHasTheLayoutSizesAndOffsets) {
    Disk64Dos d64;
    d64.NewFormatted(nullptr);
    G64 g;
    ASSERT_TRUE(g.EncodeImage(d64));
    const TBuffer& image = g.Image();
    ASSERT_EQ(image.Size(), G64::kImageBytes);
    EXPECT_EQ(G64::kImageBytes, 333744u);
    EXPECT_EQ(std::memcmp(image.ConstData(), "GCR-1541", 8), 0);
    EXPECT_EQ(image[8], 0);
    EXPECT_EQ(image[9], 84);
    EXPECT_EQ(Le16(image, 10), 7928u);
    EXPECT_EQ(g.DiskId(), 'E' | 'M' << 8);
    const struct {
        uint32_t track, length, zone;
    } tracks[] = {{1, 7602, 3},  {17, 7602, 3}, {18, 6878, 2}, {24, 6878, 2},
                  {25, 6516, 1}, {30, 6516, 1}, {31, 6154, 0}, {35, 6154, 0}};
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.track);
        const uint32_t offset = 684 + (t.track - 1) * 7930;
        EXPECT_EQ(Le32(image, 12 + 8 * (t.track - 1)), offset);
        EXPECT_EQ(g.TrackOffset(t.track, 0), offset);
        EXPECT_EQ(Le16(image, offset), t.length);
        EXPECT_EQ(image[offset + 2 + t.length], 0xFF); // the rest of the area
        EXPECT_EQ(Le32(image, 12 + 4 * 84 + 8 * (t.track - 1)), t.zone);
        EXPECT_EQ(g.SpeedZone(t.track, 0, nullptr), G64::kZoneBytes[t.zone]);
    }
    for (uint32_t t = 1; t <= 42; ++t) {
        EXPECT_EQ(g.TrackOffset(t, 1), 0u) << t;
        EXPECT_EQ(Le32(image, 12 + 4 * 84 + 8 * (t - 1) + 4), 0u) << t;
        if (t > 35) {
            EXPECT_EQ(Le32(image, 12 + 8 * (t - 1)), 0u) << t;
        }
    }
    EXPECT_EQ(Le32(image, 12 + 4 * 84 + 8 * 41), 0u); // track 42's zone
    EXPECT_EQ(g.TrackOffset(0, 0), 0u);
    EXPECT_EQ(g.TrackOffset(43, 0), 0u);
}

TEST(G64, HeaderOfTrack18Sector0) {
    Disk64Dos d64;
    d64.NewFormatted(nullptr);
    G64 g;
    ASSERT_TRUE(g.EncodeImage(d64));
    uint32_t length = 0;
    const uint8_t* track = g.TrackData(18, 0, &length);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(length, 6878u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(track[i], 0xFF);
    EXPECT_EQ(track[5], 0x52);
    TBitStream s;
    s.InitReadOnly(track, length, true);
    const auto header = G64::DecodeTrack(s);
    const std::array<uint8_t, 8> expected = {0x08, 0x1A, 0x00, 0x12, 0x45, 0x4D, 0x0F, 0x0F};
    EXPECT_EQ(header, expected);
    // The next one is sector 1's, and a track without sync gives the empty header.
    EXPECT_EQ(G64::DecodeTrack(s)[2], 0x00); // the data block's sync comes first: no header
    EXPECT_EQ(G64::DecodeTrack(s)[2], 1);
    const std::vector<uint8_t> gap(64, 0x55);
    TBitStream none;
    none.InitReadOnly(gap.data(), 64, true);
    const std::array<uint8_t, 8> empty = {0, 0, 0, 0, 0, 0, 0x0F, 0x0F};
    EXPECT_EQ(G64::DecodeTrack(none), empty);
}

TEST(G64, RandomDisksSurviveTheRoundTrip) {
    const struct {
        uint32_t size, decodedSize;
    } cases[] = {
        {Disk64Dos::kImage35, Disk64Dos::kImage35},
        {Disk64Dos::kImage40, Disk64Dos::kImage40},
        {Disk64Dos::kImage35Errors, Disk64Dos::kImage35},
        {Disk64Dos::kImage40Errors, Disk64Dos::kImage40},
    };
    for (uint32_t seed = 1; seed <= 3; ++seed)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.size);
            const Disk64Dos d64 = RandomDisk(c.size, seed * c.size);
            G64 g;
            ASSERT_TRUE(g.EncodeImage(d64));
            EXPECT_EQ(g.Image().Size(), G64::kImageBytes);
            Disk64Dos back;
            ASSERT_TRUE(g.DecodeImage(back, true));
            ASSERT_EQ(back.Bytes().Size(), c.decodedSize);
            EXPECT_EQ(std::memcmp(back.Bytes().ConstData(), d64.Bytes().ConstData(), c.decodedSize),
                      0);
        }
    // A size that is no D64 size builds nothing.
    G64 g;
    ASSERT_TRUE(g.EncodeImage(RandomDisk(Disk64Dos::kImage35, 5)));
    EXPECT_FALSE(g.EncodeImage(disk_test::RandomImage(1000, 1)));
    EXPECT_TRUE(g.IsEmpty());
    Disk64Dos out;
    EXPECT_FALSE(g.DecodeImage(out, true));
}

// A track rotated so that it starts anywhere in a sector (inside a data block, which
// then runs across the end, or in a header gap, so that the first sync is a data block's)
// still gives every sector in one revolution.
TEST(G64, TracksDecodeFromAnyStartingPoint) {
    const Disk64Dos d64 = RandomDisk(Disk64Dos::kImage35, 77);
    G64 encoded;
    ASSERT_TRUE(encoded.EncodeImage(d64));
    // Every byte offset of the first sector and a few further on.
    std::vector<uint32_t> rotations;
    for (uint32_t r = 0; r <= 362; ++r)
        rotations.push_back(r);
    for (uint32_t r : {362u * 20 + 200, 7598u, 7601u})
        rotations.push_back(r);
    for (uint32_t rotation : rotations) {
        SCOPED_TRACE(rotation);
        TBuffer image = encoded.Image();
        uint32_t length = 0;
        G64 copy;
        copy.Clear(image.ConstData(), image.Size());
        uint8_t* track = copy.TrackDataGrow(1, 0, &length);
        ASSERT_EQ(length, 7602u);
        std::rotate(track, track + rotation % length, track + length);
        Disk64Dos back;
        ASSERT_TRUE(copy.DecodeImage(back, true));
        EXPECT_EQ(std::memcmp(back.SectorPtr(1, 0), d64.SectorPtr(1, 0), 21 * 256), 0);
    }
}

// Tracks copied from real disks start at any bit, not only at a byte.
TEST(G64, TracksDecodeAtAnyBitAlignment) {
    const Disk64Dos d64 = RandomDisk(Disk64Dos::kImage35, 78);
    G64 encoded;
    ASSERT_TRUE(encoded.EncodeImage(d64));
    for (uint32_t shift = 1; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        G64 copy;
        copy.Clear(encoded.Image().ConstData(), encoded.Image().Size());
        uint32_t length = 0;
        uint8_t* track = copy.TrackDataGrow(35, 0, &length);
        const std::vector<uint8_t> old(track, track + length);
        for (uint32_t i = 0; i < length; ++i)
            track[i] = static_cast<uint8_t>(old[i] << shift | old[(i + 1) % length] >> (8 - shift));
        Disk64Dos back;
        ASSERT_TRUE(copy.DecodeImage(back, true));
        EXPECT_EQ(std::memcmp(back.SectorPtr(35, 0), d64.SectorPtr(35, 0), 17 * 256), 0);
    }
}

TEST(G64, DecodingCountsTracksAndLeavesBadSectorsZero) {
    const Disk64Dos d64 = RandomDisk(Disk64Dos::kImage35, 9);
    G64 g;
    ASSERT_TRUE(g.EncodeImage(d64));
    TBuffer image = g.Image();
    // A damaged data block (track 2 sector 0), a header of the wrong track (track 3
    // sector 0 claims track 4), and track 30 missing: decoding stops counting there.
    uint8_t* bytes = image.Data();
    const uint32_t track2 = 684 + 7930 + 2;
    bytes[track2 + 24 + 100] ^= 0x20;
    const uint32_t track3 = 684 + 2 * 7930 + 2;
    uint8_t header[8] = {0x08, 0, 0, 4, 'E', 'M', 0x0F, 0x0F};
    header[1] = header[2] ^ header[3] ^ header[4] ^ header[5];
    G64::EncodeGcrTo(header, 8, bytes + track3 + 5);
    std::memset(bytes + 12 + 8 * 29, 0, 4);
    G64 damaged;
    damaged.Clear(image.ConstData(), image.Size());
    Disk64Dos back;
    ASSERT_TRUE(damaged.DecodeImage(back, true));
    ASSERT_EQ(back.TrackCount(), 35u);
    const std::vector<uint8_t> zeros(256, 0);
    EXPECT_EQ(std::memcmp(back.SectorPtr(2, 0), zeros.data(), 256), 0);
    EXPECT_EQ(std::memcmp(back.SectorPtr(2, 1), d64.SectorPtr(2, 1), 256), 0);
    EXPECT_EQ(std::memcmp(back.SectorPtr(3, 0), zeros.data(), 256), 0);
    EXPECT_EQ(std::memcmp(back.SectorPtr(3, 1), d64.SectorPtr(3, 1), 256), 0);
    EXPECT_EQ(std::memcmp(back.SectorPtr(29, 0), d64.SectorPtr(29, 0), 256), 0);
    EXPECT_EQ(std::memcmp(back.SectorPtr(30, 0), zeros.data(), 256), 0);
    EXPECT_EQ(std::memcmp(back.SectorPtr(35, 0), zeros.data(), 256), 0);

    // 70 half-track entries with 35 tracks, as other tools write them, give 35 tracks.
    std::vector<uint8_t> small(12 + 8 * 70, 0);
    std::memcpy(small.data(), "GCR-1541", 8);
    small[9] = 70;
    for (uint32_t t = 1; t <= 35; ++t) {
        uint32_t length = 0;
        const uint8_t* data = g.TrackData(t, 0, &length);
        const uint32_t at = static_cast<uint32_t>(small.size());
        for (int b = 0; b < 4; ++b)
            small[12 + 8 * (t - 1) + b] = static_cast<uint8_t>(at >> (8 * b));
        small.push_back(length & 0xFF);
        small.push_back(length >> 8);
        small.insert(small.end(), data, data + length);
    }
    G64 seventy;
    seventy.Clear(small.data(), static_cast<uint32_t>(small.size()));
    ASSERT_TRUE(seventy.DecodeImage(back, true));
    EXPECT_TRUE(back.Bytes().Equals(d64.Bytes()));
}

TEST(G64, SpeedZonesAndTheirCache) {
    Disk64Dos d64;
    d64.NewFormatted(nullptr);
    G64 g;
    ASSERT_TRUE(g.EncodeImage(d64));
    uint32_t cache = 99;
    EXPECT_EQ(g.SpeedZone(1, 0, &cache), 7692u);
    EXPECT_EQ(cache, 7692u);
    EXPECT_EQ(g.SpeedZone(35, 0, &cache), 6250u);
    EXPECT_EQ(cache, 6250u);
    EXPECT_EQ(g.SpeedZone(20, 1, &cache), 6250u); // half tracks carry zone 0
    EXPECT_EQ(g.SpeedZone(0, 0, &cache), 0u);
    EXPECT_EQ(g.SpeedZone(43, 0, &cache), 0u);
    // Only a track's default zone is stored.
    g.SetSpeedZone(2, 20, 1);
    EXPECT_EQ(g.SpeedZone(20, 1, nullptr), 7142u);
    g.SetSpeedZone(3, 20, 0);
    EXPECT_EQ(g.SpeedZone(20, 0, nullptr), 7142u);
    g.SetSpeedZone(0, 50, 0);
    // A speed block: the zone of its first byte, and a cleared cache.
    TBuffer image = g.Image();
    const uint32_t block = 684 + 41 * 7930;              // inside the unused area of track 42
    image.Data()[block] = 0x80;                          // zone 2 first
    uint8_t* entry = image.Data() + 12 + 4 * 84 + 8 * 4; // track 5
    for (int b = 0; b < 4; ++b)
        entry[b] = static_cast<uint8_t>(block >> (8 * b));
    G64 blocks;
    blocks.Clear(image.ConstData(), image.Size());
    cache = 99;
    EXPECT_EQ(blocks.SpeedZone(5, 0, &cache), 7142u);
    EXPECT_EQ(cache, 0u);
    // A speed block outside the image: the track's default zone.
    for (int b = 0; b < 4; ++b)
        entry[b] = 0xFF;
    blocks.Clear(image.ConstData(), image.Size());
    EXPECT_EQ(blocks.SpeedZone(5, 0, &cache), 7692u);
    EXPECT_EQ(cache, 0u);
}

TEST(G64, HostileImagesGiveNoDataAndStayInside) {
    Disk64Dos d64;
    d64.NewFormatted(nullptr);
    G64 good;
    ASSERT_TRUE(good.EncodeImage(d64));
    std::vector<std::vector<uint8_t>> images;
    images.push_back(std::vector<uint8_t>(100000, 0xFF)); // H = 255, offsets far out
    images.push_back(std::vector<uint8_t>(2052, 0xFF));   // tables end at the last byte
    images.push_back(std::vector<uint8_t>(11, 0));        // shorter than the header
    {
        std::vector<uint8_t> tables(12, 0);
        std::memcpy(tables.data(), "GCR-1541", 8);
        tables[9] = 255; // tables of 255 entries do not fit
        tables.resize(2051, 0x01);
        // Track 1's entry names a block that would be good if the tables counted.
        tables[12] = 0xE8;
        tables[13] = 0x03;
        tables[14] = tables[15] = 0;
        tables[1000] = 10;
        tables[1001] = 0;
        images.push_back(tables);
    }
    {
        // Offsets and lengths just past the end, a zero length, a block inside the tables.
        std::vector<uint8_t> v = disk_test::ToVector(good.Image());
        auto put = [&](uint32_t at, uint32_t value) {
            for (int b = 0; b < 4; ++b)
                v[at + b] = static_cast<uint8_t>(value >> (8 * b));
        };
        put(12, static_cast<uint32_t>(v.size()) - 1); // track 1: its length past the end
        put(12 + 8, static_cast<uint32_t>(v.size())); // track 2: the offset past the end
        v[684 + 7930 * 2] = 0;                        // track 3: its block has length 0
        v[684 + 7930 * 2 + 1] = 0;
        put(12 + 24, 20);                      // track 4: inside the tables
        const uint32_t last = 684 + 34 * 7930; // track 35: length past the end
        v[last] = 0xFF;
        v[last + 1] = 0xFF;
        v.resize(last + 2 + 100);
        images.push_back(v);
    }
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        G64 g;
        g.Clear(images[i].data(), static_cast<uint32_t>(images[i].size()));
        for (uint32_t t = 0; t <= 130; ++t)
            for (uint32_t half = 0; half <= 2; ++half) {
                uint32_t length = 0;
                const uint32_t offset = g.TrackOffset(t, half);
                const uint8_t* data = g.TrackData(t, half, &length);
                if (offset) {
                    EXPECT_LE(uint64_t{offset} + 2 + length, images[i].size());
                    ASSERT_NE(data, nullptr);
                    EXPECT_GT(length, 0u);
                }
                uint32_t cache = 0;
                EXPECT_LE(g.SpeedZone(t, half, &cache), 7692u);
                g.SetSpeedZone(G64::DefaultZone(t), t, half);
            }
        Disk64Dos out;
        EXPECT_TRUE(g.DecodeImage(out, true));
        EXPECT_GE(out.TrackCount(), 35u);
    }
    G64 unfit;
    unfit.Clear(images[3].data(), static_cast<uint32_t>(images[3].size()));
    EXPECT_EQ(unfit.TrackOffset(1, 0), 0u);
    // Track 1 of the last image is gone, tracks 5-34 decode.
    G64 g;
    g.Clear(images.back().data(), static_cast<uint32_t>(images.back().size()));
    EXPECT_EQ(g.TrackOffset(1, 0), 0u);
    EXPECT_EQ(g.TrackOffset(2, 0), 0u);
    EXPECT_EQ(g.TrackOffset(3, 0), 0u);
    EXPECT_EQ(g.TrackOffset(35, 0), 0u);
    EXPECT_EQ(g.TrackOffset(5, 0), 684u + 4 * 7930);
}

TEST(G64, LoadFileTakesAnyBytesUpToTheLimit) {
    const std::vector<uint8_t> bytes = RandomBytes(5000, 3);
    auto stream = disk_test::NamedStream(bytes, "/disks/any.g64");
    G64 g;
    g.SetMediumChanged(false);
    g.SetDirty(true);
    ASSERT_TRUE(g.LoadFile(stream));
    EXPECT_EQ(disk_test::ToVector(g.Image()), bytes);
    EXPECT_EQ(g.Name(), u"/disks/any.g64");
    EXPECT_TRUE(g.MediumChanged());
    EXPECT_FALSE(g.IsDirty());
    auto huge = disk_test::NamedStream(std::vector<uint8_t>(G64::kMaxImage + 1), "big.g64");
    EXPECT_FALSE(g.LoadFile(huge));
    EXPECT_TRUE(g.IsEmpty());
    CPU::CSMem closed;
    EXPECT_FALSE(g.LoadFile(closed));
    g.Clear(bytes.data(), 10);
    EXPECT_EQ(g.Image().Size(), 10u);
    EXPECT_TRUE(g.Name().empty());
    g.Eject();
    EXPECT_TRUE(g.IsEmpty());
}

} // namespace
