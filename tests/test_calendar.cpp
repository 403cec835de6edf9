// Time and date parsing: tables of texts with the fields and result codes they
// give, and every day from 1900 to 2400 checked against the C library's own
// calendar.
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "textlib/calendar.h"

namespace {

// Every field starts at this value, so a field a routine must not touch shows.
constexpr std::int16_t untouched = 77;

CalendarTime filled_record(std::int16_t year = untouched) {
    return {.second = untouched,
            .minute = untouched,
            .hour = untouched,
            .day = untouched,
            .month = untouched,
            .year = year,
            .weekday = untouched,
            .year_day = untouched};
}

struct TimeCase {
    std::string_view text;
    int result, hour, minute, second;
};

// clang-format off
constexpr TimeCase time_cases[] = {
    // text, result, hour, minute, second
    {"12:30:45",                     0, 12, 30, 45},
    {"23:59:59",                     0, 23, 59, 59},
    {"7",                            0, 7,  0,  0},
    {"12::30",                       0, 12, 30, 0},
    {"::5",                          0, 5,  0,  0},
    {"12:30:45:99",                  0, 12, 30, 45},
    {"",                             1, 0,  0,  0},
    {":::",                          1, 0,  0,  0},
    {"24:00",                        2, 24, 0,  0},
    {"-1:00",                        2, -1, 0,  0},
    {"12:60",                        3, 12, 60, 0},
    {"12:30:60",                     4, 12, 30, 60},
    {"ab:cd",                        0, 0,  0,  0},
    // A piece's reading: white space and a sign before the digits, anything
    // after them ignored, the value kept to 16 bits (65548 is 65536 + 12).
    {" +7:\t08:5s",                  0, 7,  8,  5},
    {"65548",                        0, 12, 0,  0},
    {"0:-0:+0",                      0, 0,  0,  0},
    // Only the first 20 characters count: here the seconds lose their last digit.
    {"            12:30:45",         0, 12, 30, 45},
    {"             12:30:45",        0, 12, 30, 4},
    {"             12:30:60",        0, 12, 30, 6},
    // The text ends at a NUL even inside the view.
    {std::string_view("12\0:30", 6), 0, 12, 0,  0},
};
// clang-format on

TEST(ParseTime, TableOfTexts) {
    for (const TimeCase& c : time_cases) {
        SCOPED_TRACE(std::string(c.text));
        CalendarTime time = filled_record();
        EXPECT_EQ(parse_time(c.text, time), c.result);
        EXPECT_EQ(time.hour, c.hour);
        EXPECT_EQ(time.minute, c.minute);
        EXPECT_EQ(time.second, c.second);
        // The date fields belong to parse_date.
        EXPECT_EQ(time.day, untouched);
        EXPECT_EQ(time.month, untouched);
        EXPECT_EQ(time.year, untouched);
        EXPECT_EQ(time.weekday, untouched);
        EXPECT_EQ(time.year_day, untouched);
    }
}

struct DateCase {
    std::string_view text;
    int year_before; // the record's year when parsing starts
    int result, month, day, year, weekday, year_day;
};

// clang-format off
constexpr DateCase date_cases[] = {
    // text, year before, result, month, day, year, weekday, year_day
    {"1/1/00",       untouched, 0, 0,  1,  0,         1, 0},
    {"12/31/99",     untouched, 0, 11, 31, 99,        5, 364},
    {"2/29/2000",    untouched, 0, 1,  29, 100,       2, 59},
    {"3/1/2000",     untouched, 0, 2,  1,  100,       3, 60},
    {"3/1/1904",     untouched, 0, 2,  1,  4,         2, 60},
    {"2/29/96",      untouched, 0, 1,  29, 96,        4, 59},
    {"2/29/1900",    untouched, 2, 1,  29, 0,         0, 0},
    {"4/31/90",      untouched, 2, 3,  31, 90,        0, 0},
    {"12//25",       90,        0, 11, 25, 90,        2, 358},
    {"5",            untouched, 2, 4,  0,  untouched, 0, 0},
    {"13/1/90",      untouched, 3, 12, 0,  untouched, 0, 0},
    {"0/1/90",       untouched, 3, -1, 0,  untouched, 0, 0},
    {"1/1/150",      untouched, 4, 0,  1,  -1750,     0, 0},
    {"2/30/-1",      untouched, 4, 1,  30, -1,        0, 0},
    {"",             untouched, 1, 0,  0,  untouched, 0, 0},
    {"///",          untouched, 1, 0,  0,  untouched, 0, 0},
    // Century years are common unless divisible by 400.
    {"2/29/2100",    untouched, 2, 1,  29, 200,       0, 0},
    {"2/28/2100",    untouched, 0, 1,  28, 200,       0, 58},
    {"3/1/2100",     untouched, 0, 2,  1,  200,       1, 59},
    {"2/29/2400",    untouched, 0, 1,  29, 500,       2, 59},
    // 1899 is one of the refused years before 1900; 1900 itself is a full year.
    {"1/1/1899",     untouched, 4, 0,  1,  -1,        0, 0},
    {"1/1/1900",     untouched, 0, 0,  1,  0,         1, 0},
    {"1/0/90",       untouched, 2, 0,  0,  90,        0, 0},
    // A record holding a year before 1900 and a text without a year: refused
    // as a typed year before 1900 would be, so the weekday is never negative.
    {"3/1",          -5,        4, 2,  1,  -5,        0, 0},
    {"3/40",         -5,        4, 2,  40, -5,        0, 0},
    // Separators at the ends and in runs make no pieces; white space and a
    // sign are read as in the times.
    {"/12/ 25/+90/", untouched, 0, 11, 25, 90,        2, 358},
};
// clang-format on

TEST(ParseDate, TableOfTexts) {
    for (const DateCase& c : date_cases) {
        SCOPED_TRACE(std::string(c.text));
        CalendarTime time = filled_record(static_cast<std::int16_t>(c.year_before));
        EXPECT_EQ(parse_date(c.text, time), c.result);
        EXPECT_EQ(time.month, c.month);
        EXPECT_EQ(time.day, c.day);
        EXPECT_EQ(time.year, c.year);
        EXPECT_EQ(time.weekday, c.weekday);
        EXPECT_EQ(time.year_day, c.year_day);
        // The time fields belong to parse_time.
        EXPECT_EQ(time.second, untouched);
        EXPECT_EQ(time.minute, untouched);
        EXPECT_EQ(time.hour, untouched);
    }
}

// Every day from 1 January 1900 to 31 December 2400, as the C library's
// proleptic Gregorian calendar has it, must be accepted with the same
// weekday and day of the year; the day after each month's last is refused.
TEST(ParseDate, AgreesWithTheCLibraryCalendar) {
    std::tm first{};
    first.tm_year = 0;
    first.tm_mday = 1;
    const std::time_t start = timegm(&first);
    std::tm last{};
    last.tm_year = 500;
    last.tm_mon = 11;
    last.tm_mday = 31;
    const std::time_t end = timegm(&last);
    ASSERT_LT(start, end);

    int checked = 0;
    for (std::time_t t = start; t <= end; t += 24 * 60 * 60) {
        std::tm day{};
        ASSERT_NE(gmtime_r(&t, &day), nullptr);
        char text[40];
        std::snprintf(text, sizeof text, "%d/%d/%d", day.tm_mon + 1, day.tm_mday,
                      day.tm_year + 1900);
        SCOPED_TRACE(text);

        CalendarTime time = filled_record();
        ASSERT_EQ(parse_date(text, time), date_accepted);
        ASSERT_EQ(time.month, day.tm_mon);
        ASSERT_EQ(time.day, day.tm_mday);
        ASSERT_EQ(time.year, day.tm_year);
        ASSERT_EQ(time.weekday, day.tm_wday);
        ASSERT_EQ(time.year_day, day.tm_yday);
        ++checked;

        std::tm next{};
        const std::time_t tomorrow = t + 24 * 60 * 60;
        ASSERT_NE(gmtime_r(&tomorrow, &next), nullptr);
        if (next.tm_mon != day.tm_mon) {
            std::snprintf(text, sizeof text, "%d/%d/%d", day.tm_mon + 1, day.tm_mday + 1,
                          day.tm_year + 1900);
            CalendarTime past_end = filled_record();
            ASSERT_EQ(parse_date(text, past_end), date_bad_day) << text;
        }
    }
    EXPECT_EQ(checked, 182'987); // 501 years, 122 of them leap years
}

// Two-digit years and years taken from the record mean the same days as the
// four-digit form.
TEST(ParseDate, ShortAndMissingYearsMatchFullYears) {
    for (int year = 0; year < 100; ++year) {
        char full[16];
        char two_digit[16];
        std::snprintf(full, sizeof full, "3/1/%d", year + 1900);
        std::snprintf(two_digit, sizeof two_digit, "3/1/%02d", year);
        CalendarTime a = filled_record();
        CalendarTime b = filled_record();
        CalendarTime c = filled_record(static_cast<std::int16_t>(year));
        ASSERT_EQ(parse_date(full, a), date_accepted);
        ASSERT_EQ(parse_date(two_digit, b), date_accepted);
        ASSERT_EQ(parse_date("3/1", c), date_accepted);
        EXPECT_EQ(a.weekday, b.weekday) << full;
        EXPECT_EQ(a.weekday, c.weekday) << full;
        EXPECT_EQ(a.year, b.year) << full;
        EXPECT_EQ(a.year_day, c.year_day) << full;
    }
}

} // namespace
