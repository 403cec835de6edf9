// Line input on the scripted console: what is stored, what the screen shows,
// where the cursor ends and how often the bell rang; then one table of typed
// lines for the four number readers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/script.h"
#include "tests/support.h"
#include "textlib/line_input.h"

namespace {

std::string trimmed_screen_row(int row) {
    std::string text = screen_row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

struct LineCase {
    std::string_view script;
    std::uint16_t limit;
    std::size_t buffer_size;
    std::string_view stored;
    int bells;
    std::string_view shown; // screen row 1, trailing blanks cut
    int cursor_column, cursor_row;
};

// clang-format off
constexpr LineCase line_cases[] = {
    // keys, limit, buffer size, stored, bells, row 1 shown, cursor column, cursor row
    // The maximum reached: F is refused with the bell.
    {"ABCDEF<Enter>",          5,              16, "ABCDE", 1, "ABCDE", 1, 2},
    // Backspace on an empty line: nothing happens, no bell.
    {"<Bs>AB<Enter>",          5,              16, "AB",    0, "AB",    1, 2},
    // Cursor keys are dropped whole: their scan codes (K, H) are not typed.
    {"A<Left>B<Up><Enter>",    5,              16, "AB",    0, "AB",    1, 2},
    {"A<Esc>B<Enter>",         5,              16, "AB",    1, "AB",    1, 2},
    // Backspace erases on the screen as well as in the buffer.
    {"ABC<Bs><Bs>X<Enter>",    5,              16, "AX",    0, "AX",    1, 2},
    {"AB<Bs><Bs><Bs><Enter>",  5,              16, "",      0, "",      1, 2},
    // At the maximum, Backspace makes room again.
    {"ABCDE<Bs>F<Enter>",      5,              16, "ABCDF", 0, "ABCDF", 1, 2},
    // Control keys, DEL and codes above '~' ring the bell; ' ' and '~' are typed.
    {" <Tab>\x7f\xc8~<Enter>", 5,              16, " ~",    3, " ~",    1, 2},
    // The no-newline bit: the cursor stays behind the text.
    {"AB<Enter>",              no_newline | 5, 16, "AB",    0, "AB",    3, 1},
    {"<Enter>",                no_newline | 5, 16, "",      0, "",      1, 1},
    // A maximum of 0 takes nothing.
    {"A<Enter>",               0,              16, "",      1, "",      1, 2},
    // A limit beyond the buffer: the buffer bounds the line, NUL included.
    {"ABCD<Enter>",            10,             3,  "AB",    2, "AB",    1, 2},
};
// clang-format on

TEST(ReadLine, TableOfKeyScripts) {
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(std::string(c.script));
        start_script(c.script);
        std::vector<char> buffer(c.buffer_size + 1, '#'); // one guard byte past the span
        const std::int16_t length = read_line(std::span(buffer.data(), c.buffer_size), c.limit);
        EXPECT_EQ(length, static_cast<std::int16_t>(c.stored.size()));
        EXPECT_EQ(std::string_view(buffer.data(), c.stored.size()), c.stored);
        EXPECT_EQ(buffer[c.stored.size()], '\0');
        EXPECT_EQ(buffer[c.buffer_size], '#');
        EXPECT_EQ(script_bell_count(), c.bells);
        EXPECT_EQ(trimmed_screen_row(1), c.shown);
        EXPECT_EQ(console_cursor_column(), c.cursor_column);
        EXPECT_EQ(console_cursor_row(), c.cursor_row);
        // Enter ends the line: no key after it is read.
        EXPECT_EQ(script_keys_used(), static_cast<int>(keys(c.script).size()));
    }
}

// The echo is written at the cursor inside the text window, and the closing
// newline is the window's own: at its last row the window scrolls.
TEST(ReadLine, EchoAndNewlineKeepToTheTextWindow) {
    start_script("HI<Enter>");
    console_set_window(3, 3, 78, 24);
    console_move_cursor(5, 22);
    char buffer[8];
    EXPECT_EQ(read_line(buffer, 7), 2);
    EXPECT_STREQ(buffer, "HI");
    EXPECT_EQ(screen_row(23).substr(6, 3), "HI ");
    EXPECT_EQ(trimmed_screen_row(24), "");
    EXPECT_EQ(console_cursor_column(), 1);
    EXPECT_EQ(console_cursor_row(), 22);
}

enum class Kind { ints, longs, doubles, floats };

const char* name_of(Kind kind) {
    switch (kind) {
    case Kind::ints: return "ints";
    case Kind::longs: return "longs";
    case Kind::doubles: return "doubles";
    case Kind::floats: return "floats";
    }
    return "?";
}

// Every destination starts as this, so an untouched one shows.
constexpr int never_stored = 111;

struct NumberCase {
    std::string_view line; // typed, then Enter
    Kind kind;
    std::uint16_t count;
    std::vector<double> values; // in the kind's own range
    int result;
};

// clang-format off
const NumberCase number_cases[] = {
    // line, reader, count, values stored, result
    {"12 34",          Kind::ints,    2,              {12, 34},     2},
    {"12 34 56",       Kind::ints,    2,              {12, 34},     2},
    {"12",             Kind::ints,    3,              {12},         1},
    {"",               Kind::ints,    1,              {},           0},
    {"-5,+7",          Kind::ints,    2,              {-5, 7},      2},
    {"12-5",           Kind::ints,    2,              {12, 5},      2},
    {"x=7",            Kind::ints,    1,              {7},          1},
    {"3.14",           Kind::ints,    2,              {3, 14},      2},
    {"40000",          Kind::ints,    1,              {-25536},     1},
    {"-",              Kind::ints,    1,              {0},          1},
    {"123456789",      Kind::longs,   1,              {123456789},  1},
    {"1234567890",     Kind::longs,   1,              {},           0},
    {"5 1234567890 7", Kind::longs,   3,              {5},          1},
    {"1.5 2.25",       Kind::doubles, 2,              {1.5, 2.25},  2},
    {"1.2.3",          Kind::doubles, 2,              {1.2, 3},     2},
    {"-.5",            Kind::floats,  1,              {-0.5},       1},
    {"7",              Kind::ints,    0,              {},           0},
    {"7",              Kind::ints,    no_newline | 1, {7},          1},
    // The same walk for the other kinds.
    {"12 34 56",       Kind::longs,   2,              {12, 34},     2},
    {"12 34 56",       Kind::doubles, 2,              {12, 34},     2},
    {"12 34 56",       Kind::floats,  2,              {12, 34},     2},
    {"-5,+7",          Kind::longs,   2,              {-5, 7},      2},
    {"-5,+7",          Kind::floats,  2,              {-5, 7},      2},
    {"12-5",           Kind::doubles, 2,              {12, 5},      2},
    {"--5 +-5",        Kind::floats,  4,              {0, 5, 0, 5}, 4},
    {"3.14",           Kind::longs,   2,              {3, 14},      2},
    {"3.14",           Kind::doubles, 2,              {3.14},       1},
    {"3.14",           Kind::floats,  2,              {3.14},       1},
    {"1.2.3",          Kind::floats,  2,              {1.2, 3},     2},
    {"1.2.3",          Kind::ints,    3,              {1, 2, 3},    3},
    {"40000",          Kind::longs,   1,              {40000},      1},
    {"-99999999",      Kind::longs,   1,              {-99999999},  1},
    // Converted through 32 bits, the low 16 kept: 123456789 - 1884 * 65536.
    {"123456789",      Kind::ints,    1,              {-13035},     1},
    // Tokens without a digit read 0; a lone point is no token for integers.
    {"a-b+c",          Kind::ints,    2,              {0, 0},       2},
    {"- . +.",         Kind::doubles, 3,              {0, 0, 0},    3},
    {".",              Kind::ints,    1,              {},           0},
    {".5 5.",          Kind::floats,  2,              {0.5, 5},     2},
    // Nine characters, sign and point included, is the longest number.
    {"1234.5678",      Kind::doubles, 1,              {1234.5678},  1},
    {"-1234.567",      Kind::floats,  1,              {-1234.567},  1},
    {"12345.6789",     Kind::doubles, 1,              {},           0},
    {"-123456789",     Kind::longs,   1,              {},           0},
    {"1 2 1234567890", Kind::ints,    3,              {1, 2},       2},
    {"7",              Kind::doubles, 0,              {},           0},
    {"7",              Kind::floats,  no_newline,     {},           0},
};
// clang-format on

struct Outcome {
    int result;
    std::vector<double> values;
};

// Runs one reader with more destinations than the count asks for, so writes
// beyond the count show as well.
template <typename Value, typename Reader>
Outcome run_reader(Reader reader, std::uint16_t count, std::size_t room) {
    std::vector<Value> values(room, static_cast<Value>(never_stored));
    Outcome outcome{.result = reader(count, std::span<Value>(values)), .values = {}};
    for (Value value : values)
        outcome.values.push_back(static_cast<double>(value));
    return outcome;
}

template <typename Value> double as_kind(double value) {
    return static_cast<double>(static_cast<Value>(value));
}

TEST(NumberReaders, TableOfLines) {
    for (const NumberCase& c : number_cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + name_of(c.kind) + " " + std::to_string(c.count));
        start_script(std::string(c.line) + "<Enter>");
        const std::size_t room = (c.count & ~no_newline) + 2u;
        Outcome got{};
        std::vector<double> want;
        switch (c.kind) {
        case Kind::ints:
            got = run_reader<std::int16_t>(read_ints, c.count, room);
            for (double v : c.values)
                want.push_back(as_kind<std::int16_t>(v));
            break;
        case Kind::longs:
            got = run_reader<std::int32_t>(read_longs, c.count, room);
            for (double v : c.values)
                want.push_back(as_kind<std::int32_t>(v));
            break;
        case Kind::doubles:
            got = run_reader<double>(read_doubles, c.count, room);
            want = c.values;
            break;
        case Kind::floats:
            got = run_reader<float>(read_floats, c.count, room);
            for (double v : c.values)
                want.push_back(as_kind<float>(v));
            break;
        }
        EXPECT_EQ(got.result, c.result);
        want.resize(room, never_stored);
        EXPECT_EQ(got.values, want);
        // The line is read whole, Enter included, even when nothing is wanted.
        EXPECT_EQ(script_keys_used(), static_cast<int>(c.line.size()) + 1);
        const bool newline = (c.count & no_newline) == 0;
        EXPECT_EQ(console_cursor_row(), newline ? 2 : 1);
        EXPECT_EQ(console_cursor_column(), newline ? 1 : static_cast<int>(c.line.size()) + 1);
    }
}

// A span shorter than the count bounds what is stored.
TEST(NumberReaders, NeverWritePastTheSpan) {
    start_script("1 2 3 4<Enter>");
    std::int32_t values[4] = {never_stored, never_stored, never_stored, never_stored};
    EXPECT_EQ(read_longs(4, std::span(values, 2)), 2);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], never_stored);
    EXPECT_EQ(values[3], never_stored);
}

// The line holds 80 characters: the 81st rings the bell and is not read.
TEST(NumberReaders, LineHoldsEightyCharacters) {
    std::string line;
    for (int i = 0; i < 40; ++i)
        line += "1 ";
    start_script(line + "9<Enter>");
    std::vector<std::int16_t> values(50, never_stored);
    EXPECT_EQ(read_ints(50, values), 40);
    EXPECT_EQ(script_bell_count(), 1);
    EXPECT_EQ(values[39], 1);
    EXPECT_EQ(values[40], never_stored);
}

} // namespace
