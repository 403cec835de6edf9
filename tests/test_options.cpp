// The option parser: the editor's options as typed by a player, the argument
// uppercased in place, and a value buffer that is too small.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "textlib/options.h"

namespace {

// Same rows as the editor's table.
constexpr OptionEntry editor_table[] = {
    {.keyword = "ASSUME", .code = 0},
    {.keyword = "HELP", .code = 1},
    {.keyword = "?", .code = 1},
    {.keyword = "", .code = -1},
};

struct OptionCase {
    const char* typed;
    int result;
    const char* value;
    const char* argument_after;
};

// clang-format off
constexpr OptionCase option_cases[] = {
    // typed, result, value, the argument afterwards
    {"game1",               option_not_switch, "GAME1",               "GAME1"},
    {"c:\\games\\Save.dat", option_not_switch, "C:\\GAMES\\SAVE.DAT", "C:\\GAMES\\SAVE.DAT"},
    {"",                    option_not_switch, "",                    ""},
    {"/assume",             0,                 "",                    "/ASSUME"},
    {"-a",                  0,                 "",                    "-A"},
    {"/ASSUMEXYZ",          0,                 "",                    "/ASSUMEXYZ"},
    {"/as=on",              0,                 "ON",                  "/AS=ON"},
    {"/=x",                 0,                 "X",                   "/=X"},
    {"/",                   0,                 "",                    "/"},
    {"-",                   0,                 "",                    "-"},
    {"/h",                  1,                 "",                    "/H"},
    {"/help=2",             1,                 "2",                   "/HELP=2"},
    {"/help=a=b",           1,                 "A=B",                 "/HELP=A=B"},
    {"/?",                  1,                 "",                    "/?"},
    {"/noassume",           0,                 "NO",                  "/NOASSUME"},
    {"/NOA",                0,                 "NO",                  "/NOA"},
    {"/NOHELP",             1,                 "NO",                  "/NOHELP"},
    {"/ASSUME=NO",          0,                 "NO",                  "/ASSUME=NO"},
    {"/NOA=1",              option_no_match,   "",                    "/NOA=1"},
    {"/NO",                 option_no_match,   "",                    "/NO"},
    {"/N",                  option_no_match,   "",                    "/N"},
    {"--assume",            option_no_match,   "",                    "--ASSUME"},
    {"/x",                  option_no_match,   "",                    "/X"},
    {"/hx",                 option_no_match,   "",                    "/HX"},
};
// clang-format on

TEST(ParseOption, EditorOptionsAsTyped) {
    for (const OptionCase& c : option_cases) {
        std::string argument = c.typed;
        std::array<char, 80> value;
        value.fill('#'); // the value must be written in every case
        const int result = parse_option(argument.data(), editor_table, value);
        EXPECT_EQ(result, c.result) << c.typed;
        EXPECT_STREQ(value.data(), c.value) << c.typed;
        EXPECT_EQ(argument, c.argument_after) << c.typed;
    }
}

TEST(ParseOption, UppercasesOnlyTheLettersAToZ) {
    std::string argument = "\xE4x{|}~`@[z\x81";
    std::array<char, 80> value{};
    EXPECT_EQ(parse_option(argument.data(), editor_table, value), option_not_switch);
    EXPECT_EQ(argument, "\xE4X{|}~`@[Z\x81");
}

TEST(ParseOption, EarlierRowsWinAndNegationComesBeforeLaterRows) {
    // "NOTE" is a negated abbreviation of TEST on row 1 and a plain match of
    // NOTE on row 2: row 1 wins. "N" selects the first row beginning with it.
    constexpr OptionEntry table[] = {
        {.keyword = "TEST", .code = 5},
        {.keyword = "NOTE", .code = 6},
        {.keyword = "NEXT", .code = 7},
        {.keyword = "", .code = -1},
    };
    std::array<char, 80> value{};
    std::string negated = "/note";
    EXPECT_EQ(parse_option(negated.data(), table, value), 5);
    EXPECT_STREQ(value.data(), "NO");
    std::string ambiguous = "/n";
    EXPECT_EQ(parse_option(ambiguous.data(), table, value), 6);
    std::string later = "/ne";
    EXPECT_EQ(parse_option(later.data(), table, value), 7);
}

TEST(ParseOption, TableEndsAtItsEmptyRowOrItsEnd) {
    constexpr OptionEntry only_end[] = {{.keyword = "", .code = 9}};
    std::array<char, 80> value{};
    std::string bare = "/";
    EXPECT_EQ(parse_option(bare.data(), only_end, value), option_no_match);

    // Rows after the ending row are never looked at.
    constexpr OptionEntry hidden[] = {{.keyword = "", .code = 9}, {.keyword = "HIDDEN", .code = 3}};
    std::string typed = "/hidden";
    EXPECT_EQ(parse_option(typed.data(), hidden, value), option_no_match);

    // A table without its ending row stops at its last row.
    constexpr OptionEntry unended[] = {{.keyword = "ONE", .code = 4}};
    std::string one = "/o";
    EXPECT_EQ(parse_option(one.data(), unended, value), 4);
    std::string other = "/x";
    EXPECT_EQ(parse_option(other.data(), unended, value), option_no_match);
}

TEST(ParseOption, ValueThatDoesNotFitIsRefusedNotCut) {
    struct Case {
        const char* typed;
        std::size_t room;
        int result;
        const char* value;
    };
    // clang-format off
    constexpr Case cases[] = {
        // typed, room of the value, result, value
        {"game1",            6, option_not_switch, "GAME1"}, // exactly fits with its NUL
        {"game12",           6, option_too_long,   ""},
        {"/as=abcde",        6, 0,                 "ABCDE"},
        {"/as=abcdef",       6, option_too_long,   ""},
        {"/noassume",        3, 0,                 "NO"},
        {"/noassume",        2, option_too_long,   ""},
        {"/assumexyzxyzxyz", 1, 0,                 ""}, // a long switch with an empty value fits
        {"/x",               1, option_no_match,   ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string argument = c.typed;
        std::array<char, 16> buffer;
        buffer.fill('#');
        const int result =
            parse_option(argument.data(), editor_table, std::span<char>(buffer.data(), c.room));
        EXPECT_EQ(result, c.result) << c.typed;
        EXPECT_STREQ(buffer.data(), c.value) << c.typed;
        for (std::size_t i = c.room; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], '#') << c.typed << ": written past the buffer at " << i;
        }
        // The argument is uppercased all the same, for the caller's message.
        EXPECT_EQ(std::strchr(argument.c_str(), 'a'), nullptr) << c.typed;
    }

    std::string argument = "game1";
    EXPECT_EQ(parse_option(argument.data(), editor_table, std::span<char>{}), option_too_long);
    EXPECT_EQ(argument, "GAME1");
}

} // namespace
