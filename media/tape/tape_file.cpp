#include "media/tape/tape_file.h"

#include <algorithm>
#include <cstring>

#include "machine/state/stream.h"

namespace CPU {

namespace {

constexpr char kSignature[] = "C64-TAPE-RAW";
static_assert(sizeof(kSignature) - 1 == CTapeFile::kSignatureSize);

constexpr uint32_t kMaxMotorStops = 3;
// The motor stop that fires the event list: the one after the data of a program load
// (the first follows its header).
constexpr uint32_t kLoadDoneStop = 1;
constexpr intptr_t kEventIdle = 1;

} // namespace

TBuffer CTapeFile::BlankImage() {
    CTapeFile tape;
    tape.MakeWritable();
    tape.WriteHeader();
    return tape.image_;
}

// ---- clocking --------------------------------------------------------------------------

int32_t CTapeFile::Clock(uint32_t cycles, uint8_t port, uint8_t* portIn) {
    if (portIn) *portIn = playing_ ? uint8_t(*portIn & ~kPortSense) : uint8_t(*portIn | kPortSense);
    const bool motor = (port & kPortMotor) == 0;
    if (motor != motor_) {
        motor_ = motor;
        OnMotorChanged();
    }
    activity_ = activity_ > cycles ? activity_ - cycles : 0;
    switch (handler_) {
    case THandler::kPlay: return PlayStep(cycles);
    case THandler::kRecord: return RecordStep(cycles, port);
    case THandler::kNone: break;
    }
    return -1;
}

int32_t CTapeFile::PlayStep(uint32_t cycles) {
    if (!motor_) {
        if (!edge_) NoteMotorStop();
        // At the end of the image the keys come up with the motor's stop, once that stop
        // has been counted: a load whose data reaches the last pulse still ends with its
        // second stop, which the autostart waits for.
        if (countdown_ == kEndOfTape) Stop();
        return -1;
    }
    activity_ = kActiveCycles;
    if (countdown_ == kEndOfTape) return -1;
    if (countdown_ >= 0 && int64_t{cycles} < countdown_) {
        countdown_ -= int32_t(cycles);
        return -1;
    }
    stopNoted_ = false;
    const int32_t pulse = ReadPulse();
    int32_t result = 0;
    if (pulse > 0) {
        if (countdown_ >= 0) {
            // The pulse fell into this step: how late the edge is seen.
            result = int32_t(cycles) - countdown_;
            // A pulse shorter than the rest of the step is due at once in the next one;
            // a negative count would read as a mark (-2 is the end of the tape).
            countdown_ = std::max<int32_t>(countdown_ - int32_t(cycles) + pulse, 0);
        } else {
            countdown_ = pulse;
        }
    } else if (pulse == 0) {
        countdown_ = kFetchPulse;
        result = edge_ ? -1 : 0;
        edge_ = true;
        return result;
    } else {
        // The end of the image: no more pulses; the keys stay down until the motor stops.
        countdown_ = kEndOfTape;
    }
    if (edge_) {
        // The edge that starts the first pulse after PLAY (or after a pulse of no
        // length) is not a pulse of its own.
        edge_ = false;
        return -1;
    }
    return result;
}

int32_t CTapeFile::RecordStep(uint32_t cycles, uint8_t port) {
    if (!motor_) {
        if (countdown_ != 0) NoteMotorStop();
        return -1;
    }
    stopNoted_ = false;
    activity_ = kActiveCycles;
    const bool high = (port & kPortWrite) != 0;
    if (high && edge_) {
        // A rising edge of the write line ends the pulse.
        WritePulse(uint32_t(countdown_));
        edge_ = false;
        countdown_ = 1;
    } else {
        // Saturates: a write line left alone for half an hour stays one long pause.
        countdown_ = int32_t(std::min<int64_t>(int64_t{countdown_} + cycles, INT32_MAX));
        if (!high) edge_ = true;
    }
    return -1;
}

void CTapeFile::NoteMotorStop() {
    if (!playing_ || stopNoted_) return;
    if (motorStops_ == kLoadDoneStop) Events().Fire(kEventIdle);
    motorStops_ = std::min(motorStops_ + 1, kMaxMotorStops);
    stopNoted_ = true;
}

// ---- keys ------------------------------------------------------------------------------

void CTapeFile::Play() {
    if (!playing_) {
        playing_ = true;
        countdown_ = kLeadIn;
        edge_ = true;
    }
    recording_ = false;
    handler_ = THandler::kPlay;
    activity_ = kActiveCycles;
    OnMotorChanged();
}

void CTapeFile::Record() {
    if (!playing_) {
        playing_ = true;
        countdown_ = 0;
        edge_ = true;
    }
    recording_ = true;
    handler_ = THandler::kRecord;
    activity_ = kActiveCycles;
    OnMotorChanged();
}

void CTapeFile::Stop() {
    playing_ = false;
    recording_ = false;
    handler_ = THandler::kNone;
    activity_ = kActiveCycles;
    OnMotorChanged();
}

void CTapeFile::SetMark() {
    mark_ = position_;
    activity_ = kActiveCycles;
}

void CTapeFile::ForgetPulse() {
    countdown_ = kFetchPulse;
    edge_ = false;
    motorStops_ = 0;
    stopNoted_ = false;
}

void CTapeFile::RewindToMark() {
    Stop();
    position_ = std::max(std::min(mark_, image_.Size()), kHeaderSize);
    ForgetPulse();
}

void CTapeFile::Rewind() {
    Stop();
    ForgetPulse();
    position_ = kHeaderSize;
    mark_ = 0;
}

uint32_t CTapeFile::Seek(int32_t units, bool relative) {
    Stop();
    ForgetPulse();
    // 64 bits: a counter far out of range must clamp, not wrap.
    int64_t delta = int64_t{units} * kBytesPerCount;
    if (delta < 0 && -delta > int64_t{position_}) delta = -int64_t{position_};
    int64_t target = relative ? int64_t{position_} + delta : int64_t{units} * kBytesPerCount;
    target = std::min<int64_t>(target, image_.Size());
    target = std::max<int64_t>(target, kHeaderSize);
    position_ = uint32_t(target);
    return position_ / kBytesPerCount;
}

// ---- counter ---------------------------------------------------------------------------

uint32_t CTapeFile::GetStatus() {
    if (activity_ == 0) return 0;
    // Before the mark the counter runs down from 999, as the wheel turns backwards.
    constexpr int64_t kWrapBytes = int64_t{kBytesPerCount} * kCounterWrap;
    int64_t distance = (int64_t{position_} - int64_t{mark_}) % kWrapBytes;
    if (distance < 0) distance += kWrapBytes;
    uint32_t status = uint32_t(distance / kBytesPerCount);
    if (recording_)
        status |= kStatusRecording;
    else if (playing_)
        status |= kStatusPlaying;
    else
        status |= kStatusStopped;
    return status;
}

uint32_t CTapeFile::GetLength() {
    return (image_.Size() + kBytesPerCount - 1) / kBytesPerCount;
}

// ---- pulses ----------------------------------------------------------------------------

int32_t CTapeFile::ReadPulse() {
    const uint32_t size = image_.Size();
    if (position_ >= size) return -1;
    const uint8_t b = image_[position_++];
    if (b != 0) return int32_t(b * kCyclesPerStep);
    switch (image_[kVersionOffset]) {
    case 0: return int32_t(kVersion0Long);
    case kVersionLongPulses:
        if (size - position_ >= kLongPulseBytes) {
            const uint8_t* p = image_.PtrAt(position_);
            position_ += kLongPulseBytes;
            const uint32_t count = p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16);
            return int32_t(std::min(count, kMaxPulse));
        }
        return 0;
    default: return 0;
    }
}

void CTapeFile::WritePulse(uint32_t cycles) {
    MakeWritable();
    // A position past the end (a snapshot's) records at the end: no gap of junk.
    position_ = std::min(position_, image_.Size());
    uint8_t bytes[1 + kLongPulseBytes];
    uint32_t count = 1;
    const uint32_t steps = cycles / kCyclesPerStep;
    if (steps == 0) {
        bytes[0] = 1; // the shortest pulse the coding has
    } else if (steps <= 0xFF) {
        bytes[0] = uint8_t(steps);
    } else {
        // A pause beyond the 24-bit field is its largest value, not its low bits.
        const uint32_t c = std::min(cycles, kMaxLongPulse);
        bytes[0] = 0;
        bytes[1] = uint8_t(c);
        bytes[2] = uint8_t(c >> 8);
        bytes[3] = uint8_t(c >> 16);
        count = 1 + kLongPulseBytes;
    }
    if (position_ + count > image_.Size()) image_.SetSize(position_ + count);
    std::memcpy(image_.Data() + position_, bytes, count);
    position_ += count;
}

void CTapeFile::MakeWritable() {
    if (image_.Size() < kHeaderSize) {
        // A blank tape (or a stub shorter than a header): a header of its own.
        image_.SetSize(kHeaderSize);
        WriteHeader();
        return;
    }
    const uint8_t version = image_[kVersionOffset];
    if (version == kVersionLongPulses) return;
    // Recode the zero bytes so that every pulse reads as before under version 1: a
    // version-0 zero is 2048 cycles, a zero of an unknown version no cycles at all.
    const uint32_t oldSize = image_.Size();
    const uint8_t* old = image_.ConstData();
    const uint32_t zero = version == 0 ? kVersion0Long : 0;
    const uint8_t longPulse[1 + kLongPulseBytes] = {0, uint8_t(zero), uint8_t(zero >> 8),
                                                    uint8_t(zero >> 16)};
    TBuffer recoded;
    recoded.Reserve(oldSize);
    recoded.Assign(old, kHeaderSize);
    uint32_t shiftPosition = 0, shiftMark = 0;
    for (uint32_t i = kHeaderSize; i < oldSize; ++i) {
        if (old[i] != 0) {
            recoded.AppendByte(old[i]);
            continue;
        }
        recoded.AppendBytes(longPulse, sizeof longPulse);
        if (i < position_) shiftPosition += kLongPulseBytes;
        if (i < mark_) shiftMark += kLongPulseBytes;
    }
    recoded[kVersionOffset] = kVersionLongPulses;
    image_ = std::move(recoded);
    position_ += shiftPosition;
    mark_ += shiftMark;
}

void CTapeFile::WriteHeader() {
    uint8_t* p = image_.Data();
    std::memcpy(p, kSignature, kSignatureSize);
    p[kVersionOffset] = kVersionLongPulses;
    p[13] = p[14] = p[15] = 0;
    const uint32_t length = image_.Size() - kHeaderSize;
    for (uint32_t i = 0; i < 4; ++i)
        p[kLengthOffset + i] = uint8_t(length >> (8 * i));
}

// ---- files -----------------------------------------------------------------------------

void CTapeFile::ClearForLoad() {
    image_.Release();
    handler_ = THandler::kNone;
    activity_ = 0;
    mark_ = 0;
    motor_ = false;
}

bool CTapeFile::Load(ISStream* stream, IProgress* /*progress*/) {
    ClearForLoad();
    if (!stream || !stream->IsOpen()) return false;
    TBuffer image = stream->ReadAll();
    // Only the signature and a whole header are required: the length field and the
    // version byte are left to playback, so an image cut short still plays what it has.
    if (image.Size() < kHeaderSize ||
        std::memcmp(image.ConstData(), kSignature, kSignatureSize) != 0)
        return false;
    image_ = std::move(image);
    return true;
}

bool CTapeFile::Save(ISStream* stream) {
    if (!stream || image_.Size() < kHeaderSize) return false;
    if (recording_ && IsActive()) return false;
    MakeWritable();
    WriteHeader();
    return stream->WriteBuffer(image_);
}

// ---- snapshot block --------------------------------------------------------------------

void CTapeFile::SaveState(ISStream* stream) {
    TBlockWriter block(*stream, kStateVersion);
    TBuffer packed;
    if (!image_.IsEmpty()) {
        packed = image_;
        packed.CompressInPlace();
    }
    stream->WriteU32(packed.Size());
    stream->WriteBuffer(packed);
    stream->WriteU32(position_);
    stream->WriteU32(uint32_t(countdown_));
    stream->WriteU8(uint8_t(playing_));
    stream->WriteU8(uint8_t(edge_));
    stream->WriteU32(motorStops_);
    stream->WriteU8(uint8_t(stopNoted_));
    stream->WriteU8(uint8_t(recording_));
    stream->WriteU32(mark_);
}

void CTapeFile::LoadState(ISStream* stream) {
    TBlockReader block(*stream);
    uint32_t packedSize = 0;
    stream->ReadU32(&packedSize);
    TBuffer packed;
    if (packedSize != 0 && !stream->Failed()) stream->ReadBuffer(&packed, packedSize);
    uint32_t position = 0, countdown = 0, motorStops = 0, mark = 0;
    uint8_t playing = 0, edge = 0, stopNoted = 0, recording = 0;
    stream->ReadU32(&position);
    stream->ReadU32(&countdown);
    stream->ReadU8(&playing);
    stream->ReadU8(&edge);
    stream->ReadU32(&motorStops);
    stream->ReadU8(&stopNoted);
    if (block.Version() >= 2) {
        stream->ReadU8(&recording);
        stream->ReadU32(&mark);
    }
    // A position inside the header would play the header as pulses; a count below the
    // marks is no state the drive can be in.
    bool ok = !stream->Failed() && position >= kHeaderSize && int32_t(countdown) >= kEndOfTape &&
              playing <= 1 && edge <= 1 && stopNoted <= 1 && recording <= 1 &&
              motorStops <= kMaxMotorStops;
    TBuffer image;
    if (ok && packedSize != 0) image = packed.Uncompress(&ok, kMaxStateImage);
    if (!ok) {
        stream->MarkFailed();
        return;
    }
    image_ = std::move(image);
    position_ = position;
    countdown_ = int32_t(countdown);
    playing_ = playing != 0;
    edge_ = edge != 0;
    motorStops_ = motorStops;
    stopNoted_ = stopNoted != 0;
    recording_ = recording != 0;
    mark_ = mark;
    handler_ = !playing_ ? THandler::kNone : recording_ ? THandler::kRecord : THandler::kPlay;
}

} // namespace CPU
