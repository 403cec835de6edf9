// The path name routines: tables of paths cut and joined again, names built
// from paths, names matched against patterns, and buffers too small for the
// result, which must stay untouched past their end.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "textlib/paths.h"

namespace {

// A buffer of a given room inside a larger one whose tail shows any write past it.
template <std::size_t Room> struct Guarded {
    // The room and the eight guard bytes behind it start as '#'. Because of that fill, an output
    // the routine never wrote reads as '#' characters and cannot pass for an empty string.
    std::array<char, Room + 8> bytes;
    Guarded() { bytes.fill('#'); }
    std::span<char> span() { return {bytes.data(), Room}; }
    // Reads up to the first NUL. The fill holds none, so this relies on the routine having ended
    // its output inside the room.
    const char* text() const { return bytes.data(); }
    bool tail_untouched() const {
        for (std::size_t i = Room; i < bytes.size(); ++i) {
            if (bytes[i] != '#') return false;
        }
        return true;
    }
};

// The four pieces put end to end give back the path, and the join test depends on it. The drive
// runs through the first colon, the directory through the last backslash after it, and the
// extension starts at the first dot of what is left: A.B.X gives A and .B.X. A slash is an
// ordinary character here.
struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};

// clang-format off
constexpr SplitCase split_cases[] = {
    // path, drive, directory, name, extension
    {"C:\\GAMES\\SAVE.WC2", "C:",     "\\GAMES\\", "SAVE", ".WC2"},
    {"SAVE",                "",       "",          "SAVE", ""},
    {"C:SAVE.WC2",          "C:",     "",          "SAVE", ".WC2"},
    {"..\\SAVE",            "",       "..\\",      "SAVE", ""},
    {"A.B.X",               "",       "",          "A",    ".B.X"},
    {"C:\\A.B\\F",          "C:",     "\\A.B\\",   "F",    ""},
    {"\\GAMES\\",           "",       "\\GAMES\\", "",     ""},
    {".WC2",                "",       "",          "",     ".WC2"},
    {"X/Y.Z",               "",       "",          "X/Y",  ".Z"},
    {"\\DIR:X\\Y",          "\\DIR:", "X\\",       "Y",    ""},
    {"A:B:C",               "A:",     "",          "B:C",  ""},
    {"",                    "",       "",          "",     ""},
};
// clang-format on

TEST(SplitPath, CutsEveryPathIntoPiecesThatJoinBack) {
    for (const SplitCase& c : split_cases) {
        std::array<char, 40> drive, directory, name, extension;
        // An absent piece must be written as an empty string. With '#' in every buffer, a piece
        // that was skipped fails its comparison.
        drive.fill('#');
        directory.fill('#');
        name.fill('#');
        extension.fill('#');
        ASSERT_TRUE(split_path(c.path, drive, directory, name, extension)) << c.path;
        EXPECT_STREQ(drive.data(), c.drive) << c.path;
        EXPECT_STREQ(directory.data(), c.directory) << c.path;
        EXPECT_STREQ(name.data(), c.name) << c.path;
        EXPECT_STREQ(extension.data(), c.extension) << c.path;

        // Each piece carries its own punctuation (colon, backslashes, dot), so joining them has to
        // restore the path without an extra separator, even when some or all pieces are empty.
        std::array<char, 40> joined;
        joined.fill('#');
        ASSERT_TRUE(
            merge_path(joined, drive.data(), directory.data(), name.data(), extension.data()));
        EXPECT_STREQ(joined.data(), c.path);
    }
}

TEST(MergePath, ReplacesTheExtension) {
    std::array<char, 40> out{};
    ASSERT_TRUE(merge_path(out, "C:", "\\GAMES\\", "SAVE", ".WBK"));
    EXPECT_STREQ(out.data(), "C:\\GAMES\\SAVE.WBK");
    // Writes into the same buffer again. The shorter result needs its own NUL after four
    // characters, or the rest of the longer path from the first call would still show.
    ASSERT_TRUE(merge_path(out, "", "", "", ".WBK"));
    EXPECT_STREQ(out.data(), ".WBK");
}

TEST(SplitPath, PieceThatDoesNotFitLeavesEveryPieceEmpty) {
    // Rooms of the editor: drive 5, directory 39, name 9, extension 5 characters.
    struct Case {
        std::string path;
        // The fitting rows fill a room to its last character: ABCD: is 5, SAVEGAME1 is 9, .WC2X is
        // 5, and a backslash, 37 letters and a backslash make 39. One more character in a piece
        // makes the split fail.
        bool fits;
    };
    // clang-format off
    const Case cases[] = {
        // path, whether its pieces fit
        {"ABCD:\\DIR\\SAVEGAME1.WC2X",        true},
        {"ABCDE:X",                           false},
        {"ABCDEFGHIJ",                        false},
        {"ABCDEFGHI.WC2",                     true},
        {"X.ABCDE",                           false},
        {"X.ABCD",                            true},
        {"\\" + std::string(38, 'D') + "\\X", false},
        {"\\" + std::string(37, 'D') + "\\X", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each room is one byte larger than the character count above, for the NUL.
        Guarded<6> drive;
        Guarded<40> directory;
        Guarded<10> name;
        Guarded<6> extension;
        EXPECT_EQ(split_path(c.path, drive.span(), directory.span(), name.span(), extension.span()),
                  c.fits)
            << c.path;
        // Checked for both outcomes, since a split that fails must not have run past a room before
        // giving up.
        EXPECT_TRUE(drive.tail_untouched() && directory.tail_untouched() && name.tail_untouched() &&
                    extension.tail_untouched())
            << c.path;
        // One oversized piece empties the others too. In X.ABCDE the name X would fit, yet it must
        // read as empty, so a caller never sees half a path.
        if (!c.fits) {
            EXPECT_STREQ(drive.text(), "") << c.path;
            EXPECT_STREQ(directory.text(), "") << c.path;
            EXPECT_STREQ(name.text(), "") << c.path;
            EXPECT_STREQ(extension.text(), "") << c.path;
        }
    }
}

TEST(MergePath, WholeThatDoesNotFitLeavesTheOutputEmpty) {
    // The whole path is 2 + 7 + 4 + 4 = 17 characters, and the NUL makes it 18 bytes.
    Guarded<18> exact;
    ASSERT_TRUE(merge_path(exact.span(), "C:", "\\GAMES\\", "SAVE", ".WBK"));
    EXPECT_STREQ(exact.text(), "C:\\GAMES\\SAVE.WBK");

    // Room for all 17 characters but not for the NUL. The result must be empty, not a path cut
    // short.
    Guarded<17> short_by_one;
    EXPECT_FALSE(merge_path(short_by_one.span(), "C:", "\\GAMES\\", "SAVE", ".WBK"));
    EXPECT_STREQ(short_by_one.text(), "");
    EXPECT_TRUE(short_by_one.tail_untouched());

    // Even an empty result needs one byte for its NUL, so a span of size zero fails.
    EXPECT_FALSE(merge_path(std::span<char>{}, "", "", "", ""));
}

// The prefix decides what is kept. With a leading '*' the whole last part follows the rest of the
// prefix; without it, everything before the first digit or dot is dropped, so save03.dat with BK
// gives BK03.DAT. The plain form leaves out the prefix and the dots.
struct BuildCase {
    const char* source;
    const char* prefix;
    const char* name;
    const char* plain;
};

// clang-format off
constexpr BuildCase build_cases[] = {
    // source, prefix, out_name, out_plain
    {"c:\\games\\save03.dat",  "BK",  "BK03.DAT",     "03DAT"},
    {"c:\\games\\save03.dat",  "*BK", "BKSAVE03.DAT", "SAVE03DAT"},
    {"DISK:[DIR.SUB]FILE.TXT", "*",   "FILE.TXT",     "FILETXT"},
    {"DISK:[DIR.SUB]FILE.TXT", "",    ".TXT",         "TXT"},
    {"AB12",                   "X",   "X12",          "12"},
    {"12AB",                   "X",   "X12AB",        "12AB"},
    {"a\\b\\c9",               "*",   "C9",           "C9"},
    {"",                       "P",   "P",            ""},
    {"\xE9\xB9x7",             "",    "7",            "7"}, // bytes above 127 are no digits
};
// clang-format on

TEST(BuildName, NameFromTheLastPartOfAPath) {
    for (const BuildCase& c : build_cases) {
        // A writable copy, because build_name turns its source to upper case in place.
        std::string source = c.source;
        std::array<char, 90> name, plain;
        name.fill('#');
        plain.fill('#');
        ASSERT_TRUE(build_name(source.data(), name, plain, c.prefix)) << c.source;
        EXPECT_STREQ(name.data(), c.name) << c.source << " " << c.prefix;
        EXPECT_STREQ(plain.data(), c.plain) << c.source << " " << c.prefix;
        // The whole source is changed, including the folders that do not reach the name.
        for (const char ch : source)
            EXPECT_FALSE(ch >= 'a' && ch <= 'z') << c.source;

        // Without out_plain the name is the same.
        std::string again = c.source;
        // Wiped first, so that the name left by the first call cannot satisfy the second
        // comparison.
        name.fill('#');
        ASSERT_TRUE(build_name(again.data(), name, {}, c.prefix));
        EXPECT_STREQ(name.data(), c.name);
    }
}

TEST(BuildName, ReadsAndUppercasesNoMoreThanEightyCharacters) {
    // The prefix '*' is needed here: the source has no digit or dot, so any other prefix would
    // drop all its letters. The outputs have room for all 83, so reading too far would show.
    std::string source = std::string(80, 'a') + "bcd";
    std::array<char, 100> name{}, plain{};
    ASSERT_TRUE(build_name(source.data(), name, plain, "*"));
    EXPECT_EQ(std::string(name.data()), std::string(80, 'A'));
    EXPECT_EQ(std::string(plain.data()), std::string(80, 'A'));
    EXPECT_EQ(source, std::string(80, 'A') + "bcd");
}

TEST(BuildName, OnlyTheFinalNameHasToFit) {
    // A long folder name passes through the outputs and is dropped at the '\'.
    std::string source = "longfoldername\\c9";
    // Exactly C9 and its NUL. The 14 letters of the folder would overflow both outputs if they
    // were stored unchecked.
    Guarded<3> name;
    Guarded<3> plain;
    ASSERT_TRUE(build_name(source.data(), name.span(), plain.span(), "*"));
    EXPECT_STREQ(name.text(), "C9");
    EXPECT_STREQ(plain.text(), "C9");
    EXPECT_TRUE(name.tail_untouched() && plain.tail_untouched());

    struct Case {
        const char* source;
        const char* prefix;
    };
    // clang-format off
    constexpr Case too_long[] = {
        // source, prefix
        {"c9x",     "*"}, // name C9X needs four bytes
        {"c9",      "*PRE"}, // the prefix alone fills the room
        {"9.x",     "*"}, // the dot counts in out_name
        {"c9\\abc", "*"}, // the last name is the long one
    };
    // clang-format on
    for (const Case& c : too_long) {
        std::string text = c.source;
        Guarded<3> short_name;
        Guarded<3> short_plain;
        EXPECT_FALSE(build_name(text.data(), short_name.span(), short_plain.span(), c.prefix))
            << c.source;
        // Both outputs are emptied even if one would fit: for 9.x the plain 9X needs only three
        // bytes, but the name 9.X needs four.
        EXPECT_STREQ(short_name.text(), "");
        EXPECT_STREQ(short_plain.text(), "");
        EXPECT_TRUE(short_name.tail_untouched() && short_plain.tail_untouched()) << c.source;
    }

    // out_plain holds no dots and no prefix, so it may be the smaller one.
    std::string dotted = "ab1.23";
    // X1.23 takes six bytes with its NUL and would not fit in the five of the plain output, while
    // 123 takes four. Each output is measured against its own room.
    Guarded<7> name7;
    Guarded<5> plain5;
    ASSERT_TRUE(build_name(dotted.data(), name7.span(), plain5.span(), "X"));
    EXPECT_STREQ(name7.text(), "X1.23");
    EXPECT_STREQ(plain5.text(), "123");
}

// A '*' takes the rest of a part up to the dot, so a letter after it finds nothing left to match:
// A*D refuses ABD. A '?' may also stand for no character at the end of a part, but never for a
// dot. A name without an extension passes whatever extension the pattern asks for.
struct MatchCase {
    const char* name;
    const char* pattern;
    bool result;
};

// clang-format off
constexpr MatchCase match_cases[] = {
    // name, pattern, result
    {"save.wc2", "SAVE.WC2", true},
    {"SAVE.WC2", "save.wc2", true},
    {"SAVE.WC2", "*.*",      true},
    {"SAVE.WC2", "S?VE.*",   true},
    {"SAVE",     "SAVE??.*", true},
    {"SAVE",     "*",        true},
    {"SAVE.WC2", "*",        false},
    {"SAVE.WC2", "SAVE",     false},
    {"SAVE.",    "SAVE",     true},
    {"SAVE",     "SAVE.XYZ", true},
    {"SAVE.WC2", "SAVE.WC",  false},
    {"SAVE.WC",  "SAVE.WC2", false},
    {"SAV",      "SAVE",     false},
    {"SAVEX",    "SAVE",     false},
    {"ABD",      "A*D",      false},
    {"AB.D",     "A.D",      false},
    {"A.B",      "A?B",      false},
    {"A.B.D",    "*.*",      false},
    {"A.B.D",    "*.*.*",    true},
    {"",         "*.*",      true},
    {"",         "",         true},
    {"",         "A",        false},
};
// clang-format on

TEST(MatchName, NamesAgainstPatterns) {
    for (const MatchCase& c : match_cases) {
        // The order of the arguments matters: SAVE matches the pattern SAVE.XYZ, but a name with
        // an extension does not match the pattern SAVE.
        EXPECT_EQ(match_name(c.name, c.pattern), c.result) << c.name << " / " << c.pattern;
    }
}

} // namespace
