/*
 * Checks TDateTime, a value made of a day number, a time of day in milliseconds and a kind that
 * tells local from UTC, from calendar arithmetic through zone conversion to text and back.
 * Expected values are built with the Day and Time helpers, so the tests that pin those two against
 * literal numbers carry the rest. Whole values are compared as text through EXPECT_SAME_VALUE,
 * because TDateTime::Equals is itself under test and looser. Tests whose result depends on the
 * local zone create a TZone first; it changes the environment of the whole process, so they must
 * not run beside other threads that read the time zone.
 */
#include "machine/util/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ to a POSIX rule (no tzdata needed) for the life of the object.
class TZone {
public:
    explicit TZone(const char* rule) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (hadOld_) old_ = old;
        setenv("TZ", rule, 1);
        // The C library keeps its own parsed zone, so a changed TZ has to be loaded explicitly,
        // here and again after the old value is restored.
        tzset();
    }
    ~TZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one set to empty text, so that the destructor can remove the variable
    // again where there was none.
    bool hadOld_;
    std::string old_;
};

// POSIX offsets count westward, so CET-1 is one hour ahead of UTC. Summer time runs from the last
// Sunday of March, at the default 02:00, to the last Sunday of October at 03:00 summer time.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// An invalid date gives kNoDate here instead of failing, so a mistyped expected date would quietly
// turn into "no date".
uint32_t Day(int d, int m, int y) {
    return TDateTime::FromDayMonthYear(d, m, y);
}

uint32_t Time(int h, int min, int s = 0, int ms = 0) {
    return TDateTime::FromTime(h, min, s, ms);
}

// The std::string is built while the temporary returned by Format still lives, so no pointer into
// it escapes.
std::string Text(const TDateTime& value) {
    return TDateTime::Format(value).c_str();
}

// Appends the raw fields because the formatted text alone hides differences: it drops milliseconds
// and looks the same for plain local and daylight values.
std::string Describe(const TDateTime& v) {
    return Text(v) + " kind " + std::to_string(v.kind) + " (day " + std::to_string(v.day) +
           ", time " + std::to_string(v.time) + ")";
}

// A macro rather than a function, so that a failure is reported at the line of the calling test.
#define EXPECT_SAME_VALUE(actual, expected) EXPECT_EQ(Describe(actual), Describe(expected))

} // namespace

// Each row is checked in both directions, and once more through the getters. The offset 2191455000
// is a multiple of 7, so the weekday column equals dayNumber % 7 + 1: for 1.1.1970, 2440588 % 7 is
// 3, which gives 4, a Thursday.
TEST(DateTime, DayNumbersOfKnownDates) {
    struct Case {
        int d, m, y;
        uint32_t dayNumber; // Julian Day Number + 2191455000 (from Python's date.toordinal)
        int weekday;        // 1 Monday .. 7 Sunday
    };
    const Case cases[] = {
        {1, 1, 1970, 2193895588u, 4},   {1, 1, 2000, 2193906545u, 6},
        {1, 1, 1, 2193176426u, 1},      {15, 10, 1582, 2193754161u, 5},
        {28, 2, 1900, 2193870079u, 3},  {1, 3, 1900, 2193870080u, 4},
        {29, 2, 2000, 2193906604u, 2},  {24, 12, 2020, 2193914208u, 4},
        {31, 12, 9999, 2196828484u, 5}, {14, 9, -5998248, 2361222u, 4}, // the first valid date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.d) + "." + std::to_string(c.m) + "." + std::to_string(c.y));
        EXPECT_EQ(Day(c.d, c.m, c.y), c.dayNumber);
        int d, m, y;
        TDateTime::ToDayMonthYear(c.dayNumber, d, m, y);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(y, c.y);
        const TDateTime value(c.dayNumber, TDateTime::kNoTime, TDateTime::kLocal);
        EXPECT_EQ(value.GetWeekday(), c.weekday);
        EXPECT_EQ(value.GetDay(), c.d);
        EXPECT_EQ(value.GetMonth(), c.m);
        EXPECT_EQ(value.GetYear(), c.y);
    }
    int d, m, y;
    // Without a date all three outputs become -1. Since negative years are valid, a year of -1
    // alone does not prove that the date is missing; day or month does.
    TDateTime::ToDayMonthYear(TDateTime::kNoDate, d, m, y);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(m, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(TDateTime().GetWeekday(), -1);
    EXPECT_EQ(TDateTime().GetYear(), -1);
}

// Walks about 293,000 days, two full 400-year leap cycles with a margin, so it meets both the
// century years that are leap (1600, 2000, 2400) and those that are not, such as 1700 and 1900.
// Each date is judged only against the one before it, independent of the table of known dates.
TEST(DateTime, ConsecutiveDayNumbersAreConsecutiveDates) {
    int d, m, y;
    const uint32_t first = Day(1, 1, 1599), last = Day(1, 3, 2401);
    TDateTime::ToDayMonthYear(first, d, m, y);
    for (uint32_t n = first + 1; n <= last; ++n) {
        int nd, nm, ny;
        TDateTime::ToDayMonthYear(n, nd, nm, ny);
        const bool sameMonth = nd == d + 1 && nm == m && ny == y;
        // The old day must be the last of its month, so a skipped 29 February is caught as well as
        // an invented one. December has to roll into January of the next year.
        const bool nextMonth = nd == 1 && d == TDateTime::DaysInMonth(m, y) &&
                               ((nm == m + 1 && ny == y) || (m == 12 && nm == 1 && ny == y + 1));
        // ASSERT rather than EXPECT: after one wrong day the rest of the walk could fail too and
        // flood the log.
        ASSERT_TRUE(sameMonth || nextMonth)
            << nd << "." << nm << "." << ny << " after " << d << "." << m << "." << y;
        ASSERT_EQ(Day(nd, nm, ny), n);
        d = nd, m = nm, y = ny;
    }
}

TEST(DateTime, ValidityFollowsTheLeapRulesAndTheCalendarsEnds) {
    struct Case {
        int d, m, y;
        bool valid;
    };
    // The 4/100/400 rule continues unchanged below year 1, and year 0 exists: -4 and -400 are leap
    // years, -100 is not. The rows around 14.9.-5998248 step over the lower end by a day, by a
    // month and by a year.
    const Case cases[] = {
        {29, 2, 1900, false},
        {29, 2, 2000, true},
        {29, 2, 2004, true},
        {29, 2, 2100, false},
        {29, 2, 2001, false},
        {28, 2, 2001, true},
        {31, 4, 2021, false},
        {30, 4, 2021, true},
        {31, 12, 2021, true},
        {0, 1, 2000, false},
        {32, 1, 2000, false},
        {1, 0, 2000, false},
        {1, 13, 2000, false},
        {29, 2, -4, true},
        {29, 2, -100, false},
        {29, 2, -400, true},
        {1, 1, 0, true},
        {13, 9, -5998248, false},
        {14, 9, -5998248, true},
        {31, 8, -5998248, false},
        {1, 1, -5998249, false},
        {1, 1, -6000000, false},
        {1, 1, 5000000, true}, // far years are fine while the day number
                               // fits in 32 bits
        {1, 1, 6000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.d) + "." + std::to_string(c.m) + "." + std::to_string(c.y));
        EXPECT_EQ(TDateTime::IsValidDate(c.d, c.m, c.y), c.valid);
        // FromDayMonthYear must refuse exactly the dates that IsValidDate refuses, with kNoDate as
        // its answer.
        EXPECT_EQ(Day(c.d, c.m, c.y) != TDateTime::kNoDate, c.valid);
    }
    // The last day number that fits is a valid date, and the day after it is not.
    int d, m, y;
    TDateTime::ToDayMonthYear(UINT32_MAX, d, m, y);
    EXPECT_EQ(Day(d, m, y), UINT32_MAX);
    const bool endOfMonth = d == TDateTime::DaysInMonth(m, y);
    // The following date is put together from its fields, carrying into month and year, because
    // adding 1 to UINT32_MAX would wrap to 0.
    EXPECT_FALSE(TDateTime::IsValidDate(endOfMonth ? 1 : d + 1,
                                        endOfMonth ? (m == 12 ? 1 : m + 1) : m,
                                        endOfMonth && m == 12 ? y + 1 : y));
}

TEST(DateTime, TimeOfDayFromItsParts) {
    // The last millisecond of a day is 24 * 3600000 - 1 = 86399999. The third check adds up
    // 3600000 + 120000 + 3000 + 4.
    EXPECT_EQ(Time(23, 59, 59, 999), 86399999u);
    EXPECT_EQ(Time(0, 0), 0u);
    EXPECT_EQ(Time(1, 2, 3, 4), 3723004u);
    // Each row spoils one field by the smallest step over its limit. Second 60 is refused too, so
    // leap seconds have no representation.
    const int bad[][4] = {
        {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& b : bad)
        EXPECT_EQ(TDateTime::FromTime(b[0], b[1], b[2], b[3]), TDateTime::kNoTime);

    const TDateTime value(TDateTime::kNoDate, Time(1, 2, 3, 4), TDateTime::kLocal);
    EXPECT_EQ(value.GetHour(), 1);
    EXPECT_EQ(value.GetMinute(), 2);
    EXPECT_EQ(value.GetSecond(), 3);
    EXPECT_EQ(value.GetMillisecond(), 4);
    const TDateTime none;
    EXPECT_EQ(none.GetHour(), -1);
    EXPECT_EQ(none.GetMinute(), -1);
    EXPECT_EQ(none.GetSecond(), -1);
    EXPECT_EQ(none.GetMillisecond(), -1);
}

TEST(DateTime, SecondsSince1970) {
    TDateTime value;
    // Zero means "no moment" and clears both parts; it is not read as midnight on 1.1.1970.
    value.FromSeconds(0);
    EXPECT_FALSE(value.HasDate());
    EXPECT_FALSE(value.HasTime());
    value.FromSeconds(86400);
    EXPECT_EQ(value.day, Day(2, 1, 1970));
    EXPECT_EQ(value.time, 0u);
    EXPECT_EQ(value.kind, TDateTime::kLocal);
    // The value still holds 2.1.1970 from the step before, so this also shows that an old date is
    // cleared.
    value.FromSeconds(5); // less than a day: a time without a date
    EXPECT_FALSE(value.HasDate());
    EXPECT_EQ(value.time, 5000u);

    // Only the kind matters here; FromSeconds replaces both zeros. 1000000000 is 11574 days and
    // 6400 seconds, hence 01:46:40.
    TDateTime utc(0, 0, TDateTime::kUtc);
    utc.FromSeconds(1000000000);
    EXPECT_EQ(utc.kind, TDateTime::kUtc); // UTC stays UTC
    EXPECT_EQ(utc.day, Day(9, 9, 2001));
    EXPECT_EQ(utc.time, Time(1, 46, 40));

    // Local values count as they stand.
    EXPECT_EQ(TDateTime(TDateTime::kDay1970, TDateTime::kNoTime, TDateTime::kLocal).ToSeconds(),
              0u);
    EXPECT_EQ(TDateTime(Day(9, 9, 2001), Time(1, 46, 40), 0).ToSeconds(), 1000000000u);
    // Moments outside 32 bits clamp instead of wrapping into another century.
    EXPECT_EQ(TDateTime(Day(31, 12, 1969), Time(12, 0), TDateTime::kLocal).ToSeconds(), 0u);
    // 32 bits of seconds from 1970 reach only into 2106, so 2200 lies beyond the range.
    EXPECT_EQ(TDateTime(Day(1, 1, 2200), 0, TDateTime::kLocal).ToSeconds(), UINT32_MAX);

    // A UTC value is counted in local time.
    TZone zone(kCentralEurope);
    EXPECT_EQ(utc.ToSeconds(), 1000000000u + 7200); // summer time
}

// The count starts at day number 0, not at 1970. A count below one day therefore has no date, and
// 0 has no time either.
TEST(DateTime, MillisecondsSinceDayZero) {
    TDateTime value;
    value.FromMilliseconds(0);
    EXPECT_FALSE(value.HasDate());
    EXPECT_FALSE(value.HasTime());
    value.FromMilliseconds(86399999);
    EXPECT_FALSE(value.HasDate());
    EXPECT_EQ(value.time, 86399999u);

    // Widened before multiplying: the product is about 1.9e17, far more than 32 bits hold.
    const uint64_t ms = uint64_t{TDateTime::kDay2000} * TDateTime::kMsPerDay + 12345;
    value.FromMilliseconds(ms);
    EXPECT_EQ(value.day, TDateTime::kDay2000);
    EXPECT_EQ(value.time, 12345u);
    EXPECT_EQ(value.kind, TDateTime::kLocal);
    EXPECT_EQ(value.ToMilliseconds(), ms);
    // A missing time counts as midnight.
    EXPECT_EQ(TDateTime(TDateTime::kDay2000, TDateTime::kNoTime, 0).ToMilliseconds(),
              uint64_t{TDateTime::kDay2000} * TDateTime::kMsPerDay);

    // UINT64_MAX milliseconds are about 2.1e11 days, while day numbers end near 4.3e9. The date is
    // dropped rather than cut down to 32 bits.
    value.FromMilliseconds(UINT64_MAX); // far beyond the last day number
    EXPECT_FALSE(value.HasDate());

    TZone zone(kCentralEurope);
    const TDateTime utc(TDateTime::kDay2000, 0, TDateTime::kUtc); // 01:00 local
    EXPECT_EQ(utc.ToMilliseconds(), uint64_t{TDateTime::kDay2000} * TDateTime::kMsPerDay + 3600000);
}

// Conversion to UTC yields kUtc; conversion from UTC to local yields standard or daylight, never
// the undecided kLocal. A value already on the requested side comes back unchanged, kind included.
TEST(DateTime, ConvertFollowsTheZoneRules) {
    TZone zone(kCentralEurope);
    struct Case {
        const char* name;
        TDateTime from;
        bool toUtc;
        TDateTime expected;
    };
    const int8_t L = TDateTime::kLocal, S = TDateTime::kLocalStandard,
                 D = TDateTime::kLocalDaylight, U = TDateTime::kUtc;
    // Incomplete values follow their own rules. A date alone keeps its day and changes only its
    // kind. A time alone takes the winter offset whatever today's date is, and wraps with no day
    // to carry into: 23:30 becomes 00:30. With neither part, only the kind changes.
    const Case cases[] = {
        {"summer", {Day(1, 7, 2021), Time(12, 0), U}, false, {Day(1, 7, 2021), Time(14, 0), D}},
        {"winter", {Day(15, 1, 2021), Time(12, 0), U}, false, {Day(15, 1, 2021), Time(13, 0), S}},
        {"across midnight",
         {Day(31, 12, 2020), Time(23, 30, 15, 250), U},
         false,
         {Day(1, 1, 2021), Time(0, 30, 15, 250), S}},
        {"local to UTC",
         {Day(1, 7, 2021), Time(14, 0), L},
         true,
         {Day(1, 7, 2021), Time(12, 0), U}},
        {"back over midnight",
         {Day(1, 1, 2021), Time(0, 30), S},
         true,
         {Day(31, 12, 2020), Time(23, 30), U}},
        // 02:30 on 31 October 2021 happens twice; the kind says which one is meant.
        {"daylight hint",
         {Day(31, 10, 2021), Time(2, 30), D},
         true,
         {Day(31, 10, 2021), Time(0, 30), U}},
        {"standard hint",
         {Day(31, 10, 2021), Time(2, 30), S},
         true,
         {Day(31, 10, 2021), Time(1, 30), U}},
        // Far dates take the offset of the nearest end of 1980..2037: both ends are winter.
        {"far future", {Day(1, 7, 2100), Time(12, 0), U}, false, {Day(1, 7, 2100), Time(13, 0), S}},
        {"far past", {Day(1, 7, 1900), Time(0, 30), L}, true, {Day(30, 6, 1900), Time(23, 30), U}},
        {"year 1", {Day(1, 1, 1), Time(0, 0), U}, false, {Day(1, 1, 1), Time(1, 0), S}},
        {"date only",
         {Day(1, 7, 2021), TDateTime::kNoTime, U},
         false,
         {Day(1, 7, 2021), TDateTime::kNoTime, D}},
        {"time only",
         {TDateTime::kNoDate, Time(23, 30), U},
         false,
         {TDateTime::kNoDate, Time(0, 30), S}},
        {"nothing",
         {TDateTime::kNoDate, TDateTime::kNoTime, L},
         true,
         {TDateTime::kNoDate, TDateTime::kNoTime, U}},
        {"already UTC", {Day(1, 7, 2021), Time(12, 0), U}, true, {Day(1, 7, 2021), Time(12, 0), U}},
        {"already local",
         {Day(1, 7, 2021), Time(12, 0), S},
         false,
         {Day(1, 7, 2021), Time(12, 0), S}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_SAME_VALUE(TDateTime::Convert(c.from, c.toUtc), c.expected);
    }
}

// The clock reading is the same on both sides, yet the kind must still change from UTC to standard
// time.
TEST(DateTime, ConvertInAZoneWithoutOffset) {
    TZone zone("UTC0");
    const TDateTime utc(Day(1, 7, 2021), Time(12, 0), TDateTime::kUtc);
    EXPECT_SAME_VALUE(TDateTime::Convert(utc, false),
                      TDateTime(Day(1, 7, 2021), Time(12, 0), TDateTime::kLocalStandard));
}

TEST(DateTime, AddSecondsCarriesBetweenTimeAndDay) {
    TZone zone(kCentralEurope);
    struct Case {
        const char* name;
        TDateTime from;
        int64_t seconds;
        TDateTime expected;
    };
    const int8_t L = TDateTime::kLocal, D = TDateTime::kLocalDaylight, U = TDateTime::kUtc;
    // The ten thousand years are 25 cycles of 146097 days, 3652425 in all. In seconds that exceeds
    // 32 bits, hence the int64_t.
    const Case cases[] = {
        {"into the new year",
         {Day(31, 12, 2020), Time(23, 59, 59, 500), U},
         1,
         {Day(1, 1, 2021), Time(0, 0, 0, 500), U}},
        {"back a second",
         {Day(1, 1, 2021), Time(0, 0), U},
         -1,
         {Day(31, 12, 2020), Time(23, 59, 59), U}},
        {"a leap year",
         {Day(1, 1, 2020), Time(6, 0), U},
         366 * 86400,
         {Day(1, 1, 2021), Time(6, 0), U}},
        {"ten thousand years",
         {Day(1, 1, 2000), Time(0, 0), U},
         int64_t{3652425} * 86400,
         {Day(1, 1, 12000), Time(0, 0), U}},
        // Local time in universal time: the hour that summer time skips is jumped over.
        {"over the spring change",
         {Day(28, 3, 2021), Time(1, 30), L},
         3600,
         {Day(28, 3, 2021), Time(3, 30), D}},
        {"date only",
         {Day(28, 2, 2021), TDateTime::kNoTime, U},
         86400,
         {Day(1, 3, 2021), TDateTime::kNoTime, U}},
        {"time only",
         {TDateTime::kNoDate, Time(23, 0), U},
         7200,
         {TDateTime::kNoDate, Time(1, 0), U}},
        {"nothing",
         {TDateTime::kNoDate, TDateTime::kNoTime, L},
         5,
         {TDateTime::kNoDate, TDateTime::kNoTime, L}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_SAME_VALUE(TDateTime::AddSeconds(c.from, c.seconds), c.expected);
    }
    // Far beyond the calendar: no overflow, no date.
    const TDateTime far = TDateTime::AddSeconds({UINT32_MAX, 0, U}, INT64_MAX);
    EXPECT_FALSE(far.HasDate());
}

TEST(DateTime, AddToTimeWrapsWithinTheDay) {
    struct Case {
        uint32_t time;
        int64_t add;
        uint32_t expected;
    };
    // The result is the sum modulo 86400000, brought into 0..86399999: 1000 - 2000 gives 86399000.
    // INT64_MIN cannot be negated, and its C++ remainder is negative (-25975808), so a day is
    // added to reach 60424192. A missing time stays missing.
    const Case cases[] = {
        {1000, -2000, 86399000},
        {86399999, 1, 0},
        {0, -3 * int64_t{TDateTime::kMsPerDay}, 0},
        {5, 10 * int64_t{TDateTime::kMsPerDay} + 7, 12},
        {0, INT64_MIN, static_cast<uint32_t>(86400000 + INT64_MIN % 86400000)},
        {TDateTime::kNoTime, 5, TDateTime::kNoTime},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDateTime::AddToTime(c.time, c.add), c.expected) << c.time << " + " << c.add;
}

TEST(DateTime, EqualityByKind) {
    TZone zone(kCentralEurope);
    // One winter and one summer day, so that an undecided local time can be paired with the state
    // the zone really has on that date.
    const uint32_t day = Day(15, 1, 2021), summer = Day(1, 7, 2021);
    struct Case {
        const char* name;
        TDateTime a, b;
        bool equal;
    };
    // Kinds are written as numbers: -1 local with unknown daylight state, 0 standard, 1 daylight,
    // 2 UTC. Equality is not "same moment": 08:00 UTC and 09:00 local coincide here and are still
    // unequal.
    const Case cases[] = {
        {"same kind, same fields", {day, Time(9, 0), 0}, {day, Time(9, 0), 0}, true},
        {"same kind, other time", {day, Time(9, 0), 2}, {day, Time(9, 1), 2}, false},
        {"standard against daylight", {day, Time(9, 0), 0}, {day, Time(9, 0), 1}, false},
        {"UTC against local, same moment", {day, Time(8, 0), 2}, {day, Time(9, 0), -1}, false},
        {"unknown state against standard", {day, Time(9, 0), -1}, {day, Time(9, 0), 0}, true},
        {"unknown state against daylight", {summer, Time(9, 0), -1}, {summer, Time(9, 0), 1}, true},
        {"unknown state, other moment", {day, Time(9, 0), -1}, {day, Time(10, 0), 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TDateTime::Equals(c.a, c.b), c.equal);
        // Swapped as well, because equality has to hold in both directions when the kinds differ.
        EXPECT_EQ(TDateTime::Equals(c.b, c.a), c.equal);
    }
    // Kinds 0 and 1 never meet, whatever their fields.
    for (uint32_t t : {0u, Time(12, 0), TDateTime::kNoTime})
        EXPECT_FALSE(TDateTime::Equals({summer, t, 0}, {summer, t, 1}));
}

// Compare is a strict "earlier than", so identical values give false. The day outweighs the time,
// and mixed kinds are brought to one scale first: comparing the bare clock readings 12:30 and
// 12:00 would give the opposite answer.
TEST(DateTime, CompareOrdersByMoment) {
    TZone zone(kCentralEurope);
    const uint32_t day = Day(15, 1, 2021);
    struct Case {
        const char* name;
        TDateTime a, b;
        bool earlier;
    };
    const Case cases[] = {
        {"earlier day", {day - 1, Time(23, 0), 2}, {day, Time(1, 0), 2}, true},
        {"later time", {day, Time(10, 0), 2}, {day, Time(9, 0), 2}, false},
        {"same", {day, Time(9, 0), 2}, {day, Time(9, 0), 2}, false},
        {"no time sorts last within its day",
         {day, TDateTime::kNoTime, 0},
         {day, Time(23, 0), 0},
         false},
        // 12:30 local is 11:30 UTC.
        {"local before UTC", {day, Time(12, 30), -1}, {day, Time(12, 0), 2}, true},
        {"UTC after local", {day, Time(12, 0), 2}, {day, Time(12, 30), -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TDateTime::Compare(c.a, c.b), c.earlier);
    }
}

TEST(DateTime, NowIsTheSystemClockInLocalTime) {
    // With no offset, the local day and time follow from the Unix time by plain division by 86400.
    TZone zone("UTC0");
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The clock is read before and after, so the values in between can be checked against
        // bounds instead of one exact second.
        const time_t before = std::time(nullptr);
        const TDateTime now = TDateTime::Now();
        const uint32_t today = TDateTime::Today();
        const time_t after = std::time(nullptr);
        if (before / 86400 != after / 86400) continue; // midnight passed: ask again
        EXPECT_EQ(now.kind, TDateTime::kLocal);
        EXPECT_EQ(now.day, TDateTime::kDay1970 + before / 86400);
        EXPECT_EQ(today, now.day);
        EXPECT_GE(now.time / 1000, static_cast<uint32_t>(before % 86400));
        EXPECT_LE(now.time / 1000, static_cast<uint32_t>(after % 86400));
        const uint32_t timeOfDay = TDateTime::TimeOfDayNow();
        EXPECT_GE(timeOfDay, now.time);
        // Two seconds of slack allow for a slow machine. The subtraction is unsigned, so a reading
        // before now.time would come out huge and fail here too.
        EXPECT_LE(timeOfDay - now.time, 2000u);
        return;
    }
    FAIL() << "the day kept changing";
}

// The mask, not the content of the struct, decides which fields count. Fields outside it become 0,
// or come from the clock when kDateFromToday or kTimeFromNow is set.
TEST(DateTime, MakeDateAndTimeFromFields) {
    const tDateFields f{2021, 3, 5, 7, 8, 9, 10};
    const uint32_t date = TDateTime::kFieldYear | TDateTime::kFieldMonth | TDateTime::kFieldDay;
    const uint32_t time = TDateTime::kFieldHour | TDateTime::kFieldMinute |
                          TDateTime::kFieldSecond | TDateTime::kFieldMillisecond;

    TDateTime v;
    v.MakeDate(f, date);
    v.MakeTime(f, time);
    EXPECT_EQ(v.day, Day(5, 3, 2021));
    EXPECT_EQ(v.time, Time(7, 8, 9, 10));

    v.MakeTime(f, 0); // no time field: the time stays
    EXPECT_EQ(v.time, Time(7, 8, 9, 10));
    v.MakeTime(f, TDateTime::kFieldHour); // missing fields are 0
    EXPECT_EQ(v.time, Time(7, 0));
    // Minute 61 discards the whole time; the 07:00 from the step before does not survive.
    v.MakeTime({0, 0, 0, 7, 61, 0, 0}, time); // out of range
    EXPECT_FALSE(v.HasTime());
    v.MakeDate({2021, 2, 29, 0, 0, 0, 0}, date);
    EXPECT_FALSE(v.HasDate());
    // The struct does hold 2021, but without kFieldYear it is ignored. Year 0 is valid, so a date
    // results.
    v.MakeDate(f, TDateTime::kFieldDay | TDateTime::kFieldMonth); // year 0
    EXPECT_EQ(v.day, Day(5, 3, 0));

    // Missing date fields from today, missing time fields from now.
    TDateTime today;
    today.MakeDate(f, TDateTime::kFieldDay | TDateTime::kDateFromToday);
    const TDateTime now = TDateTime::Now();
    EXPECT_EQ(today.GetDay(), 5);
    EXPECT_EQ(today.GetMonth(), now.GetMonth());
    EXPECT_EQ(today.GetYear(), now.GetYear());
    TDateTime current;
    current.MakeTime(f, TDateTime::kFieldSecond | TDateTime::kTimeFromNow);
    EXPECT_EQ(current.GetSecond(), 9);
    // The two clock readings may fall in different minutes. Across midnight, 00:00 after 23:59
    // gives 0 - 1439 = -1439, which is why that distance is accepted too.
    const int minutes =
        (current.GetHour() * 60 + current.GetMinute()) - (now.GetHour() * 60 + now.GetMinute());
    EXPECT_TRUE((minutes >= -1 && minutes <= 1) || minutes == 1439 || minutes == -1439) << minutes;
}

// Milliseconds are cut off, not rounded: 9.999 seconds show as 09. The GMT suffix marks UTC, but a
// value with neither date nor time gives empty text even then.
TEST(DateTime, FormatShowsThePartsPresent) {
    const uint32_t day = Day(5, 3, 2021), time = Time(7, 8, 9, 999);
    EXPECT_EQ(Text({day, time, TDateTime::kLocal}), "05.03.2021 07:08:09");
    EXPECT_EQ(Text({day, time, TDateTime::kLocalDaylight}), "05.03.2021 07:08:09");
    EXPECT_EQ(Text({day, time, TDateTime::kUtc}), "05.03.2021 07:08:09 GMT");
    EXPECT_EQ(Text({TDateTime::kNoDate, time, TDateTime::kLocal}), "07:08:09");
    EXPECT_EQ(Text({day, TDateTime::kNoTime, TDateTime::kLocal}), "05.03.2021");
    EXPECT_EQ(Text({TDateTime::kNoDate, TDateTime::kNoTime, TDateTime::kUtc}), "");
    EXPECT_EQ(Text({Day(1, 1, 33), 0, TDateTime::kUtc}), "01.01.0033 00:00:00 GMT");
}

// Fields are taken purely by position, and dot, colon, space and tab all cut alike. "18:30" is
// therefore day 18 of month 30, and a double space yields an empty hour that reads as 0 and pushes
// 18 into the minutes. Date and time are judged separately, so an invalid date leaves a good time
// standing.
TEST(DateTime, ParseReadsDayMonthYearHourMinuteSecond) {
    struct Case {
        const char* text;
        TDateTime expected;
    };
    const uint32_t xmas = Day(24, 12, 2020);
    const int8_t L = TDateTime::kLocal, U = TDateTime::kUtc;
    const uint32_t none = TDateTime::kNoTime;
    const Case cases[] = {
        {"24.12.2020 18:30:00 GMT", {xmas, Time(18, 30), U}},
        {"24.12.2020 18:30:00 utc", {xmas, Time(18, 30), U}},
        {"24.12.2020 18:30:00 Gmt", {xmas, Time(18, 30), L}}, // only all lower or upper case
        {"24.12.2020", {xmas, none, L}},
        {"24.12.2020 GMT", {xmas, none, U}}, // a word is no field: no midnight is made up
        {"24.12.2020 at 18:30", {xmas, none, L}},
        {"24.12.2020 18:30", {xmas, Time(18, 30), L}},
        {"1.2.2003\t4:5:6:7", {Day(1, 2, 2003), Time(4, 5, 6), L}}, // a seventh field is ignored
        {"18:30", {TDateTime::kNoDate, none, L}},                   // day 18 of month 30
        {"24.12", {Day(24, 12, 0), none, L}},                       // missing year is 0
        {"24.12.2020 25:00", {xmas, none, L}},                      // hour out of range
        {"31.2.2020 10:00", {TDateTime::kNoDate, Time(10, 0), L}},
        {"24.12.2020  18:30", {xmas, Time(0, 18, 30), L}}, // every cut counts: an empty hour
        {"", {TDateTime::kNoDate, none, L}},
        {"1.1.-44", {Day(1, 1, -44), none, L}},
        {"1.1.99999999999", {TDateTime::kNoDate, none, L}}, // clamps, and is no valid date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_SAME_VALUE(TDateTime::Parse(TStringA(c.text)), c.expected);
    }
}

// The values are limited to what the text can carry: whole seconds, and only plain local or UTC. A
// daylight value would come back as kLocal, since the text does not show that state.
TEST(DateTime, FormatAndParseRoundTrip) {
    const TDateTime values[] = {
        {Day(5, 3, 2021), Time(7, 8, 9), TDateTime::kLocal},
        {Day(29, 2, 2000), Time(23, 59, 59), TDateTime::kUtc},
        {Day(1, 1, 1970), TDateTime::kNoTime, TDateTime::kUtc},
        {Day(31, 12, 9999), Time(0, 0), TDateTime::kLocal},
    };
    for (const TDateTime& v : values) {
        SCOPED_TRACE(Text(v));
        EXPECT_SAME_VALUE(TDateTime::Parse(TDateTime::Format(v)), v);
    }
}
