// The head's snapshot block: u16 tag 1; u32 half track; u8 phase; u32 byte position
// (cursor - start, 0 without a track); u32 bit position; u32 accumulator; u32 one bits;
// u8 shift register; u32 bit count; u8 write mode; u8 byte-ready enable seen; u8
// density; u8 motor.

#include "machine/state/stream.h"
#include "media/disk/disk64.h"
#include "media/drive/disk_head.h"

namespace CPU {

namespace {
constexpr uint16_t kStateTag = 1;
} // namespace

void TDiskHead::SaveState(ISStream* stream) {
    TBlockWriter block(*stream, kStateTag);
    stream->WriteU32(uint32_t(halfTrack_));
    stream->WriteU8(phase_);
    stream->WriteU32(stream_.start ? stream_.BytePosition() : 0);
    stream->WriteU32(stream_.bitPos);
    stream->WriteU32(accumulator_);
    stream->WriteU32(oneBits_);
    stream->WriteU8(shift_);
    stream->WriteU32(bitCount_);
    stream->WriteU8(uint8_t(writeMode_ ? 1 : 0));
    stream->WriteU8(byteReadyEnableSeen_);
    stream->WriteU8(density_);
    stream->WriteU8(uint8_t(motor_ ? 1 : 0));
}

bool TDiskHead::LoadState(ISStream* stream) {
    TBlockReader block(*stream);
    uint32_t halfTrack = 0, bytePosition = 0, bitPosition = 0, accumulator = 0, oneBits = 0,
             bitCount = 0;
    uint8_t phase = 0, shift = 0, writeMode = 0, enableSeen = 0, density = 0, motor = 0;
    stream->ReadU32(&halfTrack);
    stream->ReadU8(&phase);
    stream->ReadU32(&bytePosition);
    stream->ReadU32(&bitPosition);
    stream->ReadU32(&accumulator);
    stream->ReadU32(&oneBits);
    stream->ReadU8(&shift);
    stream->ReadU32(&bitCount);
    stream->ReadU8(&writeMode);
    stream->ReadU8(&enableSeen);
    stream->ReadU8(&density);
    stream->ReadU8(&motor);
    const bool valid = phase <= 3 && bitPosition >= 1 && bitPosition <= 8 && bitCount <= 8 &&
                       writeMode <= 1 && enableSeen <= 1 && density <= 3 && motor <= 1 &&
                       accumulator < 64 * kBitUnit;
    if (stream->Failed() || !valid) {
        stream->MarkFailed();
        return false;
    }
    // A half track the disk cannot have is brought back into the head's range.
    const int32_t limit = HalfTrackLimit();
    int32_t h = halfTrack > uint32_t(limit - 1) ? limit - 1 : int32_t(halfTrack);
    if (h < kFirstHalfTrack) h = kFirstHalfTrack;
    halfTrack_ = h;
    phase_ = phase;
    accumulator_ = accumulator;
    oneBits_ = oneBits;
    shift_ = shift;
    bitCount_ = bitCount;
    writeMode_ = writeMode != 0;
    byteReadyEnableSeen_ = enableSeen;
    density_ = density;
    motor_ = motor != 0;
    ForgetPortB();
    savedBytePosition_ = bytePosition;
    savedBitPosition_ = int32_t(bitPosition);
    motorOff_ = 0;
    rateCache_ = 0;
    writeCountdown_ = 0;
    stream_.Clear();
    Step(phase_);
    return true;
}

} // namespace CPU
