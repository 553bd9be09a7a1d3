#pragma once

// TDateTime: the emulator's date-and-time value. It holds a day number on the proleptic
// Gregorian calendar, the milliseconds of that day and a kind telling universal time from
// local time; date and time may each be absent. The CIA time-of-day clocks take the
// host's time of day from it, and the script values store, compare, add to, format and
// parse it.
//
// The day number of a date is its Julian Day Number plus 2191455000, the days of
// 6,000,000 Gregorian years, so that dates long before year 1 stay positive in 32 bits.

#include "base/string.h"

#include <cstddef>
#include <cstdint>

// The fields MakeDate and MakeTime build from; the flags say which are given.
struct tDateFields {
    int32_t year;
    int32_t month; // 1 to 12
    int32_t day;   // 1 to 31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
};

class TDateTime {
public:
    static constexpr uint32_t kNoDate = 0;
    static constexpr uint32_t kMsPerDay = 86400000;
    static constexpr uint32_t kNoTime = kMsPerDay;
    static constexpr uint32_t kJulianDayOffset = 2191455000u; // 6,000,000 Gregorian years
    static constexpr uint32_t kDay1970 = 2193895588u;         // 1 January 1970
    static constexpr uint32_t kDay2000 = 2193906545u;         // 1 January 2000

    // Kinds.
    static constexpr int8_t kLocalStandard = 0;
    static constexpr int8_t kLocalDaylight = 1;
    static constexpr int8_t kUtc = 2;
    static constexpr int8_t kLocal = -1; // local time whose daylight-saving state is not known

    // MakeDate and MakeTime flags: the fields given, and where missing ones come from.
    static constexpr uint32_t kFieldYear = 0x01;
    static constexpr uint32_t kFieldMonth = 0x02;
    static constexpr uint32_t kFieldDay = 0x08;
    static constexpr uint32_t kFieldHour = 0x10;
    static constexpr uint32_t kFieldMinute = 0x20;
    static constexpr uint32_t kFieldSecond = 0x40;
    static constexpr uint32_t kFieldMillisecond = 0x80;
    static constexpr uint32_t kDateFromToday = 0x200;
    static constexpr uint32_t kTimeFromNow = 0x400;

    uint32_t day = kNoDate;  // kNoDate: no date
    uint32_t time = kNoTime; // milliseconds since midnight; kNoTime: no time
    int8_t kind = kLocal;

    TDateTime() = default;
    TDateTime(uint32_t dayNumber, uint32_t milliseconds, int8_t valueKind)
        : day(dayNumber), time(milliseconds), kind(valueKind) {}

    bool HasDate() const { return day != kNoDate; }
    bool HasTime() const { return time < kNoTime; }
    bool IsUtc() const { return kind == kUtc; }

    // ((h x 60 + min) x 60 + s) x 1000 + ms; kNoTime when a part is out of range.
    static uint32_t FromTime(int hour, int minute, int second, int millisecond);

    // Milliseconds counted from day number 0; kind becomes kLocal. A value below one day
    // has no date; 0 has no time either. A day beyond 32 bits gives no date.
    void FromMilliseconds(uint64_t milliseconds);
    // A UTC value counts in local time.
    uint64_t ToMilliseconds() const;
    // Seconds since 1970-01-01 00:00. A value below one day has no date; 0 has no time
    // either. A UTC value stays UTC, any other becomes kLocal.
    void FromSeconds(uint32_t seconds);
    // A UTC value counts in local time. Moments outside the 32-bit range of seconds
    // since 1970 (dates before 1970, or after early 2106) clamp to its ends.
    uint32_t ToSeconds() const;

    // The value on the wanted side; unchanged when it is already there. Local results
    // carry the daylight-saving state the platform reports.
    static TDateTime Convert(const TDateTime& value, bool toUtc);
    // Adds seconds (negative too) in universal time, carrying between time and day, and
    // returns to the value's side. A value without time keeps none (the carry still
    // moves its date), one without date keeps none.
    static TDateTime AddSeconds(const TDateTime& value, int64_t seconds);
    // Same kind: same fields. UTC against local, or standard against daylight-saving
    // time: never equal. A local value of unknown state against local: compared in UTC.
    static bool Equals(const TDateTime& a, const TDateTime& b);
    // True when a is earlier than b; values of different kinds compare in UTC.
    static bool Compare(const TDateTime& a, const TDateTime& b);

    // The local date and time of the system clock, kind kLocal.
    static TDateTime Now();
    static uint32_t Today();
    static uint32_t TimeOfDayNow();
    // (time + milliseconds) wrapped into one day; kNoTime stays kNoTime.
    static uint32_t AddToTime(uint32_t time, int64_t milliseconds);

    // Parts of the time, -1 without a time; of the date, -1 without a date. The weekday
    // runs from 1 (Monday) to 7 (Sunday).
    int GetHour() const { return HasTime() ? static_cast<int>(time / 3600000) : -1; }
    int GetMinute() const { return HasTime() ? static_cast<int>(time / 60000 % 60) : -1; }
    int GetSecond() const { return HasTime() ? static_cast<int>(time / 1000 % 60) : -1; }
    int GetMillisecond() const { return HasTime() ? static_cast<int>(time % 1000) : -1; }
    int GetDay() const;
    int GetMonth() const;
    int GetYear() const;
    int GetWeekday() const { return HasDate() ? static_cast<int>(day % 7 + 1) : -1; }

    // Build the date (or the time) from the fields the flags name; missing date fields
    // are 0 unless kDateFromToday takes them from today, missing time fields 0 unless
    // kTimeFromNow takes them from the current time of day. An invalid date gives no
    // date, a time field out of range no time. Without any time field (and without
    // kTimeFromNow) MakeTime leaves the time as it was.
    void MakeDate(const tDateFields& fields, uint32_t flags);
    void MakeTime(const tDateFields& fields, uint32_t flags);

    // "dd.mm.yyyy hh:mm:ss", each half only when present, " GMT" after a UTC value;
    // empty without date and time.
    static TStringA Format(const TDateTime& value);
    // Up to six numbers cut at ".: \t": day, month, year, hour, minute, second. "utc" or
    // "gmt" (all lower or all upper case) anywhere makes the value UTC.
    static TDateTime Parse(const TStringA& text);
    static TDateTime Parse(const char* text, size_t length);

    // The day number of a date; kNoDate when the date is not valid.
    static uint32_t FromDayMonthYear(int day, int month, int year);
    // The date of a day number; -1 in all three for kNoDate.
    static void ToDayMonthYear(uint32_t dayNumber, int& day, int& month, int& year);
    // Valid from 14 September of year -5998248 on, while the day number fits in 32 bits.
    static bool IsValidDate(int day, int month, int year);
    static bool IsLeapYear(int year);
    // Days of a month (1 to 12) in a year; 0 for any other month.
    static int DaysInMonth(int month, int year);
};
