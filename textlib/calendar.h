// Time and date parsing for the text library: parse_time reads a time of day
// written hh:mm:ss, parse_date a date written mm/dd/yy (or mm/dd/yyyy) and
// works out the day of the year and the weekday. Both fill only their own
// fields of a CalendarTime and answer a small result code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Broken-down time: the first eight fields of a POSIX struct tm, in its order,
// each a signed 16-bit value.
struct CalendarTime {
    std::int16_t second;   // 0..59
    std::int16_t minute;   // 0..59
    std::int16_t hour;     // 0..23
    std::int16_t day;      // day of the month, 1..31
    std::int16_t month;    // 0 = January .. 11 = December
    std::int16_t year;     // years since 1900
    std::int16_t weekday;  // 0 = Sunday .. 6 = Saturday
    std::int16_t year_day; // 0 = 1 January .. 365
};

// Days before the first of each month in a common year.
inline constexpr std::array<std::int16_t, 12> days_before_month{0,   31,  59,  90,  120, 151,
                                                                181, 212, 243, 273, 304, 334};

// Result codes of parse_time.
inline constexpr std::int16_t time_accepted = 0;
inline constexpr std::int16_t time_no_piece = 1;   // empty text, or separators only
inline constexpr std::int16_t time_bad_hour = 2;   // hour outside 0..23
inline constexpr std::int16_t time_bad_minute = 3; // minutes outside 0..59
inline constexpr std::int16_t time_bad_second = 4; // seconds outside 0..59

// Result codes of parse_date.
inline constexpr std::int16_t date_accepted = 0;
inline constexpr std::int16_t date_no_piece = 1;
inline constexpr std::int16_t date_bad_day = 2;   // no day, or outside the month
inline constexpr std::int16_t date_bad_month = 3; // month outside 1..12
inline constexpr std::int16_t date_bad_year = 4;  // year before 1900

// Only the first 20 characters of the text (up to a NUL) are looked at; the
// pieces between ':' are hour, minute and second, and missing trailing
// pieces read as 0. Sets hour, minute and second; leaves the rest alone.
std::int16_t parse_time(std::string_view text, CalendarTime& time);

// Pieces between '/' are month (1..12), day and an optional year: 0..99 mean
// 1900..1999, 1900 and above are full years, anything else is refused. With
// no year in the text the record's own year is used. Sets month, day,
// weekday and year_day (and year when given); leaves the time fields alone.
std::int16_t parse_date(std::string_view text, CalendarTime& time);
