#pragma once

// The time-of-day clock of one 6526 ($DC08-$DC0B / $DD08-$DD0B): tenths, seconds,
// minutes and hours in BCD with a PM flag, an alarm, and a latch that holds the time
// while a program reads it from the hours down to the tenths.
//
// The time is kept as milliseconds of the day and advanced from the machine's cycles:
// 869 units of 1/1,000,000 ms per cycle, so 1000 cycles are 0.869 ms and an emulated
// second (985249 cycles) moves the clock by 856 ms.

#include <cstdint>

namespace CPU {

class ISStream;

// Where the clocks take the host's local time of day from. Tests pass their own.
class ITimeOfDaySource {
public:
    virtual ~ITimeOfDaySource() = default;
    // Milliseconds since local midnight, 0..86399999.
    virtual uint32_t TimeOfDayMs() = 0;
};

// The platform's local time (localtime_r).
ITimeOfDaySource& SystemTimeOfDay();

class CiaTod {
public:
    // Milliseconds in a day; as a time value it means "no time".
    static constexpr uint32_t kNoTime = 86400000;
    // Accumulator units per millisecond and per machine cycle.
    static constexpr uint64_t kUnitsPerMs = 1000000;
    static constexpr uint64_t kUnitsPerCycle = 869;

    void Reset();

    // register 0 tenths, 1 seconds, 2 minutes, 3 hours.
    void ReadRegister(uint32_t reg, uint8_t* value);
    // alarm: bit 7 of the chip's control register B (writes go to the alarm).
    void WriteRegister(uint32_t reg, uint8_t* value, bool alarm);

    // Elapsed machine time.
    void AddCycles(uint64_t cycles) { accumulator_ += cycles * kUnitsPerCycle; }
    // True once when the clock has reached the alarm; the alarm is then spent.
    bool AlarmReached();
    // Sets the clock from the host's time of day unless a program has set it.
    void InitFromHostClock(ITimeOfDaySource& source);

    void SaveState(ISStream* stream);
    // False (and the stream marked failed) for a time beyond a day; nothing changes then.
    bool LoadState(ISStream* stream);

    // The time of day now, or kNoTime.
    uint32_t CurrentTime() const;
    uint32_t SetTime() const { return setTime_; }
    uint32_t Alarm() const { return alarm_; }
    bool Running() const { return running_ != 0; }
    bool ProgramSet() const { return programSet_ != 0; }
    bool Latched() const { return latch_ != kNoTime; }

private:
    uint64_t WholeMs() const { return accumulator_ / kUnitsPerMs; }
    void Rebase();

    // base + accumulator (in ms) is the time while a set time exists. The base is kept
    // inside one day so that the sum wraps at midnight like the real clock instead of
    // running past the last valid time.
    uint32_t base_ = 0;
    uint64_t accumulator_ = 0; // units of 1/1,000,000 ms
    uint32_t setTime_ = kNoTime;
    uint32_t latch_ = kNoTime;
    uint32_t alarm_ = kNoTime;
    uint8_t raw_[4] = {0, 0, 0, 1};
    uint8_t running_ = 0;
    uint8_t programSet_ = 0;
};

} // namespace CPU
