/*
 * Turns finished pictures into compressed frames and back, working on 4-bit palette indexes.
 * Encode maps pixels through the colour map and its cache, writes the indexes into one of two
 * bordered buffers while comparing them with the other, and compresses the resulting row records;
 * Decode rebuilds the indexes the same way and paints from the palette last. toggle_ tells which
 * buffer is the reference and both directions advance it, so one codec object serves one direction
 * of one stream. Reset with a palette has to come before either call.
 */
#include "net/screen_codec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxHeight = 4096;

// A row record's byte length: head, row bytes, and the zero that makes whole words.
constexpr int RecordBytes(int rowBytes) {
    // Adding 1 and clearing the low bit rounds up to even: 5 pixels give 2 + 5 = 7, stored as 8
    // bytes, while 368 pixels give exactly 370.
    return (2 + rowBytes + 1) & ~1;
}

} // namespace

// Sizes the output in Encode and caps the inflated size in Decode; for 368 x 270 it is 8 + 370 x
// 270 = 99908 bytes.
uint32_t TScreenCodec::MaxEncodedSize(int width, int height) {
    // A run row never needs more bytes than a raw row: each item covers at least one
    // pixel per byte (a two-byte run covers 128 or more).
    return static_cast<uint32_t>(kHeaderSize + RecordBytes(width) * height);
}

// A null palette leaves the map empty, and Encode and Decode then refuse to work. The frame
// counter and reference buffers are kept, so a new palette does not by itself bring a key frame.
void TScreenCodec::Reset(const uint32_t* palette) {
    palette_ = palette;
    map_.clear();
    ++generation_;
    if (!palette) return;
    for (uint32_t i = 0; i < 16; ++i)
        AddColour({palette[i], i});
}

// Lower bound in the map, which is kept sorted by colour: the result is the match when found, else
// the place where an insertion keeps the order, possibly the end.
int TScreenCodec::FindInsertPos(uint32_t colour, bool* found) const {
    int low = 0;
    int high = static_cast<int>(map_.size());
    while (low < high) {
        const int mid = (low + high) / 2;
        if (map_[static_cast<size_t>(mid)].colour < colour)
            low = mid + 1;
        else
            high = mid;
    }
    *found = low < static_cast<int>(map_.size()) && map_[static_cast<size_t>(low)].colour == colour;
    return low;
}

void TScreenCodec::AddColour(const tColourEntry& entry) {
    bool found;
    const int at = FindInsertPos(entry.colour, &found);
    if (!found) map_.insert(map_.begin() + at, {entry.colour, entry.index & 0x0F});
    // Makes all cached lookups stale: a colour cached with the fallback index while it was missing
    // must be looked up again.
    ++generation_;
}

int TScreenCodec::FindColour(uint32_t colour) const {
    bool found;
    const int at = FindInsertPos(colour, &found);
    return found ? at : -1;
}

// The map must not be empty, which Encode checks. As the map is sorted, the fallback is the
// numerically lowest colour, not necessarily palette entry 0.
uint8_t TScreenCodec::IndexOfSlow(uint32_t colour, uint32_t slot) {
    const int at = FindColour(colour);
    // A colour outside the map takes the first entry's index.
    const uint32_t index = at >= 0 ? map_[static_cast<size_t>(at)].index : map_[0].index;
    cacheColour_[slot] = colour;
    cacheIndex_[slot] = static_cast<uint8_t>(index & 0x0F);
    cacheGeneration_[slot] = generation_;
    return cacheIndex_[slot];
}

void TScreenCodec::SizeIndexBuffers(int width, int height) {
    const uint32_t size = static_cast<uint32_t>((width + 2 * kBorder) * (height + 2 * kBorder));
    const bool changed = width != indexWidth_ || height != indexHeight_;
    for (TBuffer& buffer : index_) {
        buffer.Reserve(size, true);
        // A new geometry makes old indexes meaningless; zeros give both sides the same
        // border to scroll into.
        if (changed) std::memset(buffer.Data(), 0, size);
    }
    indexWidth_ = width;
    indexHeight_ = height;
}

int TScreenCodec::EncodeRowRaw(uint8_t* out, const uint32_t* row, uint8_t* current, int width) {
    uint8_t* p = out + 2;
    for (int c = 0; c < width; ++c) {
        const uint8_t index = IndexOf(row[c]);
        current[c] = index;
        *p++ = index;
    }
    int n = static_cast<int>(p - out);
    if (n & 1) out[n++] = 0;
    // The widest row, 508 pixels, makes 510 bytes or 255 words, the most this byte can hold.
    out[0] = static_cast<uint8_t>(n / 2);
    out[1] = kRowRaw;
    return n;
}

int TScreenCodec::EncodeRowRle(uint8_t* out, const uint32_t* row, uint8_t* current,
                               const uint8_t* previous, int width) {
    uint8_t* p = out + 2;
    int run = 0;
    for (int c = 0; c < width; ++c) {
        const uint8_t index = IndexOf(row[c]);
        current[c] = index;
        if (index == previous[c]) {
            ++run;
            continue;
        }
        // A run of 300 becomes 300 & 0x7F = 44 and 300 >> 7 = 2; the decoder joins them as 44 | 2
        // << 7 = 300.
        if (run > 0) {
            if (run < 128) {
                *p++ = static_cast<uint8_t>(run);
            } else {
                *p++ = static_cast<uint8_t>(run & 0x7F);
                *p++ = static_cast<uint8_t>(run >> 7);
            }
            run = 0;
        }
        *p++ = static_cast<uint8_t>(0x80 | index);
    }
    // A trailing run is not written: the decoder copies the rest of the row.
    int n = static_cast<int>(p - out);
    // What is written always ends with a literal, so the padding zero reads back as a run of 0 and
    // copies nothing.
    if (n & 1) out[n++] = 0;
    out[0] = static_cast<uint8_t>(n / 2);
    out[1] = kRowRuns;
    return n;
}

bool TScreenCodec::Encode(const uint32_t* pixels, int width, int height, int hOffset, int vOffset) {
    output_.Reserve(0, true);
    // The step from the last accepted offset: going from 0 to 3 gives dx = -3, so column c is
    // compared with the old column c - 3. A refused frame leaves the last offsets as they were.
    const int dx = lastDx_ - hOffset;
    const int dy = lastDy_ - vOffset;
    if (!pixels || !palette_ || map_.empty() || width < 1 || width > kMaxWidth || height < 1 ||
        height > kMaxHeight || dx < -kBorder || dx > kBorder || dy < -kBorder || dy > kBorder)
        return false;

    const int stride = width + 2 * kBorder;
    SizeIndexBuffers(width, height);
    const uint8_t* previous = index_[toggle_ & 1].ConstData();
    ++toggle_;
    uint8_t* current = index_[toggle_ & 1].Data();

    // The counter starts at 0, so the first accepted frame is a key frame, then the 16th, and so
    // on.
    const bool key = frameCounter_ % kKeyFrameInterval == 0;
    ++frameCounter_;
    lastDx_ = hOffset;
    lastDy_ = vOffset;

    output_.Reserve(MaxEncodedSize(width, height));
    uint8_t* out = output_.Data();
    out[0] = key ? kKeyFrame : kDeltaFrame;
    out[1] = 1;
    out[2] = static_cast<uint8_t>(width);
    out[3] = static_cast<uint8_t>(width >> 8);
    out[4] = static_cast<uint8_t>(height);
    out[5] = static_cast<uint8_t>(height >> 8);
    out[6] = static_cast<uint8_t>(static_cast<int8_t>(dx));
    out[7] = static_cast<uint8_t>(static_cast<int8_t>(dy));

    int at = kHeaderSize;
    bool changed = key;
    for (int i = 0; i < height; ++i) {
        const int r = height - 1 - i;
        const uint32_t* row = pixels + static_cast<size_t>(r) * width;
        uint8_t* cur = current + static_cast<size_t>(r + kBorder) * stride + kBorder;
        const int n =
            key ? EncodeRowRaw(out + at, row, cur, width)
                : EncodeRowRle(out + at, row, cur,
                               previous + static_cast<ptrdiff_t>(r + kBorder + dy) * stride +
                                   kBorder + dx,
                               width);
        // A row that matches its reference throughout is just the 2-byte head, since its single
        // run is trailing and goes unwritten.
        if (n > 2) changed = true;
        at += n;
    }
    if (!changed) {
        output_.SetSize(kHeaderSize);
        return true;
    }
    output_.SetSize(static_cast<uint32_t>(at));
    TBuffer packed = output_.Compress();
    if (packed.IsEmpty()) {
        output_.Reserve(0, true);
        return false;
    }
    output_ = std::move(packed);
    return true;
}

bool TScreenCodec::DecodeRowRaw(const uint8_t* in, int n, uint8_t* current, int width) {
    // The row's bytes, and at most the one padding byte.
    if (n < width || n > width + 1) return false;
    for (int c = 0; c < width; ++c)
        current[c] = in[c] & 0x0F;
    return true;
}

bool TScreenCodec::DecodeRowRle(const uint8_t* in, int n, uint8_t* current, const uint8_t* previous,
                                int width) {
    int c = 0;
    int i = 0;
    // In a 368-pixel row the bytes 0x05 0x83 copy five old pixels, set the sixth to index 3 and
    // leave the last 362 to the copy after the loop.
    while (i < n) {
        const uint8_t b = in[i++];
        if (b & 0x80) {
            if (c >= width) return false;
            current[c++] = b & 0x0F;
            continue;
        }
        int run = b;
        // A run is always followed by a literal, so a second byte without bit 7 can only
        // be the high part of a long run.
        if (i < n && !(in[i] & 0x80)) run |= in[i++] << 7;
        if (run > width - c) return false;
        std::memcpy(current + c, previous + c, static_cast<size_t>(run));
        c += run;
    }
    if (c < width) std::memcpy(current + c, previous + c, static_cast<size_t>(width - c));
    return true;
}

bool TScreenCodec::Decode(const TBuffer& encoded, uint32_t* pixels) {
    if (!pixels || !palette_ || encoded.Size() <= kHeaderSize) return false;
    const int width = kFrameWidth;
    const int height = kFrameHeight;
    bool ok = false;
    const TBuffer frame = encoded.Uncompress(&ok, MaxEncodedSize(width, height));
    if (!ok || frame.Size() < kHeaderSize) return false;
    const uint8_t* in = frame.ConstData();
    const uint32_t size = frame.Size();
    const uint8_t kind = in[0];
    if (kind != kKeyFrame && kind != kDeltaFrame) return false;
    if ((in[2] | in[3] << 8) != width || (in[4] | in[5] << 8) != height) return false;
    const int dx = static_cast<int8_t>(in[6]);
    const int dy = static_cast<int8_t>(in[7]);
    // This bound keeps reference reads inside the buffer: with dy = 8 the last row reads buffer
    // row 269 + 16 = 285 of 286.
    if (dx < -kBorder || dx > kBorder || dy < -kBorder || dy > kBorder) return false;

    const int stride = width + 2 * kBorder;
    SizeIndexBuffers(width, height);
    const uint8_t* previous = index_[toggle_ & 1].ConstData();
    // Decoding goes into the spare buffer, so a failure halfway leaves the reference intact; a
    // later good frame fills every row of the spare again.
    uint8_t* current = index_[(toggle_ + 1) & 1].Data();

    uint32_t at = kHeaderSize;
    for (int i = 0; i < height; ++i) {
        if (at + 2 > size) return false;
        const uint32_t bytes = static_cast<uint32_t>(in[at]) * 2;
        const uint8_t type = in[at + 1];
        // A length of 0 words would make n negative below and never move on to the next record.
        if (bytes < 2 || at + bytes > size) return false;
        const int r = height - 1 - i;
        uint8_t* cur = current + static_cast<size_t>(r + kBorder) * stride + kBorder;
        const uint8_t* row = in + at + 2;
        const int n = static_cast<int>(bytes) - 2;
        bool rowOk = false;
        // Raw rows are accepted in both kinds of frame, but runs are refused in a key frame, which
        // must not depend on an earlier picture.
        if (type == kRowRaw)
            rowOk = DecodeRowRaw(row, n, cur, width);
        else if (type == kRowRuns && kind == kDeltaFrame)
            rowOk = DecodeRowRle(
                row, n, cur,
                previous + static_cast<ptrdiff_t>(r + kBorder + dy) * stride + kBorder + dx, width);
        if (!rowOk) return false;
        at += bytes;
    }
    if (at != size) return false;

    // The whole frame checked out: only now does it become the reference and the picture.
    ++toggle_;
    // Literals were masked to 4 bits when decoded, so the lookup stays within the 16 palette
    // entries.
    for (int r = 0; r < height; ++r) {
        const uint8_t* src = current + static_cast<size_t>(r + kBorder) * stride + kBorder;
        uint32_t* dst = pixels + static_cast<size_t>(r) * width;
        for (int c = 0; c < width; ++c)
            dst[c] = palette_[src[c]];
    }
    return true;
}
