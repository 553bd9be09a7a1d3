/*
 * Checks the screen codec by sending generated pictures from an encoder to a decoder, by comparing
 * encoded bytes with hand-computed ones, and by feeding the decoder damaged frames. Encoder and
 * decoder each keep a reference frame, so both are Reset with the same palette and then see the
 * same frames in the same order. An encoded frame is an 8-byte header followed by one record per
 * row, bottom row first, and is compressed as a whole. An unchanged frame is the bare header,
 * uncompressed, and the decoder answers it with false while the picture stays as it was. The
 * helpers at the top build frames and convert between stored and plain bytes.
 */
#include "net/screen_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int W = TScreenCodec::kFrameWidth;
constexpr int H = TScreenCodec::kFrameHeight;

// A 16-colour palette in the 0x00RRGGBB form of the machine's frames.
constexpr uint32_t kPalette[16] = {0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43,
                                   0x352879, 0xB8C76F, 0x6F4F25, 0x433900, 0x9A6759, 0x444444,
                                   0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595};

using Frame = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// Appends bytes one by one (GCC 12 misreads range inserts into short vectors).
void Put(Bytes& b, const Bytes& more) {
    for (uint8_t v : more)
        b.push_back(v);
}

Frame Filled(int colour) {
    return Frame(static_cast<size_t>(W * H), kPalette[colour]);
}

// A bare header is stored without compression and is recognised by its size alone, so it is
// returned as it is instead of being uncompressed.
Bytes Inflate(const TBuffer& stored) {
    if (stored.Size() == TScreenCodec::kHeaderSize)
        return Bytes(stored.ConstData(), stored.ConstData() + stored.Size());
    bool ok = false;
    const TBuffer raw = stored.Uncompress(&ok);
    EXPECT_TRUE(ok);
    return Bytes(raw.ConstData(), raw.ConstData() + raw.Size());
}

TBuffer Deflate(const Bytes& raw) {
    TBuffer b(raw.data(), static_cast<uint32_t>(raw.size()));
    return b.Compress();
}

// What a decoder must show for a source pixel: its palette colour, and for a colour the
// palette lacks, the colour of the map's first (lowest) entry.
Frame Expected(const Frame& source) {
    // The lowest colour here is 0x000000, so unknown colours are expected to come out black.
    const uint32_t lowest = *std::min_element(std::begin(kPalette), std::end(kPalette));
    Frame out(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        const bool known =
            std::find(std::begin(kPalette), std::end(kPalette), source[i]) != std::end(kPalette);
        out[i] = known ? source[i] : lowest;
    }
    return out;
}

// Clips to the frame, so a moving block may start or end outside it. With x = -40 and w = 48 only
// columns 0 to 7 are painted.
void FillRect(Frame& f, int x, int y, int w, int h, int colour) {
    for (int r = std::max(0, y); r < std::min(H, y + h); ++r)
        for (int c = std::max(0, x); c < std::min(W, x + w); ++c)
            f[static_cast<size_t>(r * W + c)] = kPalette[colour];
}

struct tSequence {
    const char* name;
    std::vector<Frame> frames;
};

// The seed is fixed and the generator is used directly with %, without a library distribution, so
// the same pictures appear with every standard library.
std::vector<tSequence> Sequences() {
    std::vector<tSequence> all;
    std::mt19937 random(1234);

    tSequence still{"static", {}};
    // Twenty frames reach past index 15, where a key frame is due even though nothing has changed.
    for (int i = 0; i < 20; ++i)
        still.frames.push_back(Filled(6));
    all.push_back(still);

    tSequence pixel{"one pixel", {}};
    for (int i = 0; i < 20; ++i) {
        Frame f = Filled(0);
        // Row (i * 37) % H and column (i * 91) % W move the pixel each time: i = 1 gives row 37,
        // column 91. The colour index is 1 to 15 and so differs from the background 0. Each delta
        // has to erase the old pixel as well as draw the new one.
        f[static_cast<size_t>((i * 37) % H * W + (i * 91) % W)] = kPalette[1 + i % 15];
        pixel.frames.push_back(f);
    }
    all.push_back(pixel);

    tSequence blocks{"moving blocks", {}};
    for (int i = 0; i < 32; ++i) {
        Frame f = Filled(14);
        FillRect(f, i * 11 - 40, 30 + i * 3, 48, 21, 1);
        // At i = 0 this block begins exactly at the right edge and paints nothing, then it slides
        // in from there.
        FillRect(f, W - i * 13, H - 60 - i * 2, 24, 40, 7);
        FillRect(f, 24, 51 + (i % 8), 320, 8, 2); // a text line that scrolls
        blocks.frames.push_back(f);
    }
    all.push_back(blocks);

    tSequence noise{"16-colour noise", {}};
    for (int i = 0; i < 17; ++i) {
        Frame f(static_cast<size_t>(W * H));
        for (uint32_t& p : f)
            p = kPalette[random() % 16];
        noise.frames.push_back(f);
    }
    all.push_back(noise);

    tSequence unknown{"unknown colours", {}};
    for (int i = 0; i < 16; ++i) {
        Frame f = Filled(3);
        // The step grows with i, so the unknown pixels move from frame to frame; k % 5 gives five
        // different unknown colours, 0x123456 to 0x12345A.
        for (size_t k = 0; k < f.size(); k += 97 + i)
            f[k] = 0x123456 + static_cast<uint32_t>(k % 5);
        FillRect(f, i * 20, i * 10, 30, 30, 9);
        unknown.frames.push_back(f);
    }
    all.push_back(unknown);
    return all;
}

// Frames 0 and 15, and so on every 15, must be key frames (kind 1) and the others deltas (kind 2).
// The decoder receives every frame, and its picture is compared after each one.
TEST(ScreenCodec, GeneratedSequencesRoundTrip) {
    for (const tSequence& seq : Sequences()) {
        SCOPED_TRACE(seq.name);
        TScreenCodec encoder, decoder;
        encoder.Reset(kPalette);
        decoder.Reset(kPalette);
        // The start value is not a palette colour, so the comparison after the first key frame
        // fails if the decoder leaves any pixel unwritten.
        Frame picture(static_cast<size_t>(W * H), 0xDEADBEEF);
        for (size_t i = 0; i < seq.frames.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(encoder.Encode(seq.frames[i].data(), W, H));
            const TBuffer& stored = encoder.Output();
            const bool unchanged = stored.Size() == TScreenCodec::kHeaderSize;
            const bool key = i % 15 == 0;
            EXPECT_EQ(Inflate(stored)[0], key ? 1 : 2);
            // Only a delta frame can be the bare header; a frame equal to its
            // predecessor always is.
            if (key) {
                EXPECT_FALSE(unchanged);
            }
            if (i > 0 && !key && seq.frames[i] == seq.frames[i - 1]) {
                EXPECT_TRUE(unchanged);
            }
            // Decode returns whether the picture changed. For a bare header it returns false, and
            // the comparison below then shows that the picture kept the previous frame.
            EXPECT_EQ(decoder.Decode(stored, picture.data()), !unchanged);
            ASSERT_EQ(picture, Expected(seq.frames[i]));
        }
    }
}

TEST(ScreenCodec, WorstCaseKeyFrameFitsTheOutputBuffer) {
    // Every row of a key frame is raw: 270 x (2 + 368) + 8 = 99908 bytes, more than
    // width x height + 8.
    std::mt19937 random(7);
    Frame f(static_cast<size_t>(W * H));
    for (uint32_t& p : f)
        p = kPalette[random() % 16];
    TScreenCodec encoder;
    encoder.Reset(kPalette);
    ASSERT_TRUE(encoder.Encode(f.data(), W, H));
    EXPECT_EQ(Inflate(encoder.Output()).size(), 99908u);
    // The bound is met exactly, 270 * 370 + 8, so any smaller value would be too small for this
    // frame.
    EXPECT_EQ(TScreenCodec::MaxEncodedSize(W, H), 99908u);
}

TEST(ScreenCodec, GoldenRunRowBytes) {
    // A changed pixel after 200 unchanged ones: 0x48 0x01 (200 = 0x48 + 1 << 7), then
    // the literal, then the zero that makes whole words. The other rows are empty run
    // rows, and rows go bottom row first.
    TScreenCodec encoder;
    encoder.Reset(kPalette);
    Frame f = Filled(0);
    ASSERT_TRUE(encoder.Encode(f.data(), W, H));
    const int row = 100;
    f[static_cast<size_t>(row * W + 200)] = kPalette[5];
    ASSERT_TRUE(encoder.Encode(f.data(), W, H));
    const Bytes raw = Inflate(encoder.Output());
    // Kind 2, then 1, the width 0x0170 = 368 and the height 0x010E = 270 with the low byte first,
    // then the two scroll steps.
    Bytes expected = {2, 1, 0x70, 0x01, 0x0E, 0x01, 0, 0};
    // Record i describes row H - 1 - i, so row 100 is record 169. A record starts with its length
    // in 16-bit words, its own two bytes included: {1, 3} is an empty run row, and the six bytes
    // of the changed row count 3. A literal is 0x80 plus the colour index, here 0x85 for 5.
    for (int i = 0; i < H; ++i) {
        if (H - 1 - i == row)
            Put(expected, {3, 3, 0x48, 0x01, 0x85, 0x00});
        else
            Put(expected, {1, 3});
    }
    EXPECT_EQ(raw, expected);
}

// Small frames show the padding: 2 record bytes and 3 pixels make 5 bytes, so a zero is added and
// the length is 3 words.
TEST(ScreenCodec, GoldenRunOf128AndOddRawRows) {
    TScreenCodec encoder;
    encoder.Reset(kPalette);
    // 3 x 2 key frame: raw rows of 3 bytes get a padding zero; bottom row first.
    const uint32_t small[6] = {kPalette[1], kPalette[2], kPalette[3],
                               kPalette[4], kPalette[5], kPalette[6]};
    ASSERT_TRUE(encoder.Encode(small, 3, 2));
    EXPECT_EQ(Inflate(encoder.Output()),
              (Bytes{1, 1, 3, 0, 2, 0, 0, 0, 3, 1, 4, 5, 6, 0, 3, 1, 1, 2, 3, 0}));

    // The first Encode produces the key frame that the second is compared with, so only the second
    // one can contain runs.
    TScreenCodec wide;
    wide.Reset(kPalette);
    std::vector<uint32_t> row(130, kPalette[0]);
    ASSERT_TRUE(wide.Encode(row.data(), 130, 1));
    row[128] = kPalette[15];
    ASSERT_TRUE(wide.Encode(row.data(), 130, 1));
    // Run of 128: low bits 0, then 1; the literal; no trailing run for pixel 129.
    EXPECT_EQ(Inflate(wide.Output()), (Bytes{2, 1, 130, 0, 1, 0, 0, 0, 3, 3, 0x00, 0x01, 0x8F, 0}));
}

// The offsets are absolute positions, and the encoder works out the step from the previous frame
// itself. From {3, -2} to {-5, 6} the step is -8, 8, the largest allowed. The repeated {-5, 6}
// gives a bare header, so Decode is skipped there and the old picture must still match.
TEST(ScreenCodec, ScrolledFramesRoundTrip) {
    TScreenCodec encoder, decoder;
    encoder.Reset(kPalette);
    decoder.Reset(kPalette);
    Frame picture(static_cast<size_t>(W * H));
    const int offsets[][2] = {{0, 0}, {3, 0}, {3, -2}, {-5, 6}, {-5, 6}, {2, -1}};
    for (int i = 0; i < 6; ++i) {
        Frame f = Filled(11);
        FillRect(f, 100 + offsets[i][0], 80 + offsets[i][1], 60, 40, 1);
        ASSERT_TRUE(encoder.Encode(f.data(), W, H, offsets[i][0], offsets[i][1]));
        if (encoder.Output().Size() > 8) {
            ASSERT_TRUE(decoder.Decode(encoder.Output(), picture.data()));
        }
        ASSERT_EQ(picture, f) << i;
    }
    // A step of 9 pixels would read outside the border.
    EXPECT_FALSE(encoder.Encode(Filled(0).data(), W, H, 2 + 9, 0));
    // A raw row of 509 pixels would take 2 + 509 bytes and one of padding, 512 bytes or 256 words,
    // which does not fit the one-byte record length.
    EXPECT_FALSE(encoder.Encode(Filled(0).data(), 509, 1));
}

// FindColour returns a position in the sorted map, not a palette index: white is palette entry 1
// but comes last, at 15. Positions therefore shift when a colour is added.
TEST(ScreenCodec, ColourMapIsSortedWithoutDuplicates) {
    TScreenCodec codec;
    codec.Reset(kPalette);
    EXPECT_EQ(codec.FindColour(0x000000), 0);
    EXPECT_EQ(codec.FindColour(0xFFFFFF), 15);
    EXPECT_EQ(codec.FindColour(0x123456), -1);
    codec.AddColour({0x123456, 1});
    codec.AddColour({0x123456, 2}); // present: ignored
    const int at = codec.FindColour(0x123456);
    ASSERT_GE(at, 0);
    EXPECT_LT(codec.FindColour(0x000000), at);
    // The added colour encodes as its index (white).
    Frame f = Filled(0);
    f[0] = 0x123456;
    TScreenCodec decoder;
    // The decoder is not told of the added colour. It needs only the palette, because the frame
    // carries the index 1 that came with the first AddColour; the second, with index 2, had no
    // effect.
    decoder.Reset(kPalette);
    ASSERT_TRUE(codec.Encode(f.data(), W, H));
    Frame picture(f.size());
    ASSERT_TRUE(decoder.Decode(codec.Output(), picture.data()));
    EXPECT_EQ(picture[0], kPalette[1]);
}

// A hand-written key frame, all index 0, before compression.
Bytes PlainKeyFrame() {
    // Each record is 185 words, 2 + 368 = 370 bytes, so record n starts at 8 + n * 370. The
    // malformed cases below rely on this fixed spacing.
    Bytes raw = {1, 1, 0x70, 0x01, 0x0E, 0x01, 0, 0};
    for (int i = 0; i < H; ++i) {
        raw.push_back(185);
        raw.push_back(1);
        Put(raw, Bytes(static_cast<size_t>(W), 0));
    }
    return raw;
}

TEST(ScreenCodec, DecodeRefusesMalformedFramesAndKeepsThePicture) {
    const Bytes plain = PlainKeyFrame();
    const size_t row0 = 8;                 // first record
    const size_t last = 8 + (H - 1) * 370; // last record
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = plain;
        size_t i = at;
        for (uint8_t v : bytes)
            b[i++] = v;
        return b;
    };
    // Puts the given record in the bottom row and fills the other 269 rows with empty run rows, so
    // that only the first record can be at fault.
    auto deltaWith = [&](Bytes rowRecord) {
        Bytes b = {2, 1, 0x70, 0x01, 0x0E, 0x01, 0, 0};
        Put(b, rowRecord);
        for (int i = 1; i < H; ++i)
            Put(b, {1, 3});
        return b;
    };
    Bytes cut = plain;
    cut.resize(plain.size() - 1);
    Bytes missingRow = plain;
    missingRow.resize(plain.size() - 370);
    Bytes trailing = plain;
    trailing.push_back(0);
    Bytes huge(300000, 0);
    huge[0] = 1;

    // Values sit just past a limit where possible. 0x6F and 0x0F turn the size into 367 and 271,
    // and 0xF7 is -9 as a signed byte. A length of 186 words needs 372 bytes where the last record
    // has 370. The runs decode to 0x7F + 3 * 128 = 511 and 0x71 + 2 * 128 = 369, both more than
    // the 368 pixels of a row.
    const struct {
        const char* name;
        Bytes raw;
        bool compress;
    } cases[] = {
        {"bare unchanged header", {2, 1, 0x70, 0x01, 0x0E, 0x01, 0, 0}, false},
        {"not zlib", Bytes(100, 0x55), false},
        {"inflates to 7 bytes", {1, 1, 0x70, 0x01, 0x0E, 0x01, 0}, true},
        {"kind 3", with(0, {3}), true},
        {"width 367", with(2, {0x6F}), true},
        {"height 271", with(4, {0x0F}), true},
        {"dx 9", with(6, {9}), true},
        {"dy -9", with(7, {0xF7}), true},
        {"record length 0", with(row0, {0}), true},
        {"record past the input", with(last, {186}), true},
        {"raw row one short", with(row0, {184}), true},
        {"raw row one long", with(row0, {187}), true},
        {"unknown row type", with(row0, {185, 2}), true},
        {"run row in a key frame", with(row0, {185, 3}), true},
        {"cut input", cut, true},
        {"a row missing", missingRow, true},
        {"trailing bytes", trailing, true},
        {"inflates past the largest frame", huge, true},
        {"run past the row", deltaWith({2, 3, 0x7F, 0x03}), true},
        {"run of 369", deltaWith({2, 3, 0x71, 0x02}), true},
    };

    // A good frame is decoded first, so the picture has known content and the delta cases have a
    // proper reference frame to apply to.
    TScreenCodec encoder, decoder;
    encoder.Reset(kPalette);
    decoder.Reset(kPalette);
    Frame first = Filled(2);
    ASSERT_TRUE(encoder.Encode(first.data(), W, H));
    Frame picture(first.size());
    ASSERT_TRUE(decoder.Decode(encoder.Output(), picture.data()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBuffer input = c.compress ? Deflate(c.raw)
                                   : TBuffer(c.raw.data(), static_cast<uint32_t>(c.raw.size()));
        EXPECT_FALSE(decoder.Decode(input, picture.data()));
        EXPECT_EQ(picture, first);
    }
    // The reference frame is untouched too: the encoder's next delta still decodes.
    Frame next = first;
    // The encoder has not seen the refused inputs, so its delta fits only if the decoder still
    // holds the first frame as its reference.
    FillRect(next, 10, 10, 5, 5, 7);
    ASSERT_TRUE(encoder.Encode(next.data(), W, H));
    ASSERT_TRUE(decoder.Decode(encoder.Output(), picture.data()));
    EXPECT_EQ(picture, next);
}

// Complements the run cases above: here the run itself fits the row, and it is the literal after
// it that may not. The first delta is accepted straight after Reset, with no key frame before it.
TEST(ScreenCodec, DeltaWithLiteralAfterAFullRunIsRefused) {
    TScreenCodec decoder;
    decoder.Reset(kPalette);
    Frame picture = Filled(4);
    auto delta = [](Bytes record) {
        Bytes b = {2, 1, 0x70, 0x01, 0x0E, 0x01, 0, 0};
        Put(b, record);
        for (int i = 1; i < H; ++i)
            Put(b, {1, 3});
        return Deflate(b);
    };
    // Run 367 (0x6F | 2 << 7) then one literal: exactly the row.
    EXPECT_TRUE(decoder.Decode(delta({3, 3, 0x6F, 0x02, 0x81, 0}), picture.data()));
    // Run 368 then a literal: one pixel too many.
    Frame before = picture;
    EXPECT_FALSE(decoder.Decode(delta({3, 3, 0x70, 0x02, 0x81, 0}), picture.data()));
    EXPECT_EQ(picture, before);
}

// Without a Reset the decoder has no palette and refuses a good frame, and a null picture is
// refused as well. Neither refusal uses the frame up: the same output decodes once both are
// supplied. Encode needs a palette too.
TEST(ScreenCodec, DecodeWithoutPaletteOrPixelsFails) {
    TScreenCodec encoder, decoder;
    encoder.Reset(kPalette);
    Frame f = Filled(1);
    ASSERT_TRUE(encoder.Encode(f.data(), W, H));
    Frame picture(f.size());
    EXPECT_FALSE(decoder.Decode(encoder.Output(), picture.data()));
    decoder.Reset(kPalette);
    EXPECT_FALSE(decoder.Decode(encoder.Output(), nullptr));
    EXPECT_TRUE(decoder.Decode(encoder.Output(), picture.data()));
    TScreenCodec noPalette;
    EXPECT_FALSE(noPalette.Encode(f.data(), W, H));
}

} // namespace
