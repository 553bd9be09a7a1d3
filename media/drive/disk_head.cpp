#include "media/drive/disk_head.h"

#include "media/disk/disk64.h"
#include "media/drive/via_pair.h"

namespace CPU {

namespace {

constexpr uint32_t kVia2 = CMOS6522::kVia2;

// The run of one bits at the top of a byte (bit 7 down) and at its bottom (bit 0 up).
uint32_t LeadingOnes(uint8_t v) {
    return v == 0xFF ? 8 : uint32_t(__builtin_clz(uint32_t(uint8_t(~v)))) - 24;
}
uint32_t TrailingOnes(uint8_t v) {
    return uint32_t(__builtin_ctz(~uint32_t(v)));
}

// The next eight bits under the head, and moving past them: the track is a ring, and the
// stream's cursor may stand at its end until the next bit is needed.
uint8_t PeekByte(const TBitStream& s) {
    const uint8_t* p = s.cur == s.end ? s.start : s.cur;
    if (s.bitPos == 8) return *p;
    const uint8_t* q = p + 1 == s.end ? s.start : p + 1;
    return uint8_t((*p << (8 - s.bitPos)) | (*q >> s.bitPos));
}
void SkipByte(TBitStream& s) {
    if (s.cur == s.end) {
        s.cur = s.start;
        ++s.wrapCount;
    }
    ++s.cur;
    if (s.bitPos != 8 && s.cur == s.end) {
        s.cur = s.start;
        ++s.wrapCount;
    }
}

} // namespace

TDiskHead::TDiskHead(CMOS6522& via, Disk64& disk) : via_(&via), disk_(&disk) {
    ForgetPortB();
}

void TDiskHead::Reset() {
    phase_ = 0;
    motor_ = false;
    ForgetPortB();
    writeMode_ = false;
    accumulator_ = 0;
    oneBits_ = 0;
    shift_ = 0;
    bitCount_ = 0;
    writeCountdown_ = 0;
    motorOff_ = 0;
    rateCache_ = 0;
    savedBytePosition_ = 0;
    savedBitPosition_ = -1;
    halfTrack_ = kFirstHalfTrack;
    toldZone_ = -1;
    via_->SetPortBPins(kVia2, CMOS6522::kHeadSync);
    Step(0);
}

int32_t TDiskHead::HalfTrackLimit() const {
    const uint32_t h = disk_->IsEmpty() ? kHalfTracksWithoutDisk : disk_->HalfTrackCount();
    return int32_t(h == 0 ? kHalfTracksWithoutDisk : h);
}

// ---- stepping and tracks ---------------------------------------------------------------

bool TDiskHead::Step(uint8_t phase) {
    const uint8_t q = uint8_t(phase & 3);
    if (q == ((phase_ + 1) & 3)) {
        if (halfTrack_ + 1 < HalfTrackLimit()) {
            ++halfTrack_;
            rateCache_ = 0;
        }
    } else if (q == ((phase_ + 3) & 3)) {
        if (halfTrack_ > kFirstHalfTrack) {
            --halfTrack_;
            rateCache_ = 0;
        }
    }
    phase_ = q;
    return LoadTrack();
}

bool TDiskHead::LoadTrack() {
    toldZone_ = -1;
    uint32_t length = 0;
    const uint8_t* data =
        disk_->IsEmpty() ? nullptr : disk_->TrackData(Track(), uint32_t(halfTrack_) & 1, &length);
    if (!data || length == 0) {
        stream_.Clear();
        return false;
    }
    // The disk keeps turning under a moving head: the angular position stays.
    MoveStreamTo(data, length);
    if (savedBitPosition_ >= 0) {
        if (savedBytePosition_ < length) {
            stream_.cur = stream_.start + savedBytePosition_;
            stream_.bitPos = uint32_t(savedBitPosition_);
        }
        savedBytePosition_ = 0;
        savedBitPosition_ = -1;
    }
    return true;
}

void TDiskHead::MoveStreamTo(const uint8_t* data, uint32_t length) {
    uint32_t position = stream_.start ? stream_.BytePosition() : 0;
    const uint32_t bit = stream_.bitPos;
    if (position > length - 1) position = length - 1;
    stream_.InitReadOnly(data, length, true);
    stream_.cur = stream_.start + position;
    stream_.bitPos = bit;
}

bool TDiskHead::MakeTrackWritable() {
    uint32_t length = 0;
    uint8_t* data = disk_->TrackDataGrow(Track(), uint32_t(halfTrack_) & 1, &length);
    if (!data || length == 0) {
        stream_.Clear();
        return false;
    }
    if (data == stream_.start && length == stream_.length) return true;
    // The image was shared (or grew): the head moves to its own copy, same position.
    MoveStreamTo(data, length);
    return true;
}

void TDiskHead::ReloadMedium() {
    rateCache_ = 0;
    const int32_t limit = HalfTrackLimit();
    if (halfTrack_ > limit - 1)
        halfTrack_ = limit - 1 < kFirstHalfTrack ? kFirstHalfTrack : limit - 1;
    Step(phase_);
}

// ---- VIA 2's control lines -------------------------------------------------------------

intptr_t TDiskHead::OnByteReadyEnable(intptr_t level) {
    if (level) {
        byteReadyEnableSeen_ = 1;
    } else {
        SetSync(false);
    }
    return 0;
}

intptr_t TDiskHead::OnHeadMode(intptr_t level) {
    const bool write = level == 0;
    if (write == writeMode_) return 0;
    writeMode_ = write;
    if (write) writeCountdown_ = kWriteCountdown;
    shift_ = 0;
    bitCount_ = 0;
    accumulator_ = 0;
    oneBits_ = 0;
    return 0;
}

void TDiskHead::SetSync(bool on) {
    const uint8_t pins = via_->Via(kVia2).pinsB;
    const bool active = !(pins & CMOS6522::kHeadSync);
    if (on == active) return;
    const uint8_t value = via_->PortBValue(kVia2);
    via_->SetPortBPins(kVia2, on ? uint8_t(value & ~CMOS6522::kHeadSync)
                                 : uint8_t(value | CMOS6522::kHeadSync));
}

void TDiskHead::DeliverByte(uint8_t value) {
    via_->SetPortAPins(kVia2, value);
    byteReady_.Fire(1);
    byteReady_.Fire(0);
}

// ---- the clock -------------------------------------------------------------------------

uint32_t TDiskHead::ReadRate() {
    if (rateCache_) return rateCache_;
    return disk_->SpeedZone(Track(), uint32_t(halfTrack_) & 1, &rateCache_);
}

void TDiskHead::Read(uint32_t cycles) {
    if (!stream_.start && !Step(phase_)) return;
    accumulator_ += ReadRate() * kMillionthsPerByteOfRate * cycles;
    ReadAccumulated();
}

void TDiskHead::ReadAccumulated() {
    uint32_t bits = accumulator_ / kBitUnit;
    while (bitCount_ == 0 && oneBits_ < kSyncOnes) {
        if (bits >= 8) {
            // A whole byte at once, unless its leading ones may complete a SYNC: then it
            // goes bit by bit below.
            const uint8_t v = PeekByte(stream_);
            if (oneBits_ + LeadingOnes(v) >= kSyncOnes) break;
            SkipByte(stream_);
            accumulator_ -= 8 * kBitUnit;
            bits -= 8;
            oneBits_ = v == 0xFF ? oneBits_ + 8 : TrailingOnes(v);
            DeliverByte(v);
            // The bits after it in this tick go on at once when they can start a SYNC.
            continue;
        }
        // Too few bits for a byte and none of them can start a SYNC: they wait.
        if (oneBits_ + bits < kSyncOnes) return;
        break;
    }
    accumulator_ -= bits * kBitUnit;
    for (; bits > 0; --bits) {
        const uint32_t bit = stream_.ReadBit();
        if (bit) {
            if (++oneBits_ == kSyncOnes) SetSync(true);
            if (oneBits_ >= kSyncOnes) continue;
        } else {
            if (oneBits_ >= kSyncOnes) {
                SetSync(false);
                shift_ = 0;
                bitCount_ = 0;
            }
            oneBits_ = 0;
        }
        shift_ = uint8_t((shift_ << 1) | bit);
        if (++bitCount_ == 8) {
            bitCount_ = 0;
            DeliverByte(shift_);
        }
    }
}

void TDiskHead::Write(uint32_t cycles) {
    if (!stream_.start && !Step(phase_)) return;
    if (!ignoreWrites_ && toldZone_ != density_) {
        disk_->SetSpeedZone(density_, Track(), uint32_t(halfTrack_) & 1);
        toldZone_ = density_;
    }
    accumulator_ += G64::kZoneBytes[density_ & 3] * kMillionthsPerByteOfRate * cycles;
    uint32_t bits = accumulator_ / kBitUnit;
    accumulator_ -= bits * kBitUnit;
    for (; bits > 0; --bits) {
        if (bitCount_ == 0) {
            shift_ = via_->PortAValue(kVia2);
            bitCount_ = 8;
            byteReadyEnableSeen_ = 0;
            if (!ignoreWrites_ && !MakeTrackWritable()) return;
        }
        if (ignoreWrites_) {
            stream_.ReadBits(1);
        } else {
            stream_.WriteBits((shift_ >> (bitCount_ - 1)) & 1, 1);
            disk_->SetDirty(true);
            written_ = true;
        }
        if (--bitCount_ == 0) byteReady_.Fire(1), byteReady_.Fire(0);
    }
}

} // namespace CPU
