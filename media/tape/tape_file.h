#pragma once

// CPU::CTapeFile: the datasette with a TAP image in memory. The CIA pair clocks it after
// every processor step with the 6510 port: it drives the cassette sense line while a key
// is down, follows the motor line, plays the image back as read pulses (each one sets
// CIA 1's FLAG) and records the cassette write line as pulses.
//
// TAP layout (little-endian): "C64-TAPE-RAW", u8 version (0 or 1), three reserved bytes,
// u32 length of the pulse data, then one byte per pulse: b = 1-255 is b x 8 cycles; b = 0
// is 2048 cycles in version 0 and, in version 1, is followed by a 24-bit cycle count.
//
// Counter: one unit per 5198 bytes of image, as a datasette's counter wheel turns faster
// on the emptier spool rather than in time.

#include <cstdint>

#include "base/buffer.h"
#include "machine/interfaces/tape.h"

namespace CPU {

class CTapeFile : public ITape {
public:
    // ---- TAP image layout ----
    static constexpr uint32_t kHeaderSize = 20;
    static constexpr uint32_t kSignatureSize = 12;
    static constexpr uint32_t kVersionOffset = 12;
    static constexpr uint32_t kLengthOffset = 16;
    static constexpr uint8_t kVersionLongPulses = 1; // the coding Ombrel writes
    static constexpr uint32_t kCyclesPerStep = 8;    // a pulse byte counts 8-cycle steps
    static constexpr uint32_t kVersion0Long = 2048;  // a version-0 zero byte
    static constexpr uint32_t kLongPulseBytes = 3;   // the 24-bit count after a zero byte
    static constexpr uint32_t kMaxLongPulse = 0xFFFFFF;
    // Longer pauses than 3 seconds play as 3 seconds.
    static constexpr uint32_t kMaxPulse = 2955747;

    // ---- timing ----
    static constexpr uint32_t kCyclesPerSecond = 985249;
    static constexpr uint32_t kActiveCycles = 4926245; // 5 s: the drive light stays on
    // PLAY gives about one second of leader before the first pulse.
    static constexpr int32_t kLeadIn = 1000000;
    static constexpr uint32_t kBytesPerCount = 5198;
    static constexpr uint32_t kCounterWrap = 1000; // three counter digits

    // Pulse countdown marks.
    static constexpr int32_t kFetchPulse = -1;
    static constexpr int32_t kEndOfTape = -2;

    // ---- 6510 port bits ----
    static constexpr uint8_t kPortWrite = 1u << 3; // cassette write line
    static constexpr uint8_t kPortSense = 1u << 4; // cassette switch sense, 0 = key down
    static constexpr uint8_t kPortMotor = 1u << 5; // motor control, 0 = on

    // ---- GetStatus bits (what the drive light shows) ----
    static constexpr uint32_t kStatusStopped = 1u << 25;
    static constexpr uint32_t kStatusRecording = 1u << 26;
    static constexpr uint32_t kStatusPlaying = 1u << 27;

    static constexpr uint16_t kStateVersion = 2;
    // A snapshot's image inflates to at most this: far beyond any cassette (a C90 tape
    // holds some 13 MB of pulse bytes), far below what a hostile block could ask for.
    static constexpr uint32_t kMaxStateImage = 256u << 20;

    enum class THandler : uint8_t { kNone, kPlay, kRecord };

    CTapeFile() = default;
    ~CTapeFile() override = default;

    // ITape.
    int32_t Clock(uint32_t cycles, uint8_t port, uint8_t* portIn) override;
    void Play() override;
    void Record() override;
    void Stop() override;
    void SetMark() override;
    void RewindToMark() override;
    bool IsPlaying() override { return playing_; }
    void Rewind() override;
    bool IsActive() override { return activity_ > 0; }
    uint32_t GetStatus() override;
    // units counter units, from the mark of 0 (absolute) or from here (relative); the
    // tape stops and stands between the first pulse and the end. Returns the counter.
    uint32_t Seek(int32_t units, bool relative) override;
    uint32_t GetCounter() override { return position_ / kBytesPerCount; }
    uint32_t GetLength() override;
    // The whole stream becomes the image. False for a stream shorter than the header or
    // without the signature (any file named ".tap" is not a tape); the length field is
    // not checked, so that a tape cut short still plays what it holds.
    bool Load(ISStream* stream, IProgress* progress) override;
    // Writes the image with its header brought up to date (version 1). False for an
    // image without a header and while a recording is running.
    bool Save(ISStream* stream) override;
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;

    // Writes one pulse at the position (appending at the end of the image) and moves past
    // it. A tape without a header gets one first; a version-0 image is recoded as
    // version 1, whose coding the long pulse needs.
    virtual void WritePulse(uint32_t cycles);
    // The pulse at the position in cycles, and moves past it; -1 at the end.
    virtual int32_t ReadPulse();

    // What tests and the loader look at.
    const TBuffer& Image() const { return image_; }
    uint32_t Position() const { return position_; }
    uint32_t Mark() const { return mark_; }
    bool IsRecording() const { return recording_; }
    bool IsMotorOn() const { return motor_; }
    int32_t Countdown() const { return countdown_; }
    uint32_t MotorStops() const { return motorStops_; }
    THandler Handler() const { return handler_; }
    // A header in front of no pulses: a blank tape.
    static TBuffer BlankImage();

protected:
    // Called whenever the motor line or a key changes.
    virtual void OnMotorChanged() {}
    // Empties the image and the play state for a new medium; the position stays.
    void ClearForLoad();
    void SetImage(const TBuffer& image) { image_ = image; }
    bool IsKeyDown() const { return playing_; }

private:
    int32_t PlayStep(uint32_t cycles);
    int32_t RecordStep(uint32_t cycles, uint8_t port);
    // Counts a stop of the motor while a key is down; the second one of a load is the
    // event the autostart waits for.
    void NoteMotorStop();
    // Back to the start of a pulse: no pulse pending, no motor stops counted.
    void ForgetPulse();
    // The header of a tape that has none, and version 1 coding for one that has another.
    void MakeWritable();
    void WriteHeader();

    bool motor_ = false;
    bool playing_ = false;            // PLAY (or RECORD and PLAY) is down
    bool recording_ = false;          // RECORD is down
    TBuffer image_;                   // the whole TAP file, header included
    uint32_t position_ = kHeaderSize; // offset of the next pulse byte
    uint32_t mark_ = 0;               // where the counter reads 0
    // Play: cycles until the next pulse (or a mark above). Record: cycles since the last.
    int32_t countdown_ = kFetchPulse;
    // Play: the next pulse passes unsignalled. Record: the write line was low.
    bool edge_ = false;
    uint32_t motorStops_ = 0; // 0-3, since the last rewind or seek
    bool stopNoted_ = false;  // the current motor stop is counted
    THandler handler_ = THandler::kNone;
    uint32_t activity_ = 0; // cycles left in which the tape counts as active
};

} // namespace CPU
