#pragma once

// TScreenCodec: the host-streaming form of a finished frame. Each pixel becomes a 4-bit
// palette index; every 15th frame is a key frame of raw rows, the others are delta frames
// of runs of unchanged pixels and literal changed pixels against the previous frame; the
// whole frame is then zlib-compressed. Encoder and decoder each keep the previous frame's
// indexes, so a stream decodes in the order it was encoded, from a key frame on.
//
// Encoded frame before compression:
//   0 u8 kind (1 key, 2 delta)  1 u8 1  2 u16 width LE  4 u16 height LE
//   6 s8 horizontal scroll      7 s8 vertical scroll    8 row records, bottom row first
// Row record: {u8 length in 16-bit words, head included; u8 type 1 raw or 3 runs}, the
// row's bytes, and one zero byte when needed to make whole words. A frame with no
// changed pixel is stored as the bare 8-byte header, uncompressed.

#include "base/buffer.h"

#include <cstdint>
#include <vector>

class TScreenCodec {
public:
    enum : uint8_t { kKeyFrame = 1, kDeltaFrame = 2 };
    enum : uint8_t { kRowRaw = 1, kRowRuns = 3 };
    static constexpr int kHeaderSize = 8;
    static constexpr int kBorder = 8; // the farthest a scroll offset may reach
    static constexpr int kMaxWidth = 508;
    static constexpr int kKeyFrameInterval = 15;
    // The only frame the decoder takes: the machine's picture.
    static constexpr int kFrameWidth = 368;
    static constexpr int kFrameHeight = 270;

    struct tColourEntry {
        uint32_t colour;
        uint32_t index;
    };

    TScreenCodec() = default;

    // Remembers the 16-colour palette (which must outlive the codec's use) and rebuilds
    // the colour map from it.
    void Reset(const uint32_t* palette);
    void AddColour(const tColourEntry& entry);
    int FindColour(uint32_t colour) const;

    // Writes the stored form of the frame into Output(); the offsets are the picture's
    // scroll position (the emulator passes 0). False (and no output) for a size outside
    // 1..508 x 1..4096, no palette, or a scroll step of more than 8 pixels.
    bool Encode(const uint32_t* pixels, int width, int height, int hOffset = 0, int vOffset = 0);
    const TBuffer& Output() const { return output_; }

    // Decodes a 368 x 270 frame into `pixels`. False, with the picture and the codec's
    // reference frame unchanged, for anything but a whole, well-formed frame: the bare
    // unchanged-frame header, corrupt or oversized zlib data, another size, a scroll
    // offset beyond 8, a record or run that leaves its row or the input.
    bool Decode(const TBuffer& encoded, uint32_t* pixels);

    // The largest stored form of a w x h frame before compression.
    static uint32_t MaxEncodedSize(int width, int height);

private:
    int FindInsertPos(uint32_t colour, bool* found) const;
    uint8_t IndexOf(uint32_t colour) {
        const uint32_t slot = (colour * 2654435761u) >> 24;
        if (cacheGeneration_[slot] == generation_ && cacheColour_[slot] == colour)
            return cacheIndex_[slot];
        return IndexOfSlow(colour, slot);
    }
    uint8_t IndexOfSlow(uint32_t colour, uint32_t slot);

    // Each writes one record at out and returns its byte length.
    int EncodeRowRaw(uint8_t* out, const uint32_t* row, uint8_t* current, int width);
    int EncodeRowRle(uint8_t* out, const uint32_t* row, uint8_t* current, const uint8_t* previous,
                     int width);
    // Each reads the row bytes of one record; false when they do not fill the row exactly.
    static bool DecodeRowRaw(const uint8_t* in, int n, uint8_t* current, int width);
    static bool DecodeRowRle(const uint8_t* in, int n, uint8_t* current, const uint8_t* previous,
                             int width);

    void SizeIndexBuffers(int width, int height);

    const uint32_t* palette_ = nullptr;
    std::vector<tColourEntry> map_;
    TBuffer index_[2];
    TBuffer output_;
    uint32_t frameCounter_ = 0;
    uint32_t toggle_ = 0; // which index buffer holds the previous frame
    int lastDx_ = 0;
    int lastDy_ = 0;
    int indexWidth_ = 0; // size the index buffers were last made for
    int indexHeight_ = 0;
    // A direct-mapped cache in front of the colour map's bisection: frames hold few
    // colours, so nearly every pixel hits. An entry is valid when its generation matches.
    static constexpr int kCacheSize = 256;
    uint32_t cacheColour_[kCacheSize] = {};
    uint32_t cacheGeneration_[kCacheSize] = {};
    uint8_t cacheIndex_[kCacheSize] = {};
    uint32_t generation_ = 1;
};
