#pragma once

// CPU::TKeyTyper: types a text on the machine's keyboard, one character at a time, on the
// processor's cycle timers (as one of their clients, so it cancels no one else's event)
// and through the road of real keys (the board's KeyDown and KeyUp). A key is held
// 20000 cycles and the next one follows 50000 cycles after its release, so a character
// takes 70000 cycles: slow enough for the KERNAL's keyboard scan, which runs every 1/60 s
// (16420 cycles) and debounces nothing.
//
// The quote and the other shifted characters are typed with the left Shift key (0xA0)
// that the typer presses itself: they never depend on the host's Shift, and the board,
// which ignores the user's Shift and Ctrl (16, 17) while typing runs, never takes the
// typer's own for the user's.

#include <cstdint>

#include "machine/callback.h"

namespace CPU {

class CProcessor;
class IBoard;

class TKeyTyper {
public:
    static constexpr uint32_t kHoldCycles = 20000;
    static constexpr uint32_t kGapCycles = 50000;
    static constexpr uint32_t kMaxText = 255;
    static constexpr int32_t kIdle = -1;
    // Bits of the position word.
    static constexpr uint32_t kPhaseDown = 0x100;
    static constexpr uint32_t kFlagShift = 24;

    TKeyTyper(IBoard* board, CProcessor* processor) : board_(board), cpu_(processor) {}
    ~TKeyTyper();
    TKeyTyper(const TKeyTyper&) = delete;
    TKeyTyper& operator=(const TKeyTyper&) = delete;

    // Starts typing text (cut at kMaxText characters) at once; flag is carried in the
    // position word's top byte.
    void Type(const char* text, uint32_t flag);
    // Drops what is still to be typed (a key held down is released first).
    void Stop();
    bool IsIdle() const { return position_ == kIdle; }
    int32_t Position() const { return position_; }
    const char* Text() const { return text_; }

    // Called when the last key of a text has been released (not when typing is stopped).
    void SetDoneCallback(const TCallback& done) { done_ = done; }

    // The drive whose idle event a RUN waits for, -1 for none (the disk browser's).
    int32_t AwaitedDrive() const { return awaitedDrive_; }
    void SetAwaitedDrive(int32_t drive) { awaitedDrive_ = drive; }

    // The one-shot timer's callback: presses or releases the next key.
    intptr_t TypeNextKey(intptr_t);

private:
    TCallback Client() { return TCallback::Of<&TKeyTyper::TypeNextKey>(this); }
    void Arm(uint32_t cycles);
    void Press(bool down, uint32_t key);
    uint32_t KeyOf(char c, bool* shift) const;

    IBoard* board_;
    CProcessor* cpu_;
    char text_[kMaxText + 1] = {};
    char second_[kMaxText + 1] = {}; // the second text; always empty here
    int32_t position_ = kIdle;
    int32_t awaitedDrive_ = -1;
    TCallback done_;
};

} // namespace CPU
