// The bus device's ISerial face, the lockstep between the emulation thread and the device
// thread, reset and the device thread's life.

#include "media/serial/cbm_serial.h"

#include <cstdio>

namespace CPU {

CBMSerial::CBMSerial(uint8_t deviceNumber, const IClock* clock)
    : activity_(clock), number_(deviceNumber) {
    threadRunning_ = Start() >= 0;
    if (!threadRunning_)
        std::fprintf(stderr,
                     "Ombrel: serial device %u cannot start its thread and stays off the bus\n",
                     unsigned(deviceNumber));
    // The reset of a new device: resetting is already set (the thread reads it from its
    // first instruction on, so it is not written again here). It waits until the thread
    // has parked, so the thread's first virtual call (Run) is behind it before the
    // subclasses' constructors change the object's type.
    Restart();
}

CBMSerial::~CBMSerial() {
    StopDevice();
}

void CBMSerial::StopDevice() {
    if (!threadRunning_) return;
    stopping_ = true;
    resetting_ = true;
    // The thread unwinds out of the protocol and leaves Run; Wake returns once it has left
    // the gate.
    Wake();
    threadRunning_ = false;
    Stop(kDestructorTimeoutMs, true);
}

// ---- lockstep ----------------------------------------------------------------------------

int CBMSerial::Run(void*) {
    gate_.Enter();
    for (;;) {
        // Parked at the start while a reset sets the device up; the reset's second wake
        // lets the thread run into the protocol's first park.
        while (resetting_ && !stopping_)
            gate_.Wait();
        if (stopping_ || IsStopRequested()) break;
        MarkActivity();
        while (!resetting_)
            ProtocolLoop();
    }
    gate_.Leave();
    return 0;
}

void CBMSerial::MarkActivity() {
    activity_.Lap();
    activityMarked_ = true;
}

void CBMSerial::CountWait() {
    if (++activityCount_ >= kQuietCount) {
        MarkActivity();
        activityCount_ = 0;
    }
}

bool CBMSerial::Park() {
    CountWait();
    gate_.Wait();
    const bool met = !resetting_ && condition_ == SerialCondition::kMet;
    delay_ = 0;
    condition_ = 0;
    reference_ = 0;
    return met;
}

void CBMSerial::Wake() {
    if (threadRunning_) gate_.Signal();
}

bool CBMSerial::Yield(uint32_t cycles) {
    if (resetting_) return false;
    if (cycles == 0) return true;
    delay_ = cycles;
    Park();
    return !resetting_;
}

bool CBMSerial::WaitLines(uint32_t condition, int32_t timeout) {
    if (resetting_) return false;
    if (SerialCondition::Test(condition, linesIn_, reference_)) return true;
    if (timeout == 0) return false;
    condition_ = condition;
    delay_ = timeout < 0 ? 0 : uint32_t(timeout);
    return Park();
}

bool CBMSerial::WaitLineChange(uint8_t reference) {
    if (resetting_) return false;
    if (SerialCondition::Test(SerialCondition::kAtnOrClkChanged, linesIn_, reference)) return true;
    reference_ = reference;
    condition_ = SerialCondition::kAtnOrClkChanged;
    return Park();
}

// ---- ISerial -----------------------------------------------------------------------------

void CBMSerial::SetLines(uint8_t lines) {
    linesIn_ = lines;
    if (SerialCondition::Test(condition_, lines, reference_)) {
        condition_ = SerialCondition::kMet;
        reference_ = 0;
        delay_ = 0;
        busy_ = true;
        Wake();
    }
}

uint8_t CBMSerial::GetLines(uint8_t) {
    return linesOut_;
}

void CBMSerial::Clock(uint32_t cycles) {
    if (IsIdle()) return;
    if ((delay_ != 0 || condition_ != 0) && busy_ && activityMarked_) {
        if (++activityCount_ >= kQuietCount && activity_.Elapsed() >= kQuietMs) {
            busy_ = false;
            activityCount_ = 0;
            Events().Fire(1);
        }
    }
    if (delay_ == 0) return;
    if (cycles >= delay_) {
        delay_ = 0;
        busy_ = true;
        Wake();
    } else {
        delay_ -= cycles;
    }
}

bool CBMSerial::IsIdle() {
    return !busy_ && delay_ == 0 && condition_ == SerialCondition::kAtnPulled &&
           settings_.idleMode != 0;
}

void CBMSerial::Reset(bool) {
    resetting_ = true;
    Events().Clear();
    Restart();
}

void CBMSerial::Restart() {
    // Every wait ends at once while resetting is set: the thread unwinds to the start of
    // Run and parks there, so the fields below change while it waits.
    Wake();
    delay_ = 0;
    condition_ = 0;
    reference_ = 0;
    linesIn_ = kIdleBus;
    linesOut_ = kIdleBus;
    received_.SetSize(0);
    receivedAtn_.SetSize(0);
    underAtn_ = false;
    addressed_ = false;
    eoiSeen_ = false;
    busy_ = false;
    talkState_ = 0;
    activityCount_ = 0;
    resetting_ = false;
    // Into the protocol's first park: when Reset returns, only this thread runs.
    Wake();
}

uint32_t CBMSerial::StatusWord() {
    uint32_t word = 0;
    if (fastMode_ != kFastOff) word |= kStatusFast;
    if (addressed_ && talkState_ == -1) word |= kStatusListener;
    const uint32_t period = byteCount_ / kBlinkPeriod;
    const bool light = (period & 1) ? byteCount_ % kBlinkPeriod >= kBlinkOff : busy_;
    if (light) word |= kStatusLight;
    return word;
}

bool CBMSerial::SetRomFile(const tDriveSettings* settings) {
    if (!settings) return false;
    settings_ = *settings;
    return true;
}

bool CBMSerial::SetFastLoading(uint32_t mode) {
    fastMode_ = mode & 0xFF;
    if (fastMode_ == kFastOff) handover_ = kNoHandover;
    return true;
}

int32_t CBMSerial::TakeEvent() {
    const int32_t value = handover_;
    handover_ = kNoHandover;
    return value;
}

// ---- hooks -------------------------------------------------------------------------------

void CBMSerial::OnCommandBytes(TBuffer&, bool, bool) {}

bool CBMSerial::NextTalkByte(TBuffer&) {
    return false;
}

void CBMSerial::PutBackUnsent(TBuffer&) {}

} // namespace CPU
