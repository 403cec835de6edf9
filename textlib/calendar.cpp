// Time and date parsing: the text is cut into pieces at a separator, each
// piece read as a decimal number, and the numbers checked against the clock
// and the Gregorian calendar. The weekday is counted from Monday, 1 January
// 1900, so no system time routine is needed.
#include "textlib/calendar.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "console/ascii.h"
#include "textlib/text_view.h"

namespace {

// Only this much of the text is looked at. The text is never written, so a
// view of its head serves as the private copy.
constexpr std::size_t text_room = 20;

std::string_view looked_at(std::string_view text) {
    text = text_head(text, text_room);
    return text_head(text, text.find('\0'));
}

// Walks the pieces between separators; a run of separators counts as one,
// and separators at either end make no empty piece.
struct Pieces {
    std::string_view rest;
    char separator;
};

std::optional<std::string_view> next_piece(Pieces& pieces) {
    const std::size_t start = pieces.rest.find_first_not_of(pieces.separator);
    if (start == std::string_view::npos) {
        pieces.rest = {};
        return std::nullopt;
    }
    pieces.rest.remove_prefix(start);
    const std::size_t end = std::min(pieces.rest.find(pieces.separator), pieces.rest.size());
    const std::string_view piece = text_head(pieces.rest, end);
    pieces.rest.remove_prefix(end);
    return piece;
}

bool is_white(char ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}
// Leading white space, an optional sign, then digits up to the first other
// character; no digit reads as 0. Kept to the low 16 bits, as the fields are.
std::int16_t piece_value(std::string_view piece) {
    std::size_t at = 0;
    while (at < piece.size() && is_white(piece[at]))
        ++at;
    bool negative = false;
    if (at < piece.size() && (piece[at] == '+' || piece[at] == '-')) {
        negative = piece[at] == '-';
        ++at;
    }
    std::uint16_t value = 0;
    for (; at < piece.size() && ascii_is_digit(piece[at]); ++at)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(piece[at] - '0'));
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

// Years are counted from 1900 and never negative here. Century years are
// common unless divisible by 400: 1900 and 2100 are common, 2000 is leap.
bool is_leap_year(int year) {
    const int full = year + 1900;
    return full % 4 == 0 && (full % 100 != 0 || full % 400 == 0);
}

int month_length(int month, bool leap) {
    const int length = month == 11 ? 31 : days_before_month[month + 1] - days_before_month[month];
    return month == 1 && leap ? length + 1 : length;
}

// Leap years from 1900 up to, not including, this year.
int leap_years_before(int year) {
    const auto through = [](int full) { return full / 4 - full / 100 + full / 400; };
    return through(year + 1900 - 1) - through(1899);
}

} // namespace

std::int16_t parse_time(std::string_view text, CalendarTime& time) {
    time.hour = 0;
    time.minute = 0;
    time.second = 0;
    Pieces pieces{.rest = looked_at(text), .separator = ':'};

    const auto hour = next_piece(pieces);
    if (!hour) return time_no_piece;
    time.hour = piece_value(*hour);
    if (time.hour < 0 || time.hour > 23) return time_bad_hour;

    const auto minute = next_piece(pieces);
    if (!minute) return time_accepted;
    time.minute = piece_value(*minute);
    if (time.minute < 0 || time.minute > 59) return time_bad_minute;

    const auto second = next_piece(pieces);
    if (!second) return time_accepted;
    time.second = piece_value(*second);
    if (time.second < 0 || time.second > 59) return time_bad_second;
    return time_accepted;
}

std::int16_t parse_date(std::string_view text, CalendarTime& time) {
    time.day = 0;
    time.month = 0;
    time.year_day = 0;
    time.weekday = 0;
    Pieces pieces{.rest = looked_at(text), .separator = '/'};

    const auto month = next_piece(pieces);
    if (!month) return date_no_piece;
    time.month = static_cast<std::int16_t>(piece_value(*month) - 1);
    if (time.month < 0 || time.month > 11) return date_bad_month;

    const auto day = next_piece(pieces);
    if (!day) return date_bad_day;
    time.day = piece_value(*day);

    if (const auto year = next_piece(pieces)) {
        time.year = piece_value(*year);
        if (time.year >= 100) time.year = static_cast<std::int16_t>(time.year - 1900);
        if (time.year < 0) return date_bad_year;
    } else if (time.year < 0) {
        // The record's own year is before 1900, which has no weekday to count
        // from: refuse it as a typed one would be, before the day is tested.
        return date_bad_year;
    }

    const bool leap = is_leap_year(time.year);
    if (time.day < 1 || time.day > month_length(time.month, leap)) return date_bad_day;

    const int year_day =
        days_before_month[time.month] + time.day - 1 + (leap && time.month >= 2 ? 1 : 0);
    time.year_day = static_cast<std::int16_t>(year_day);
    // Each year moves the weekday on by one, each leap day by one more;
    // 1 January 1900 was a Monday.
    const int days = leap_years_before(time.year) + time.year + year_day + 1;
    time.weekday = static_cast<std::int16_t>(days % 7);
    return date_accepted;
}
