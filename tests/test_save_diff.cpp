// What differs between two images: one table of changes with the lines they
// give, the bytes beyond the nine games fed in chunks, and lines cut at a
// buffer's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "savedata/save_diff.h"
#include "savedata/slot.h"
#include "tools/fixture.h"

namespace {

// Every game alike but for its pattern bytes: campaign Enigma, series 6,
// mission B, objectives 0 and 2 met; game 6 empty, game 8 in use.
SaveSet base_images() {
    SaveSet set{};
    // The values after the names are campaign 0, series 6, mission 1 (letter B), 23 missions, 41
    // kills, 4 mission kills, 2 wing kills, 88 kill points and the objective bits 0x05, that is 1
    // + 4 for objectives 0 and 2. They are the left-hand sides of the lines expected below, so a
    // change here has to be carried into the table.
    const GameFixture game{
        "Gateway patrol", "Marla", "Okafor", "Kestrel", 0, 6, 1, 23, 41, 4, 2, 88, 0x05};
    for (int k = 0; k < slot_count; ++k)
        make_game(set[k], game, k);
    // Must follow the loop, which fills this slot like the others. The cases on emptied, filled
    // and still empty games need one empty game beside the used ones.
    make_empty(set[6], 6);
    // Eight letters, so in the case that appends a "d" the one changed byte is the old NUL, at 98
    // + 8 = offset 106.
    put_text(set[8], field::game_name, "autosave");
    return set;
}

// Keeps the verdict beside the lines, so that a test can check that the two agree.
struct Compared {
    bool same;
    std::vector<std::string> lines;
};

// Runs the comparison and collects one formatted line per reported difference, in the order the
// callback receives them. That order is part of what the tests check.
Compared compare(const SaveSet& before, const SaveSet& after) {
    Compared result;
    result.same = compare_save_sets(before, after, [&](const SaveDifference& difference) {
        // The buffer lives only for one callback; emplace_back builds a std::string from the text,
        // so the collected lines outlast it.
        std::array<char, difference_line_size> line{};
        result.lines.emplace_back(format_difference(difference, line));
    });
    return result;
}

// Takes a plain byte offset rather than a field, so it also reaches single objectives. These are
// two-byte words from field::objectives on: objective 7 is at field::objectives + 2 * 7, or 162 +
// 14 = 176.
void word(SaveSet& set, int game, int offset, int value) {
    set_word(set[game], offset, static_cast<std::int16_t>(value));
}

// One row of the table. The functions are plain pointers, so the lambdas given for them cannot
// capture anything; an empty list of lines means that the images must compare as the same.
struct DiffCase {
    const char* what;
    void (*change)(SaveSet&); // made to the later image
    std::vector<std::string> lines;
    // Sets up a starting value the base images lack, such as campaign 5 before a change to 6.
    // Being last and null by default, it can be left out of a row.
    void (*both)(SaveSet&) = nullptr; // made to both images first
};

// Differences that the display can show give a line of their own; other changed bytes of a game
// are gathered into one closing line with their count and lowest offset. Offsets in these lines
// count from the start of the game, not of the file.
TEST(SaveDiff, EachChangeGivesItsLines) {
    const DiffCase diff_cases[] = {
        {"identical images", [](SaveSet&) {}, {}},
        {"game name",
         [](SaveSet& s) { put_text(s[0], field::game_name, "Gateway patrol 2"); },
         {"game 0  Game Name  Gateway patrol -> Gateway patrol 2"}},
        {"a game name is shown whole, past the pilot display's 32 columns",
         [](SaveSet& s) { put_text(s[1], field::game_name, std::string(37, 'x') + "y"); },
         {"game 1  Game Name  Gateway patrol -> " + std::string(37, 'x') + "y"}},
        {"callsign, shown on the Name line",
         [](SaveSet& s) { put_text(s[0], field::callsign, "Hawk"); },
         {"game 0  Name  Marla \"Kestrel\" Okafor -> Marla \"Hawk\" Okafor"}},
        {"first and last name make one Name line",
         [](SaveSet& s) {
             // Two fields change but a single line is expected. The blank after the closing quote
             // stays even with an empty last name, hence the trailing space in the expected text.
             put_text(s[0], field::first_name, "Ada");
             put_text(s[0], field::last_name, "");
         },
         {"game 0  Name  Marla \"Kestrel\" Okafor -> Ada \"Kestrel\" "}},
        {"campaign by name, the blank of an SOP name trimmed",
         [](SaveSet& s) { word(s, 0, field::campaign.offset, 1); },
         {"game 0  Campaign  Enigma -> SOP 1"}},
        {"series",
         [](SaveSet& s) { word(s, 0, field::series.offset, 7); },
         {"game 0  Series  6 -> 7"}},
        {"mission by letter",
         [](SaveSet& s) { word(s, 0, field::mission.offset, 3); },
         {"game 0  Mission  B -> D"}},
        {"missions",
         [](SaveSet& s) { word(s, 0, field::missions.offset, 24); },
         {"game 0  Missions  23 -> 24"}},
        {"kills, negative",
         [](SaveSet& s) { word(s, 0, field::kills.offset, -1); },
         {"game 0  Kills  41 -> -1"}},
        {"mission kills",
         [](SaveSet& s) { word(s, 0, field::mission_kills.offset, 5); },
         {"game 0  Mission Kills  4 -> 5"}},
        {"wing kills",
         [](SaveSet& s) { word(s, 0, field::wing_kills.offset, 32767); },
         {"game 0  Wing Kills  2 -> 32767"}},
        {"kill points",
         [](SaveSet& s) { word(s, 0, field::kill_points.offset, -32768); },
         {"game 0  Kill Points  88 -> -32768"}},
        {"plot", [](SaveSet& s) { word(s, 0, field::plot.offset, 1); }, {"game 0  Plot  0 -> 1"}},
        {"briefing",
         [](SaveSet& s) { word(s, 0, field::briefing.offset, 2); },
         {"game 0  Briefing  1 -> 2"}},
        {"debriefing",
         [](SaveSet& s) { word(s, 0, field::debriefing.offset, 4); },
         {"game 0  Debriefing  2 -> 4"}},
        {"an objective met",
         [](SaveSet& s) { word(s, 0, field::objectives + 2 * 7, 1); },
         {"game 0  Objective 7  NO -> YES"}},
        {"an objective lost",
         [](SaveSet& s) { word(s, 0, field::objectives, 0); },
         {"game 0  Objective 0  YES -> NO"}},
        {"several fields of one game come in the pilot display's order",
         [](SaveSet& s) {
             // The writes are deliberately out of step with the expected lines, where campaign
             // precedes kills and objective 3 precedes objective 0. The values also pin down what
             // counts as met: -1 reads as NO and 2 as YES, so neither "nonzero" nor "equal to 1"
             // would pass.
             word(s, 2, field::objectives, -1);
             word(s, 2, field::kills.offset, 42);
             word(s, 2, field::objectives + 2 * 3, 2);
             word(s, 2, field::campaign.offset, 2);
         },
         {"game 2  Campaign  Enigma -> SOP 2", "game 2  Kills  41 -> 42",
          "game 2  Objective 3  NO -> YES", "game 2  Objective 0  YES -> NO"}},
        {"games come in order",
         [](SaveSet& s) {
             // Game 7 is changed before game 3, yet game 3 must be reported first: the order comes
             // from the slots, not from the edits.
             word(s, 7, field::kills.offset, 1);
             word(s, 3, field::kills.offset, 2);
         },
         {"game 3  Kills  41 -> 2", "game 7  Kills  41 -> 1"}},
        {"an objective still met counts among the other bytes",
         [](SaveSet& s) { word(s, 0, field::objectives, 3); },
         {"game 0  1 other byte differs, at offset 162"}},
        {"a campaign outside the table shows as ??????",
         [](SaveSet& s) { word(s, 0, field::campaign.offset, 5); },
         {"game 0  Campaign  Enigma -> ??????"}},
        {"two campaigns outside the table look alike: other bytes",
         [](SaveSet& s) { word(s, 0, field::campaign.offset, 6); },
         {"game 0  1 other byte differs, at offset 136"},
         [](SaveSet& s) { word(s, 0, field::campaign.offset, 5); }},
        {"two missions outside the letters look alike: other bytes",
         [](SaveSet& s) { word(s, 0, field::mission.offset, -101); },
         {"game 0  1 other byte differs, at offset 140"},
         [](SaveSet& s) { word(s, 0, field::mission.offset, -100); }},
        {"bytes after a name's NUL are not shown: other bytes",
         [](SaveSet& s) { s[0][field::game_name.offset + 30] = 'x'; },
         {"game 0  1 other byte differs, at offset 128"}},
        {"undocumented bytes",
         [](SaveSet& s) {
             // XOR with a nonzero value is certain to change the byte, whatever the fixture put
             // there. The highest offset is written first, while the line must name the lowest,
             // 88.
             s[4][1666] ^= 0xFF;
             s[4][88] ^= 0x01;
             s[4][300] ^= 0x80;
         },
         {"game 4  3 other bytes differ, the first at offset 88"}},
        {"a field and other bytes of one game",
         [](SaveSet& s) {
             // Going from 23 to 0 changes one byte of the word. The Missions line accounts for it,
             // so the closing line counts just the byte at 1000.
             word(s, 5, field::missions.offset, 0);
             s[5][1000] ^= 1;
         },
         {"game 5  Missions  23 -> 0", "game 5  1 other byte differs, at offset 1000"}},
        {"in_use from 1 to 2 leaves the game in use",
         [](SaveSet& s) { word(s, 0, field::in_use.offset, 2); },
         {"game 0  1 other byte differs, at offset 0"}},
        {"slot 8's game name is shown nowhere: other bytes",
         [](SaveSet& s) { put_text(s[8], field::game_name, "autosaved"); },
         {"game 8  1 other byte differs, at offset 106"}},
        {"slot 8's other fields as any game's",
         [](SaveSet& s) { word(s, 8, field::kills.offset, 40); },
         {"game 8  Kills  41 -> 40"}},
        {"a game emptied",
         [](SaveSet& s) { word(s, 3, field::in_use.offset, 0); },
         {"game 3  was in use, now empty"}},
        {"a game filled: its fields are not compared, its bytes are",
         [](SaveSet& s) {
             // The changed in_use byte is covered by the "now in use" line and not counted again,
             // which leaves one other byte: the first of the game name, at offset 98.
             word(s, 6, field::in_use.offset, 1);
             s[6][field::game_name.offset] ^= 1;
         },
         {"game 6  was empty, now in use", "game 6  1 other byte differs, at offset 98"}},
        {"a game empty in both has no fields, only bytes",
         [](SaveSet& s) {
             // In a used game these bytes would give a Name line. Here they fall to the byte
             // count, as offsets 52 and 53.
             s[6][field::callsign.offset] ^= 1;
             s[6][field::callsign.offset + 1] ^= 1;
         },
         {"game 6  2 other bytes differ, the first at offset 52"}},
        {"names in printable ASCII: control and high bytes as '?'",
         [](SaveSet& s) {
             // ESC, BEL and 0xff each become one '?', while the printable "[2J" after the ESC
             // stays. Without the replacement, a name could send control sequences to the terminal
             // that prints the line.
             put_text(s[0], field::game_name, "Bad\x1b[2J\x07name\xff");
             put_text(s[0], field::callsign, "\r\n");
         },
         {"game 0  Game Name  Gateway patrol -> Bad?[2J?name?",
          "game 0  Name  Marla \"Kestrel\" Okafor -> Marla \"??\" Okafor"}},
        {"a name byte changed from one control byte to another is reported",
         [](SaveSet& s) { put_text(s[0], field::first_name, "\x02"); },
         {"game 0  Name  ? \"Kestrel\" Okafor -> ? \"Kestrel\" Okafor"},
         [](SaveSet& s) { put_text(s[0], field::first_name, "\x01"); }},
    };
    for (const DiffCase& c : diff_cases) {
        SCOPED_TRACE(c.what);
        SaveSet before = base_images();
        if (c.both) c.both(before);
        // Copied after `both` has run, so that its changes are in the two images alike and only
        // `change` makes a difference.
        SaveSet after = before;
        c.change(after);
        const Compared result = compare(before, after);
        EXPECT_EQ(result.lines, c.lines);
        // The images may be called the same only when no line was given; a difference found but
        // not reported would fail here.
        EXPECT_EQ(result.same, c.lines.empty());
    }
}

// Both tails fed in step, chunk bytes at a time, as two files read with one
// buffer size give them.
TailComparison compare_tails(const std::vector<std::uint8_t>& before,
                             const std::vector<std::uint8_t>& after, std::size_t chunk) {
    // Carries the lengths, the count and the first offset from one call to the next, so one object
    // must see the whole of both tails, in order.
    TailComparison tail;
    const std::span<const std::uint8_t> b(before), a(after);
    // Cuts the piece of a tail that starts at `at`, and an empty one once the tail has ended. With
    // tails of 20 and 12 bytes and chunks of 7, the pairs are 7 and 7, 7 and 5, then 6 and 0.
    const auto piece = [chunk](std::span<const std::uint8_t> whole, std::size_t at) {
        // Without this limit, `at` = 14 in a 12-byte tail would make the subtraction below wrap
        // round and put subspan out of range.
        const std::size_t from = std::min(at, whole.size());
        return whole.subspan(from, std::min(chunk, whole.size() - from));
    };
    // Runs to the end of the longer tail, so that its surplus bytes are counted too. Two empty
    // tails lead to no call at all, and the fresh object must then mean "no difference".
    for (std::size_t at = 0; at < std::max(b.size(), a.size()); at += chunk)
        EXPECT_TRUE(compare_tail_chunks(tail, piece(b, at), piece(a, at)));
    return tail;
}

// The sum is cut to a byte, giving 7, 38, 69 and so on. A shorter run is the start of a longer one
// with the same seed, so cutting 20 bytes to 12 leaves 8 differing; another seed changes every
// byte, so 20 against 25 bytes with seed 8 gives 20 + 5 = 25.
std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t seed = 7) {
    std::vector<std::uint8_t> result(count);
    for (std::size_t i = 0; i < count; ++i)
        result[i] = static_cast<std::uint8_t>(seed + 31 * i);
    return result;
}

// Tail offsets count from the start of the file, and the nine games take the first 15048 bytes.
// The byte changed at index 5 is therefore reported at 15053, and a cut after 12 bytes at 15060.
TEST(SaveDiff, TailsAddedCutOrChangedInAnyChunkSize) {
    auto changed = bytes(20);
    changed[5] ^= 0x40;
    // Starts from the copy already changed at 5, so it differs from the plain run in two places, 5
    // and 17, and 5 stays the first.
    auto twice_changed = changed;
    twice_changed[17] ^= 1;
    struct TailCase {
        const char* what;
        std::vector<std::uint8_t> before, after;
        std::string line;
    };
    const TailCase cases[] = {
        {"no tails", {}, {}, ""},
        {"alike tails", bytes(20), bytes(20), ""},
        {"a tail added",
         {},
         bytes(12),
         "after the nine games  0 bytes -> 12 bytes, 12 differ, the first at offset 15048"},
        {"one byte added",
         {},
         bytes(1),
         "after the nine games  0 bytes -> 1 byte, 1 differs, at offset 15048"},
        {"a tail cut", bytes(20), bytes(12),
         "after the nine games  20 bytes -> 12 bytes, 8 differ, the first at offset 15060"},
        {"a tail cut away",
         bytes(20),
         {},
         "after the nine games  20 bytes -> 0 bytes, 20 differ, the first at offset 15048"},
        {"one byte changed", bytes(20), changed,
         "after the nine games  20 bytes -> 20 bytes, 1 differs, at offset 15053"},
        {"changed and longer", bytes(20), bytes(25, 8),
         "after the nine games  20 bytes -> 25 bytes, 25 differ, the first at offset 15048"},
        {"two changed", bytes(20), twice_changed,
         "after the nine games  20 bytes -> 20 bytes, 2 differ, the first at offset 15053"},
    };
    for (const TailCase& c : cases) {
        // Chunks of 1 give each byte its own call, 7 divides none of the longer lengths (12, 20,
        // 25) so that tails end inside a chunk, and 4096 takes everything at once. The result must
        // not depend on the choice.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
            const TailComparison tail = compare_tails(c.before, c.after, chunk);
            EXPECT_EQ(tail.before_length, c.before.size());
            EXPECT_EQ(tail.after_length, c.after.size());
            EXPECT_EQ(tails_differ(tail), !c.line.empty());
            std::array<char, difference_line_size> line{};
            EXPECT_EQ(format_tail_difference(tail, line), c.line);
            EXPECT_EQ(std::string(line.data()), c.line);
        }
    }
}

// Once one tail has given a shorter piece than the other, it has ended, and more bytes from it
// would be compared at the wrong place. Such a call must return false and leave the totals as they
// were.
TEST(SaveDiff, TailChunksOutOfStepAreRefusedAndNotTaken) {
    const auto ten = bytes(10);
    const std::span<const std::uint8_t> all(ten);
    TailComparison tail;
    ASSERT_TRUE(compare_tail_chunks(tail, all.first(4), all)); // the earlier tail ended at 4
    const TailComparison ended = tail;
    EXPECT_FALSE(compare_tail_chunks(tail, all.first(3), {}));
    EXPECT_FALSE(compare_tail_chunks(tail, all.first(3), all.first(3)));
    EXPECT_EQ(tail.before_length, ended.before_length);
    EXPECT_EQ(tail.after_length, ended.after_length);
    EXPECT_EQ(tail.differing, ended.differing);
    EXPECT_TRUE(compare_tail_chunks(tail, {}, all.first(2))); // the longer one goes on
    // The first call counted the 6 bytes beyond the earlier tail's 4, and this one adds 2. The
    // first offset stays where the earlier tail ended.
    EXPECT_EQ(tail.differing, 8u);
    EXPECT_EQ(tail.first_offset, 15048u + 4);
}

// The longest line here is a Name line: each name takes 25 + 2 + 13 + 2 + 25 = 67 characters, so
// the line has 14 + 67 + 4 + 67 = 152, and difference_line_size needs room for its NUL as well.
TEST(SaveDiff, LinesAreCutAtTheBufferAndTheLongestFitsTheirRoom) {
    SaveSet before = base_images();
    SaveSet after = before;
    put_text(before[0], field::first_name, std::string(25, 'f'));
    put_text(before[0], field::callsign, std::string(13, 'c'));
    put_text(before[0], field::last_name, std::string(25, 'l'));
    put_text(after[0], field::first_name, std::string(25, 'F'));
    put_text(after[0], field::callsign, std::string(13, 'C'));
    put_text(after[0], field::last_name, std::string(25, 'L'));
    SaveDifference longest;
    EXPECT_FALSE(compare_save_sets(before, after, [&](const SaveDifference& d) { longest = d; }));
    const std::string name_before =
        std::string(25, 'f') + " \"" + std::string(13, 'c') + "\" " + std::string(25, 'l');
    const std::string name_after =
        std::string(25, 'F') + " \"" + std::string(13, 'C') + "\" " + std::string(25, 'L');
    std::array<char, difference_line_size> line{};
    EXPECT_EQ(format_difference(longest, line),
              "game 0  Name  " + name_before + " -> " + name_after);

    // These totals are set by hand to get the widest numbers, 20 digits each; they need not fit
    // together, since only the formatting is tested.
    TailComparison huge{.before_length = UINT64_MAX,
                        .after_length = UINT64_MAX - 1,
                        .differing = UINT64_MAX,
                        .first_offset = UINT64_MAX};
    EXPECT_EQ(format_tail_difference(huge, line),
              "after the nine games  18446744073709551615 bytes -> 18446744073709551614 bytes, "
              "18446744073709551615 differ, the first at offset 18446744073709551615");

    // A short buffer takes what fits and its NUL, and nothing beyond.
    std::array<char, 12> short_line;
    // A filler other than NUL shows both where the terminator was written and which bytes were
    // left alone.
    short_line.fill('#');
    // Ten bytes hold nine characters and the NUL at index 9, so index 10 is the first that must
    // keep its '#'.
    EXPECT_EQ(format_difference(longest, std::span(short_line).first(10)), "game 0  N");
    EXPECT_EQ(std::string(short_line.data()), "game 0  N");
    EXPECT_EQ(short_line[10], '#');
    // With no room even for a NUL, the result is an empty text.
    EXPECT_EQ(format_difference(longest, std::span(short_line).first(0)), "");
    EXPECT_EQ(short_line[10], '#');
}

} // namespace
