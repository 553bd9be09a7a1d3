#include "machine/util/date_time.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kYearShift = 6000000; // years added so that every valid year is positive

// Division and remainder rounding towards minus infinity.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}
constexpr int64_t FloorMod(int64_t a, int64_t b) {
    const int64_t r = a % b; // no product: FloorDiv(a, b) * b can overflow near INT64_MIN
    return r != 0 && (r < 0) != (b < 0) ? r + b : r;
}

// The day number of a date, without validity checks. 146097 x c alone passes 32 bits,
// so everything is 64-bit.
constexpr int64_t DayNumber(int64_t day, int64_t month, int64_t year) {
    int64_t y = year + kYearShift;
    int64_t m; // months counted from March
    if (month > 2) {
        m = month - 3;
    } else {
        m = month + 9;
        y -= 1;
    }
    const int64_t c = FloorDiv(y, 100);
    const int64_t a = y - 100 * c;
    return FloorDiv(146097 * c, 4) + (1461 * a) / 4 + (153 * m + 2) / 5 + day + 1721119;
}

static_assert(DayNumber(1, 1, 1970) == TDateTime::kDay1970);
static_assert(DayNumber(1, 1, 2000) == TDateTime::kDay2000);
static_assert(DayNumber(1, 1, 1970) - 2440588 == TDateTime::kJulianDayOffset);

void DateOf(int64_t dayNumber, int64_t& day, int64_t& month, int64_t& year) {
    // The inverse of DayNumber: centuries, years of the century, then months from March.
    int64_t j = dayNumber - 1721119;
    int64_t y = FloorDiv(4 * j - 1, 146097);
    j = 4 * j - 1 - 146097 * y;
    int64_t d = j / 4;
    j = (4 * d + 3) / 1461;
    d = 4 * d + 3 - 1461 * j;
    d = (d + 4) / 4;
    int64_t m = (5 * d - 3) / 153;
    d = 5 * d - 3 - 153 * m;
    d = (d + 5) / 5;
    y = 100 * y + j;
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        y += 1;
    }
    day = d;
    month = m;
    year = y - kYearShift;
}

// A 64-bit day back into the field; out of its range there is no date.
uint32_t StoreDay(int64_t dayNumber) {
    return dayNumber >= 1 && dayNumber <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(dayNumber)
                                                              : TDateTime::kNoDate;
}

// Platform time-zone rules are asked only for moments in 1980-01-01 to 2037-12-31; far
// dates take the offset of the nearest end of that range.
constexpr int64_t kFirstRuledDay = DayNumber(1, 1, 1980);
constexpr int64_t kLastRuledDay = DayNumber(31, 12, 2037);

int8_t KindOf(const std::tm& fields) {
    if (fields.tm_isdst > 0) return TDateTime::kLocalDaylight;
    if (fields.tm_isdst == 0) return TDateTime::kLocalStandard;
    return TDateTime::kLocal;
}

// Converts between local and universal time. A value without a time is converted at noon
// and keeps only its date; one without a date is converted on the first day of the ruled
// range and keeps only its time.
TDateTime ConvertSide(const TDateTime& value, bool toUtc) {
    const bool hasDate = value.HasDate(), hasTime = value.HasTime();
    TDateTime result(TDateTime::kNoDate, TDateTime::kNoTime, TDateTime::kUtc);
    if (!hasDate && !hasTime) {
        if (!toUtc) result.kind = TDateTime::kLocal;
        return result;
    }
    const int64_t dayNumber = hasDate ? value.day : kFirstRuledDay;
    const int64_t ms = hasTime ? value.time : TDateTime::kMsPerDay / 2;
    int64_t ruled = dayNumber;
    if (ruled < kFirstRuledDay) ruled = kFirstRuledDay;
    if (ruled > kLastRuledDay) ruled = kLastRuledDay;
    const int64_t shift = dayNumber - ruled;

    tzset(); // follow changes of TZ; localtime_r need not look at it itself
    bool failed = false;
    int64_t outDay = 0, outSeconds = 0;
    if (toUtc) {
        int64_t d, m, y;
        DateOf(ruled, d, m, y);
        std::tm fields{};
        fields.tm_year = static_cast<int>(y - 1900);
        fields.tm_mon = static_cast<int>(m - 1);
        fields.tm_mday = static_cast<int>(d);
        fields.tm_hour = static_cast<int>(ms / 3600000);
        fields.tm_min = static_cast<int>(ms / 60000 % 60);
        fields.tm_sec = static_cast<int>(ms / 1000 % 60);
        fields.tm_isdst = value.kind == TDateTime::kLocalDaylight   ? 1
                          : value.kind == TDateTime::kLocalStandard ? 0
                                                                    : -1;
        const time_t moment = std::mktime(&fields); // -1 lies outside the ruled range
        failed = moment == static_cast<time_t>(-1);
        outDay = FloorDiv(moment, kSecondsPerDay) + TDateTime::kDay1970;
        outSeconds = FloorMod(moment, kSecondsPerDay);
    } else {
        const time_t moment =
            static_cast<time_t>((ruled - TDateTime::kDay1970) * kSecondsPerDay + ms / 1000);
        std::tm fields{};
        failed = localtime_r(&moment, &fields) == nullptr;
        if (!failed) {
            outDay = DayNumber(fields.tm_mday, fields.tm_mon + 1, int64_t{fields.tm_year} + 1900);
            const int second = fields.tm_sec < 60 ? fields.tm_sec : 59; // leap second
            outSeconds = (fields.tm_hour * 60 + fields.tm_min) * 60 + second;
            result.kind = KindOf(fields);
        } else {
            result.kind = TDateTime::kLocal;
        }
    }
    if (failed) {
        outDay = TDateTime::kDay1970;
        outSeconds = 0;
    } else {
        outDay += shift;
    }
    if (hasDate) result.day = StoreDay(outDay);
    if (hasTime) result.time = static_cast<uint32_t>(outSeconds * 1000 + ms % 1000);
    return result;
}

bool LocalNow(std::tm& fields, int& millisecond) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    tzset();
    const time_t seconds = now.tv_sec;
    if (localtime_r(&seconds, &fields) == nullptr) return false;
    millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return true;
}

bool EarlierFields(const TDateTime& a, const TDateTime& b) {
    if (a.day != b.day) return a.day < b.day;
    return a.time < b.time;
}

// A decimal field as the C runtime's atoi reads it (sign, digits, stop at anything
// else), clamped to 32 bits.
int32_t FieldValue(const char* p, const char* end) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

bool HasDigit(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p >= '0' && *p <= '9') return true;
    return false;
}

bool IsCut(char c) {
    return c == '.' || c == ':' || c == ' ' || c == '\t';
}

bool Contains(const char* text, size_t length, const char* part) {
    const size_t n = std::strlen(part);
    for (size_t i = 0; i + n <= length; ++i)
        if (std::memcmp(text + i, part, n) == 0) return true;
    return false;
}

} // namespace

uint32_t TDateTime::FromTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        millisecond < 0 || millisecond >= 1000)
        return kNoTime;
    return static_cast<uint32_t>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
}

void TDateTime::FromMilliseconds(uint64_t milliseconds) {
    const uint64_t days = milliseconds / kMsPerDay;
    day = days <= UINT32_MAX ? static_cast<uint32_t>(days) : kNoDate;
    time = milliseconds == 0 ? kNoTime : static_cast<uint32_t>(milliseconds % kMsPerDay);
    kind = kLocal;
}

uint64_t TDateTime::ToMilliseconds() const {
    const TDateTime local = Convert(*this, false);
    uint64_t result = local.HasDate() ? uint64_t{local.day} * kMsPerDay : 0;
    if (local.HasTime()) result += local.time;
    return result;
}

void TDateTime::FromSeconds(uint32_t seconds) {
    day = seconds >= kSecondsPerDay ? static_cast<uint32_t>(seconds / kSecondsPerDay + kDay1970)
                                    : kNoDate;
    time = seconds == 0 ? kNoTime : static_cast<uint32_t>(seconds % kSecondsPerDay * 1000);
    if (kind != kUtc) kind = kLocal;
}

uint32_t TDateTime::ToSeconds() const {
    const TDateTime local = Convert(*this, false);
    int64_t result = local.HasDate() ? (int64_t{local.day} - kDay1970) * kSecondsPerDay : 0;
    if (local.HasTime()) result += local.time / 1000;
    if (result < 0) return 0;
    if (result > int64_t{UINT32_MAX}) return UINT32_MAX;
    return static_cast<uint32_t>(result);
}

TDateTime TDateTime::Convert(const TDateTime& value, bool toUtc) {
    if (value.IsUtc() == toUtc) return value;
    return ConvertSide(value, toUtc);
}

TDateTime TDateTime::AddSeconds(const TDateTime& value, int64_t seconds) {
    if (!value.HasDate() && !value.HasTime()) return value;
    TDateTime utc = Convert(value, true);
    // Keeps far-out amounts from overflowing the milliseconds below; no day number is
    // that many days away from another.
    constexpr int64_t kLimit = int64_t{1} << 52;
    if (seconds > kLimit) seconds = kLimit;
    if (seconds < -kLimit) seconds = -kLimit;
    const int64_t ms = (utc.HasTime() ? int64_t{utc.time} : 0) + seconds * 1000;
    const int64_t carry = FloorDiv(ms, kMsPerDay);
    if (utc.HasTime()) utc.time = static_cast<uint32_t>(FloorMod(ms, kMsPerDay));
    if (utc.HasDate()) utc.day = StoreDay(int64_t{utc.day} + carry);
    if (!utc.HasDate() && !utc.HasTime()) {
        utc.kind = value.kind; // the date left the representable range
        return utc;
    }
    return value.IsUtc() ? utc : Convert(utc, false);
}

bool TDateTime::Equals(const TDateTime& a, const TDateTime& b) {
    if (a.kind == b.kind) return a.day == b.day && a.time == b.time;
    if (a.kind != kLocal && b.kind != kLocal) return false; // UTC/local, standard/daylight
    if (a.IsUtc() || b.IsUtc()) return false;
    const TDateTime ua = Convert(a, true), ub = Convert(b, true);
    return ua.day == ub.day && ua.time == ub.time;
}

bool TDateTime::Compare(const TDateTime& a, const TDateTime& b) {
    if (a.kind == b.kind) return EarlierFields(a, b);
    return EarlierFields(Convert(a, true), Convert(b, true));
}

TDateTime TDateTime::Now() {
    std::tm fields{};
    int millisecond = 0;
    if (!LocalNow(fields, millisecond)) return TDateTime();
    TDateTime now;
    now.day = FromDayMonthYear(fields.tm_mday, fields.tm_mon + 1, fields.tm_year + 1900);
    now.time = FromTime(fields.tm_hour, fields.tm_min, fields.tm_sec < 60 ? fields.tm_sec : 59,
                        millisecond);
    now.kind = kLocal;
    return now;
}

uint32_t TDateTime::Today() {
    return Now().day;
}

uint32_t TDateTime::TimeOfDayNow() {
    return Now().time;
}

uint32_t TDateTime::AddToTime(uint32_t time, int64_t milliseconds) {
    if (time >= kNoTime) return kNoTime;
    return static_cast<uint32_t>(
        FloorMod(int64_t{time} + FloorMod(milliseconds, kMsPerDay), kMsPerDay));
}

int TDateTime::GetDay() const {
    int d, m, y;
    ToDayMonthYear(day, d, m, y);
    return d;
}

int TDateTime::GetMonth() const {
    int d, m, y;
    ToDayMonthYear(day, d, m, y);
    return m;
}

int TDateTime::GetYear() const {
    int d, m, y;
    ToDayMonthYear(day, d, m, y);
    return y;
}

void TDateTime::MakeDate(const tDateFields& fields, uint32_t flags) {
    int d = 0, m = 0, y = 0;
    if (flags & kDateFromToday) ToDayMonthYear(Today(), d, m, y);
    if (flags & kFieldDay) d = fields.day;
    if (flags & kFieldMonth) m = fields.month;
    if (flags & kFieldYear) y = fields.year;
    day = FromDayMonthYear(d, m, y);
}

void TDateTime::MakeTime(const tDateFields& fields, uint32_t flags) {
    constexpr uint32_t kTimeFields = kFieldHour | kFieldMinute | kFieldSecond | kFieldMillisecond;
    if ((flags & (kTimeFields | kTimeFromNow)) == 0) return;
    int h = 0, min = 0, s = 0, ms = 0;
    if (flags & kTimeFromNow) {
        const TDateTime now = Now();
        if (now.HasTime()) {
            h = now.GetHour();
            min = now.GetMinute();
            s = now.GetSecond();
            ms = now.GetMillisecond();
        }
    }
    if (flags & kFieldHour) h = fields.hour;
    if (flags & kFieldMinute) min = fields.minute;
    if (flags & kFieldSecond) s = fields.second;
    if (flags & kFieldMillisecond) ms = fields.millisecond;
    time = FromTime(h, min, s, ms);
}

TStringA TDateTime::Format(const TDateTime& value) {
    // Two 11-digit numbers at most per half, and the separators.
    char text[80];
    size_t n = 0;
    if (value.HasDate()) {
        int d, m, y;
        ToDayMonthYear(value.day, d, m, y);
        n += static_cast<size_t>(std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y));
    }
    if (value.HasTime()) {
        if (n > 0) text[n++] = ' ';
        n += static_cast<size_t>(std::snprintf(text + n, sizeof text - n, "%02d:%02d:%02d",
                                               value.GetHour(), value.GetMinute(),
                                               value.GetSecond()));
    }
    if (n == 0) return TStringA();
    if (value.IsUtc()) std::snprintf(text + n, sizeof text - n, " GMT");
    return TStringA(text);
}

TDateTime TDateTime::Parse(const TStringA& text) {
    return Parse(text.c_str(), static_cast<size_t>(text.GetLength()));
}

TDateTime TDateTime::Parse(const char* text, size_t length) {
    TDateTime result;
    if (text == nullptr) length = 0;
    // day, month, year, hour, minute, second
    int32_t values[6] = {};
    int count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= length && count < 6; ++i) {
        if (i == length || IsCut(text[i])) {
            // A word such as the "GMT" that Format writes after a date ends the numbers;
            // read as 0 it would add a midnight that the text does not hold.
            if (i > start && !HasDigit(text + start, text + i)) break;
            values[count++] = FieldValue(text + start, text + i);
            start = i + 1;
        }
    }
    if (Contains(text, length, "utc") || Contains(text, length, "gmt") ||
        Contains(text, length, "UTC") || Contains(text, length, "GMT"))
        result.kind = kUtc;

    const tDateFields fields{values[2], values[1], values[0], values[3], values[4], values[5], 0};
    static constexpr uint32_t kFieldOrder[6] = {kFieldDay,  kFieldMonth,  kFieldYear,
                                                kFieldHour, kFieldMinute, kFieldSecond};
    uint32_t flags = 0;
    for (int i = 0; i < count; ++i)
        flags |= kFieldOrder[i];
    result.MakeDate(fields, flags);
    result.MakeTime(fields, flags);
    return result;
}

uint32_t TDateTime::FromDayMonthYear(int day, int month, int year) {
    if (!IsValidDate(day, month, year)) return kNoDate;
    return static_cast<uint32_t>(DayNumber(day, month, year));
}

void TDateTime::ToDayMonthYear(uint32_t dayNumber, int& day, int& month, int& year) {
    if (dayNumber == kNoDate) {
        day = month = year = -1;
        return;
    }
    int64_t d, m, y;
    DateOf(dayNumber, d, m, y);
    day = static_cast<int>(d);
    month = static_cast<int>(m);
    year = static_cast<int>(y);
}

bool TDateTime::IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int TDateTime::DaysInMonth(int month, int year) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TDateTime::IsValidDate(int day, int month, int year) {
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return false;
    // The calendar starts on 14 September -5998248 (year 1752 of the shifted count).
    if (year < -5998248 || (year == -5998248 && (month < 9 || (month == 9 && day < 14))))
        return false;
    return DayNumber(day, month, year) <= int64_t{UINT32_MAX};
}
