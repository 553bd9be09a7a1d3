#include "machine/cia/cia_tod.h"

#include <ctime>

#include "machine/state/state_io.h"

namespace CPU {

namespace {

constexpr uint32_t kDay = CiaTod::kNoTime;

uint32_t MakeTime(uint32_t h, uint32_t m, uint32_t s, uint32_t ms) {
    if (h >= 24 || m >= 60 || s >= 60 || ms >= 1000) return kDay;
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

uint32_t FromBcd(uint8_t v) {
    return (v >> 4) * 10u + (v & 0x0F);
}
uint8_t ToBcd(uint32_t v) {
    return uint8_t(((v / 10) << 4) | (v % 10));
}

class TSystemTimeOfDay final : public ITimeOfDaySource {
public:
    uint32_t TimeOfDayMs() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        const time_t seconds = now.tv_sec;
        if (!localtime_r(&seconds, &local)) return 0;
        return MakeTime(uint32_t(local.tm_hour), uint32_t(local.tm_min),
                        uint32_t(local.tm_sec % 60), uint32_t(now.tv_nsec / 1000000));
    }
};

} // namespace

ITimeOfDaySource& SystemTimeOfDay() {
    static TSystemTimeOfDay source;
    return source;
}

void CiaTod::Reset() {
    base_ = 0;
    accumulator_ = 0;
    setTime_ = kNoTime;
    latch_ = kNoTime;
    alarm_ = kNoTime;
    // The hours register powers up as 1 (6526 data sheet: "01" after reset).
    raw_[0] = 0;
    raw_[1] = 0;
    raw_[2] = 0;
    raw_[3] = 1;
    running_ = 0;
    programSet_ = 0;
}

uint32_t CiaTod::CurrentTime() const {
    if (setTime_ >= kNoTime) return kNoTime;
    return uint32_t((uint64_t(base_) + WholeMs()) % kDay);
}

void CiaTod::Rebase() {
    // base + elapsed = set time, taken modulo one day.
    const uint32_t elapsed = uint32_t(WholeMs() % kDay);
    base_ = setTime_ < kNoTime ? (setTime_ + kDay - elapsed) % kDay : 0;
}

void CiaTod::ReadRegister(uint32_t reg, uint8_t* value) {
    reg &= 3;
    uint32_t t = CurrentTime();
    if (!running_ || t >= kNoTime) {
        *value = raw_[reg];
        return;
    }
    if (latch_ != kNoTime) t = latch_;
    switch (reg) {
    case 0:
        *value = uint8_t((t % 1000) / 100);
        latch_ = kNoTime; // reading the tenths lets the registers follow the clock again
        break;
    case 1: *value = ToBcd((t / 1000) % 60); break;
    case 2: *value = ToBcd((t / 60000) % 60); break;
    default: {
        const uint32_t h = t / 3600000;
        *value = h > 12 ? uint8_t(0x80 | ToBcd(h - 12)) : ToBcd(h);
        latch_ = t; // reading the hours holds the other registers
        break;
    }
    }
}

void CiaTod::WriteRegister(uint32_t reg, uint8_t* value, bool alarm) {
    reg &= 3;
    uint32_t& target = alarm ? alarm_ : setTime_;
    uint32_t h = 0, m = 0, s = 0, ms = 0;
    if (target < kNoTime) {
        h = target / 3600000;
        m = (target / 60000) % 60;
        s = (target / 1000) % 60;
        ms = target % 1000;
    }
    uint8_t v = *value;
    switch (reg) {
    case 0:
        v &= 0x0F;
        ms = v * 100u;
        running_ = 1; // writing the tenths starts the clock
        if (!alarm && h == 0 && m == 0 && s == 0) programSet_ = 0;
        break;
    case 1:
        v &= 0x7F;
        s = FromBcd(v);
        break;
    case 2:
        v &= 0x7F;
        m = FromBcd(v);
        break;
    default:
        h = ((v & 0x80) ? 12u : 0u) + FromBcd(uint8_t(v & 0x7F));
        running_ = 0; // writing the hours stops it
        break;
    }
    if (reg != 0 && !alarm) programSet_ = 1;
    raw_[reg] = v;
    target = MakeTime(h, m, s, ms);
    if (!alarm) Rebase();
}

bool CiaTod::AlarmReached() {
    if (!running_ || setTime_ >= kNoTime || alarm_ >= kNoTime) return false;
    const uint32_t now = CurrentTime();
    if (now < kNoTime) {
        // Distance to the alarm on the 24-hour circle, in (-12 h, +12 h]: an alarm just
        // after midnight is still ahead of a clock that stands just before it.
        int64_t d = int64_t(alarm_) - int64_t(now);
        if (d > int64_t(kDay / 2)) d -= kDay;
        if (d <= -int64_t(kDay / 2)) d += kDay;
        if (d > 0) return false;
    }
    alarm_ = kNoTime;
    return true;
}

void CiaTod::InitFromHostClock(ITimeOfDaySource& source) {
    if (programSet_) return;
    const uint32_t t = source.TimeOfDayMs() % kDay;
    const uint32_t h = t / 3600000;
    uint8_t v = uint8_t(ToBcd(h % 12) | (h >= 12 ? 0x80 : 0));
    WriteRegister(3, &v, false);
    v = ToBcd((t / 60000) % 60);
    WriteRegister(2, &v, false);
    v = ToBcd((t / 1000) % 60);
    WriteRegister(1, &v, false);
    v = 0;
    WriteRegister(0, &v, false);
    programSet_ = 0; // the next synchronisation applies again
}

namespace {

constexpr uint16_t kTodVersion = 2;

struct tTodFields {
    uint32_t current = 0, setTime = 0, alarm = 0;
    uint8_t running = 0, programSet = 0;
    uint8_t raw[4] = {};
};

// The clock's block. Times are milliseconds of the day, or kNoTime.
template <class TIo> void TodFields(TIo& io, tTodFields& f) {
    io.U32(f.current);
    io.U32(f.setTime);
    io.U32(f.alarm);
    io.U8(f.running);
    if (io.BlockHas(2)) io.U8(f.programSet);
    for (uint8_t& r : f.raw)
        io.U8(r);
    io.Check(f.current <= CiaTod::kNoTime && f.setTime <= CiaTod::kNoTime &&
             f.alarm <= CiaTod::kNoTime && f.running <= 1 && f.programSet <= 1);
}

} // namespace

void CiaTod::SaveState(ISStream* stream) {
    accumulator_ = WholeMs() * kUnitsPerMs;
    TStateWriter io(*stream, kTodVersion);
    tTodFields f{CurrentTime(), setTime_,    alarm_,
                 running_,      programSet_, {raw_[0], raw_[1], raw_[2], raw_[3]}};
    TodFields(io, f);
}

bool CiaTod::LoadState(ISStream* stream) {
    TStateReader io(*stream);
    tTodFields f;
    TodFields(io, f);
    if (!io.Ok()) {
        stream->MarkFailed();
        return false;
    }
    setTime_ = f.setTime;
    alarm_ = f.alarm;
    running_ = f.running;
    programSet_ = f.programSet;
    for (int i = 0; i < 4; ++i)
        raw_[i] = f.raw[i];
    latch_ = kNoTime;
    accumulator_ = WholeMs() * kUnitsPerMs;
    if (f.current < kNoTime && f.setTime < kNoTime) {
        const uint32_t elapsed = uint32_t(WholeMs() % kDay);
        base_ = (f.current + kDay - elapsed) % kDay;
    } else {
        base_ = 0;
    }
    return true;
}

} // namespace CPU
