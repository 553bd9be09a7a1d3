#pragma once

// CPU::ITape: the tape drive that the CIA pair holds (at most one). The CIA pair clocks it
// after every processor step; the board sends it the tape keys and asks it whether it
// takes the frame's wait itself. Its base part holds an event list, fired with 1 at the
// second motor stop of a load.

#include <cstdint>

#include "machine/callback.h"

namespace CPU {

class IProgress;
class ISStream;

class ITape {
public:
    ITape() = default;
    ITape(const ITape&) = delete;
    ITape& operator=(const ITape&) = delete;
    virtual ~ITape() = default;

    // port: the 6510 port output (bit 3 cassette write, bit 5 motor, 0 = on); portIn: the
    // port's external input byte, whose bit 4 (cassette sense) the tape sets to 0 while a
    // key is down. Returns the lateness in cycles of a read pulse in this step, or -1.
    virtual int32_t Clock(uint32_t cycles, uint8_t port, uint8_t* portIn) {
        (void)cycles, (void)port, (void)portIn;
        return -1;
    }
    virtual void Play() {}
    virtual void Record() {}
    virtual void Stop() {}
    virtual void SetMark() {}
    virtual void RewindToMark() {}
    virtual bool IsPlaying() { return false; }
    virtual void Rewind() {}
    virtual bool IsActive() { return false; }
    // True when the tape has taken the frame's wait itself; false: the caller sleeps.
    virtual bool Wait() { return false; }
    // What the drive light shows: the counter and the key state.
    virtual uint32_t GetStatus() { return 0; }
    virtual uint32_t Seek(int32_t units, bool relative) {
        (void)units, (void)relative;
        return 0;
    }
    virtual uint32_t GetCounter() { return 0; }
    virtual uint32_t GetLength() { return 0; }
    virtual bool Load(ISStream* stream, IProgress* progress) {
        (void)stream, (void)progress;
        return false;
    }
    virtual bool Save(ISStream* stream) {
        (void)stream;
        return false;
    }
    // The tape's own snapshot block.
    virtual void LoadState(ISStream* stream) { (void)stream; }
    virtual void SaveState(ISStream* stream) { (void)stream; }

    TCallbackList& Events() { return events_; }

private:
    TCallbackList events_;
};

} // namespace CPU
