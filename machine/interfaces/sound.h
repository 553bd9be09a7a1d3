#pragma once

// CPU::ISound: the way rendered sound leaves the machine. Samples are signed 16-bit
// little-endian; 32 bits or more per sample frame in Open() mean two interleaved channels
// of bits / 2 each (left first).

#include <cstdint>

class TBuffer;

namespace CPU {

class ISound {
public:
    virtual ~ISound() = default;

    // rate in Hz, bits per sample frame, ms per chunk.
    virtual bool Open(uint32_t rate, uint32_t bits, uint32_t ms) = 0;
    virtual void Close() = 0;
    virtual bool Reset() = 0;
    virtual bool Start() = 0;
    // May block while the output's buffers are all queued: that is what paces the caller.
    virtual void Write(const TBuffer& samples) = 0;
    // Bytes accepted by Write() and not yet played.
    virtual uint32_t QueuedBytes() = 0;
    virtual void SetVolume(uint32_t percent) = 0;
    // The chunk length the output works with for a requested one.
    virtual uint32_t ChunkMs(uint32_t requestedMs) { return requestedMs; }
    // Ends the caller's use of the output; shared outputs count their users instead.
    virtual void Release() { delete this; }
};

} // namespace CPU
