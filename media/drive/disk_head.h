#pragma once

// TDiskHead: the 1541's read/write head and mechanics. The stepper moves the head by half
// tracks (phases 0-3 from VIA 2's PB0-PB1; one phase up moves in, one down moves out);
// the spindle turns the track under it at 300 revolutions a minute; the bit clock runs at
// the speed zone of the track (reading) or of VIA 2's density bits (writing). Ten one
// bits in a row are SYNC (VIA 2's PB7 low) and are not shifted in; every eight bits after
// it make a byte on VIA 2's port A with a byte-ready pulse, which the board wires to the
// processor's S.O. input and VIA 2's CA2.
//
// The head reads the disk's GCR image in place and writes only into a block it owns: the
// disk's image is made private before the first bit of every byte it writes, so a copy
// taken meanwhile (a snapshot, the disk box) never sees the head's writes.
//
//   disk_head.h          this interface
//   disk_head.cpp        stepping, track loading, reading and writing bits
//   disk_head_traps.cpp  the Super Fast sector traps
//   disk_head_state.cpp  the snapshot block

#include <cstdint>

#include "machine/callback.h"
#include "media/disk/bit_stream.h"
#include "media/drive/via_pair.h"

namespace CPU {

class CProcessor;
class Disk64;
class Disk64Dos;
class ISStream;
struct TInstruction;
struct tContext;

class TDiskHead {
public:
    // The head's range: half track 2 is track 1.0; without a disk the mechanics stop at
    // the 84 entries of a standard G64.
    static constexpr int32_t kFirstHalfTrack = 2;
    static constexpr uint32_t kHalfTracksWithoutDisk = 84;
    // Write mode shows as writing on the status word for this many cycles after it began.
    static constexpr uint32_t kWriteCountdown = 500000;
    // After this many cycles with the motor off the board may put the drive to sleep.
    static constexpr int32_t kMotorOffSleep = 2000000;
    static constexpr int32_t kMotorOffLong = -1;
    // The bit clock: bytes a revolution R give R x 8 bits x 5 revolutions a second, at 1
    // million cycles a second: R x 40 millionths of a bit a cycle.
    static constexpr uint32_t kBitUnit = 1000000;
    static constexpr uint32_t kMillionthsPerByteOfRate = 40;
    static constexpr uint32_t kSyncOnes = 10;

    TDiskHead(CMOS6522& via, Disk64& disk);
    TDiskHead(const TDiskHead&) = delete;
    TDiskHead& operator=(const TDiskHead&) = delete;

    // Fired with 1 and then 0 for every byte read or written.
    TCallbackList& ByteReady() { return byteReady_; }

    // Board reset: phase 0, motor off, read mode, counters cleared, half track 2, SYNC
    // released; the track under the head is loaded.
    void Reset();
    // After every drive step, with its cycles.
    void Tick(uint32_t cycles) {
        writeCountdown_ = writeCountdown_ > cycles ? writeCountdown_ - cycles : 0;
        // The motor, stepper and density bits, taken again only after port B may have
        // moved (or the head's own state was reset or restored).
        if (via_->PortBChanges() != portBSeen_) {
            portBSeen_ = via_->PortBChanges();
            const uint8_t p = via_->PortBValue(CMOS6522::kVia2);
            motor_ = (p & CMOS6522::kHeadMotor) != 0;
            if ((p & CMOS6522::kHeadStepper) != phase_) Step(uint8_t(p & CMOS6522::kHeadStepper));
            density_ = uint8_t((p & CMOS6522::kHeadDensity) >> CMOS6522::kDensityShift);
        }
        if (motor_) {
            motorOff_ = 0;
            if (writeMode_) {
                Write(cycles);
                return;
            }
            if (stream_.start && rateCache_) {
                accumulator_ += rateCache_ * kMillionthsPerByteOfRate * cycles;
                // Most ticks bring fewer bits than a byte, none of which can start a
                // SYNC: they wait in the accumulator.
                if (bitCount_ == 0 && oneBits_ < kSyncOnes && accumulator_ < 8 * kBitUnit &&
                    accumulator_ < (kSyncOnes - oneBits_) * kBitUnit)
                    return;
                ReadAccumulated();
                return;
            }
            Read(cycles);
            return;
        }
        accumulator_ = 0;
        oneBits_ = 0;
        shift_ = 0;
        bitCount_ = 0;
        byteReadyEnableSeen_ = 0;
        if (motorOff_ != kMotorOffLong) {
            motorOff_ += int32_t(cycles);
            if (motorOff_ >= kMotorOffSleep) motorOff_ = kMotorOffLong;
        }
    }
    // A new stepper phase: a neighbour moves the head; the track under it is loaded.
    // False when there is no track there.
    bool Step(uint8_t phase);
    // The disk changed: the track under the head again, and a position from a snapshot.
    void ReloadMedium();

    // VIA 2's CA2 (byte ready enable) and CB2 (0 = write) outputs.
    intptr_t OnByteReadyEnable(intptr_t level);
    intptr_t OnHeadMode(intptr_t level);

    // Super Fast: the DOS routines that wait for a data block ($F4D1) and a header ($F3BB)
    // answered from the sector image when the fast-loading flag of the VIAs is up.
    void TrapReadSector(CProcessor& cpu, const TInstruction& record, tContext& context);
    void TrapFindHeader(CProcessor& cpu, const TInstruction& record, tContext& context);
    // Where the traps read sectors: the board hands over the synchronised sector image,
    // or null when there is none.
    using TSectorSource = const Disk64Dos* (*)(void* owner);
    void SetSectorSource(void* owner, TSectorSource source) {
        sectorOwner_ = owner;
        sectorSource_ = source;
    }

    // Write protection "Full": bits pass under the head without being written.
    void SetIgnoreWrites(bool ignore) { ignoreWrites_ = ignore; }
    bool IgnoresWrites() const { return ignoreWrites_; }

    // The snapshot block (u16 tag 1).
    void SaveState(ISStream* stream);
    bool LoadState(ISStream* stream);

    // ---- inspection ----
    int32_t HalfTrack() const { return halfTrack_; }
    uint32_t Track() const { return uint32_t(halfTrack_) / 2; }
    uint8_t Phase() const { return phase_; }
    bool Motor() const { return motor_; }
    bool Writing() const { return writeMode_; }
    uint32_t WriteCountdown() const { return writeCountdown_; }
    int32_t MotorOffCycles() const { return motorOff_; }
    void ResetMotorOffCycles() { motorOff_ = 0; }
    uint32_t OneBits() const { return oneBits_; }
    bool HasTrack() const { return stream_.start != nullptr; }
    const TBitStream& Stream() const { return stream_; }
    // Set by a head write since the last call; the board then decodes the sector image
    // again before the traps read it.
    bool TakeWritten() {
        const bool w = written_;
        written_ = false;
        return w;
    }

private:
    void Read(uint32_t cycles);
    // Reading with the tick's bits already in the accumulator.
    void ReadAccumulated();
    void Write(uint32_t cycles);
    // Bytes a revolution of the track under the head, from the disk's speed table.
    uint32_t ReadRate();
    // The half-track entries of the disk (84 without an image).
    int32_t HalfTrackLimit() const;
    // Loads the block of the current half track, keeping the angular position.
    bool LoadTrack();
    // Points the stream at a track's block at the same byte and bit (the last byte when
    // the block is shorter). The head writes into it only when MakeTrackWritable gave it.
    void MoveStreamTo(const uint8_t* data, uint32_t length);
    // Makes the disk's image private and points the stream at its own copy.
    bool MakeTrackWritable();
    void SetSync(bool on);
    void DeliverByte(uint8_t value);
    // The next tick takes port B's mechanics bits again.
    void ForgetPortB() { portBSeen_ = via_->PortBChanges() - 1; }

    TCallbackList byteReady_;
    CMOS6522* via_;
    Disk64* disk_;
    TBitStream stream_;
    bool ignoreWrites_ = false;
    uint32_t writeCountdown_ = 0;
    int32_t motorOff_ = 0;
    uint32_t rateCache_ = 0;
    int32_t halfTrack_ = kFirstHalfTrack;
    uint8_t phase_ = 0;
    uint32_t portBSeen_ = 0;   // VIA 2's port B change count the bits below were taken at
    uint32_t accumulator_ = 0; // millionths of a bit
    uint32_t oneBits_ = 0;
    uint8_t shift_ = 0;
    uint32_t bitCount_ = 0;
    uint8_t density_ = 0;
    bool motor_ = false;
    bool writeMode_ = false;
    uint8_t byteReadyEnableSeen_ = 0;
    // A head position from a snapshot, applied once the track is there.
    uint32_t savedBytePosition_ = 0;
    int32_t savedBitPosition_ = -1;
    // The zone the disk was last told while writing (-1: not yet on this track).
    int32_t toldZone_ = -1;
    bool written_ = false;
    void* sectorOwner_ = nullptr;
    TSectorSource sectorSource_ = nullptr;
};

} // namespace CPU
