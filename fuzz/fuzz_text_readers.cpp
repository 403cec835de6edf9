// The library's text readers on any text: the four number readers and
// read_line on typed keys (Enter follows when the keys run out), parse_time
// and parse_date. The first input byte picks the routine. Checks: counts and
// results in range, nothing stored past the values asked for or given, only
// a routine's own fields written, the numbers read equal to those the
// reading rules (worked out here on their own) find in the typed line, and an
// accepted date's weekday and day of the year equal to the standard calendar's.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "fuzz/fuzz_check.h"
#include "textlib/calendar.h"
#include "textlib/line_input.h"

namespace {

constexpr std::uint8_t enter[] = {13};

void start_keys(const Input& in) {
    console_reset();
    script_start({in.data, in.size});
    script_set_tail(enter);
}

// The line a number reader gets from these keys, worked out on its own:
// printable keys up to 80, Backspace takes one back, an extended key is
// dropped with its scan code, Enter (or the end of the keys) ends the line.
std::string typed_line(const Input& in) {
    std::string line;
    for (std::size_t i = 0; i < in.size; ++i) {
        const std::uint8_t key = in.data[i];
        if (key == 0) {
            ++i;
        } else if (key == 8) {
            if (!line.empty()) line.pop_back();
        } else if (key == 13) {
            break;
        } else if (key >= ' ' && key <= '~' && line.size() < number_line_room) {
            line.push_back(static_cast<char>(key));
        }
    }
    return line;
}

// The numbers of a line as the reading rules give them, for comparison: a
// token of a sign, digits (and one point for the floating kinds) ends at any
// other character; a tenth character ends the whole reading.
template <typename Value>
std::vector<Value> numbers_in(const std::string& line, std::size_t wanted) {
    constexpr bool floating = std::is_floating_point_v<Value>;
    std::vector<Value> out;
    std::string token;
    bool sign_ok = true, point_ok = floating;
    for (std::size_t i = 0; i <= line.size() && out.size() < wanted; ++i) {
        const char ch = i < line.size() ? line[i] : '\0';
        const bool digit = ch >= '0' && ch <= '9';
        const bool sign = (ch == '+' || ch == '-') && sign_ok;
        const bool point = ch == '.' && point_ok;
        if (digit || sign || point) {
            sign_ok = false;
            if (point) point_ok = false;
            if (token.size() == 9) break;
            token.push_back(ch);
        } else if (!token.empty()) {
            if constexpr (floating) {
                out.push_back(static_cast<Value>(std::strtod(token.c_str(), nullptr)));
            } else {
                const long value = std::strtol(token.c_str(), nullptr, 10);
                out.push_back(static_cast<Value>(static_cast<std::int32_t>(value)));
            }
            token.clear();
            sign_ok = true;
            point_ok = floating;
        }
    }
    return out;
}

template <typename Value, typename Reader> void fuzz_numbers(Input& in, Reader reader) {
    const auto count = static_cast<std::uint16_t>(in.byte() | (in.byte() << 8));
    const std::size_t room = in.byte() % 16;
    // One more than the reader is given, to see that nothing lands past its span.
    std::vector<Value> values(room + 1, static_cast<Value>(77));
    start_keys(in);
    const std::int16_t stored = reader(count, std::span<Value>(values.data(), room));
    const std::size_t wanted = count & ~no_newline;
    fuzz_check(stored >= 0 && static_cast<std::size_t>(stored) <= wanted &&
                   static_cast<std::size_t>(stored) <= room,
               "no more values than asked for and given room for");
    for (std::size_t i = static_cast<std::size_t>(stored); i <= room; ++i)
        fuzz_check(values[i] == static_cast<Value>(77),
                   "values after the last stored are untouched");
    const auto expected = numbers_in<Value>(typed_line(in), std::min(wanted, room));
    fuzz_check(expected.size() == static_cast<std::size_t>(stored),
               "as many numbers as the reading rules find");
    for (std::size_t i = 0; i < expected.size(); ++i)
        fuzz_check(values[i] == expected[i], "each number as the reading rules convert it");
}

void fuzz_read_line(Input& in) {
    const auto limit = static_cast<std::uint16_t>(in.byte() | (in.byte() << 8));
    const std::size_t room = in.byte();
    std::vector<char> buffer(room + 1, '\x7f');
    start_keys(in);
    const std::int16_t length = read_line(std::span<char>(buffer.data(), room), limit);
    fuzz_check(buffer[room] == '\x7f', "nothing is written past the buffer");
    if (room == 0) return;
    fuzz_check(length >= 0 && static_cast<std::size_t>(length) < room &&
                   static_cast<std::size_t>(length) <= (limit & ~no_newline),
               "the line fits the buffer with its NUL and the limit");
    fuzz_check(buffer[static_cast<std::size_t>(length)] == 0, "the line ends with a NUL");
    for (std::int16_t i = 0; i < length; ++i)
        fuzz_check(buffer[static_cast<std::size_t>(i)] >= ' ' &&
                       buffer[static_cast<std::size_t>(i)] <= '~',
                   "only printable characters are stored");
}

constexpr CalendarTime sentinel{.second = 1111,
                                .minute = 2222,
                                .hour = 3333,
                                .day = 4444,
                                .month = 5555,
                                .year = 6666,
                                .weekday = 7777,
                                .year_day = 8888};

void fuzz_parse_time(Input& in) {
    const std::string_view text{reinterpret_cast<const char*>(in.data), in.size};
    CalendarTime t = sentinel;
    const std::int16_t result = parse_time(text, t);
    fuzz_check(result >= time_accepted && result <= time_bad_second, "a known result code");
    fuzz_check(t.day == sentinel.day && t.month == sentinel.month && t.year == sentinel.year &&
                   t.weekday == sentinel.weekday && t.year_day == sentinel.year_day,
               "parse_time writes only the time fields");
    if (result == time_accepted)
        fuzz_check(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
                       t.second >= 0 && t.second <= 59,
                   "an accepted time lies within the clock");
}

void fuzz_parse_date(Input& in) {
    const auto year_before = static_cast<std::int16_t>(in.byte() | (in.byte() << 8));
    const std::string_view text{reinterpret_cast<const char*>(in.data), in.size};
    CalendarTime t = sentinel;
    t.year = year_before;
    const std::int16_t result = parse_date(text, t);
    fuzz_check(result >= date_accepted && result <= date_bad_year, "a known result code");
    fuzz_check(t.second == sentinel.second && t.minute == sentinel.minute &&
                   t.hour == sentinel.hour,
               "parse_date writes only the date fields");
    if (result != date_accepted) return;
    fuzz_check(t.month >= 0 && t.month <= 11 && t.day >= 1 && t.year >= 0,
               "an accepted date has a month, a day and a year");
    // The calendar repeats every 400 years (146097 days, whole weeks), so a
    // year past what std::chrono holds is compared with its match near 2000.
    using namespace std::chrono;
    const int full_year = 1900 + t.year;
    const int comparable = full_year < 2400 ? full_year : 2000 + (full_year - 2000) % 400;
    const year_month_day date{year{comparable}, month{static_cast<unsigned>(t.month + 1)},
                              day{static_cast<unsigned>(t.day)}};
    fuzz_check(date.ok(), "an accepted date exists in the calendar");
    const auto days = sys_days{date};
    const auto new_year = sys_days{year_month_day{date.year(), January, day{1}}};
    fuzz_check((days - new_year).count() == t.year_day, "the day of the year is the calendar's");
    fuzz_check(weekday{days}.c_encoding() == static_cast<unsigned>(t.weekday),
               "the weekday is the calendar's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    switch (in.byte() % 7) {
    case 0: fuzz_numbers<std::int16_t>(in, read_ints); break;
    case 1: fuzz_numbers<std::int32_t>(in, read_longs); break;
    case 2: fuzz_numbers<double>(in, read_doubles); break;
    case 3: fuzz_numbers<float>(in, read_floats); break;
    case 4: fuzz_read_line(in); break;
    case 5: fuzz_parse_time(in); break;
    case 6: fuzz_parse_date(in); break;
    }
    return 0;
}
