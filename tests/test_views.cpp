// The help screen and the four data views on the scripted console: frames,
// bodies, scrolling, the game keys inside a view, empty slots and slot 8.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/script.h"
#include "editor/frame.h"
#include "pilot/views.h"
#include "savedata/slot.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

// The width every expected row is padded to. The row lengths worked out below rest on its being
// 76: a dump row of 25 bytes at 3 characters each takes 75 and leaves one column free.
constexpr int window_columns = inner_columns;
// Rows and columns of the window count from 1, so this is also the number of its last row.
constexpr int window_rows = 22;

// Fills a row with blanks to the window's width, since window_row() gives the row with its blanks.
// resize() also cuts longer text without a word, so an expected row that is too long would be
// compared only in part.
std::string padded(std::string_view text) {
    std::string row(text);
    row.resize(window_columns, ' ');
    return row;
}

// The dump's own format, two capital digits and a blank per byte, built from the slot and not from
// the view. The caller keeps from + count inside the slot; cell has room for just the three
// characters and the NUL.
std::string hex_bytes(const SaveSlot& slot, int from, int count) {
    std::string out;
    char cell[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(cell, sizeof cell, "%02X ", slot[from + i]);
        out += cell;
    }
    return out;
}

// Even slots hold the first game and odd slots the second, so a step to the next game shows in the
// header. Missions count from 0 and show as letters: the first game's mission 2 reads C, the
// second's mission 1 reads B. The campaigns are 0 and 2, which have recaps of different length.
SaveSet views_fixture() {
    SaveSet set{};
    const GameFixture games[] = {
        {"Convoy to Tamsin", "Dov", "Reyes", "Hatchet", 0, 7, 2, 27, 57, 3, 1, 104, 0x81},
        {"SOP trials", "Ines", "Varga", "Moth", 2, 3, 1, 11, 19, 2, 0, 35, 0x05},
    };
    for (int k = 0; k < slot_count; ++k) {
        make_game(set[k], games[k % 2], 20 + k);
        // Real files have few nonzero fixed words; pattern bytes would make
        // the fixed-values view scroll.
        for (int i = 0; i < field::fixed_word_count; ++i)
            set_word(set[k], field::fixed_words + 2 * i, 0);
    }
    return set;
}

// Comes before each run of a view: it gives the view fresh keys and puts the set into
// editor.working_copy, which the data views read. A test that changes its set calls this again
// before it looks at the next screen. Scripts for whole views end in <Esc>, the key that leaves
// them.
void open_on(const SaveSet& set, std::string_view script) {
    start_script(script);
    load_into_editor(set);
}

using DataView = int (*)(const SaveSet&, int);

} // namespace

TEST(Views, HelpListsTheKeysAndWaitsForEsc) {
    const SaveSet set = views_fixture();
    const std::string script = "5<PgDn><F2>x<Enter><Esc>";
    open_on(set, script);
    view_help();
    // Had one of the keys before <Esc> ended the help screen, fewer keys than the script holds
    // would have been used.
    EXPECT_EQ(script_keys_used(), static_cast<int>(keys(script).size()));
    const char* lines[] = {
        "<Page Up>     Previous Game       <Page Down>    Next Game",
        "<Up Arrow>    Previous Field      <Down Arrow>   Next Field",
        "<Left Arrow>  Previous Section    <Right Arrow>  Next Section",
        "",
        "<F1>        Display this screen",
        "<F2>        Display mission success recap",
        "<F3>        Display primary hex dump screen",
        "<F4>        Display secondary hex dump screen",
        "<F5>        Display fixed values",
        "",
        "<ESC>       Return to the summary menu",
        "<+>         Increment field value",
        "<->         Decrement field value",
        "<*>         Increase  field value by 10",
        "</>         Decrease  field value by 10",
        "0-8         Go to corresponding game",
    };
    // Entry r - 1 belongs to row r; the two empty entries are the blank rows 4 and 10.
    for (int r = 1; r <= 16; ++r)
        EXPECT_EQ(window_row(r), padded(lines[r - 1])) << "row " << r;
    for (int r = 17; r <= 21; ++r)
        EXPECT_EQ(window_row(r), padded("")) << "row " << r;
    EXPECT_EQ(window_row(22),
              padded("                   Press ESC to return to the pilot display"));
    EXPECT_EQ(background_of(window_attr(1, 1)), colour_blue);
    EXPECT_EQ(text_colour_of(window_attr(1, 1)), colour_white);
}

TEST(Views, RecapShowsOneRowPerSeriesOfTheCampaign) {
    SaveSet set = views_fixture();
    // Each word tells where it came from: the high byte is its index in the recap, the low byte
    // its slot. Series 12 starts at word 44, so in slot 0 it reads 2C00 to 2F00. A wrong row,
    // column or game would show in the digits.
    for (int k = 0; k < slot_count; ++k)
        for (int i = 0; i < field::recap_series * 4; ++i)
            set_word(set[k], field::recap + 2 * i, static_cast<std::int16_t>(0x0100 * i + k));
    // Values at the edges of the format: leading zeros stay, and negative words show as four hex
    // digits, so -1 is FFFF and not a sign or eight digits.
    set_word(set[0], field::recap + 0, 0x0001);
    set_word(set[0], field::recap + 2, static_cast<std::int16_t>(0xABCD));
    set_word(set[0], field::recap + 4, -1); // FFFF
    set_word(set[0], field::recap + 6, 0);

    open_on(set, "<Esc>");
    EXPECT_EQ(view_recap(editor.working_copy, 0), 0);
    EXPECT_EQ(window_row(1), padded(" 0)   Series   7     Mission   C    Convoy to Tamsin"));
    EXPECT_EQ(window_row(2), padded(""));
    EXPECT_EQ(window_row(3), padded("Series    Mission 1    Mission 2    Mission 3    Mission 4"));
    EXPECT_EQ(window_row(4), padded("   1       0001         ABCD         FFFF         0000"));
    EXPECT_EQ(window_row(5), padded("   2       0400         0500         0600         0700"));
    EXPECT_EQ(window_row(15), padded("  12       2C00         2D00         2E00         2F00"));
    EXPECT_EQ(window_row(16), padded(""));

    // Campaign 2: five series; the F2 key inside the view only redraws it.
    open_on(set, "<F2><Esc>");
    // Series s stands on row s + 3, so the fifth is on row 8. Its first word has index 16, hex 10,
    // and the slot is 1: 1001.
    EXPECT_EQ(view_recap(editor.working_copy, 1), 1);
    EXPECT_EQ(window_row(8), padded("   5       1001         1101         1201         1301"));
    EXPECT_EQ(window_row(9), padded(""));

    // A campaign outside the table has no series: the column heads alone.
    // Its mission 200 has no letter and shows as '?'.
    set_word(set[3], field::campaign, 9);
    set_word(set[3], field::mission, 200);
    open_on(set, "<Esc>");
    view_recap(editor.working_copy, 3);
    EXPECT_EQ(window_row(1), padded(" 3)   Series   3     Mission   ?    SOP trials"));
    EXPECT_EQ(window_row(3), padded("Series    Mission 1    Mission 2    Mission 3    Mission 4"));
    // Three blanks before the 1 mark a series row; the column head "Mission 1" has only one, so it
    // can't match.
    EXPECT_EQ(window_text().find("   1   "), std::string::npos);
    EXPECT_EQ(window_row(4), padded(""));
    // Looking must not edit: after the view the working copy still equals the set that was loaded.
    EXPECT_TRUE(editor.working_copy == set);
}

TEST(Views, PrimaryDumpScrollsInStepsOf25From0To550) {
    // Neighbouring bytes differ by 7 modulo 256, and the same byte in the next slot is one higher.
    // A dump that starts 25 bytes off or shows another game therefore can't pass by chance.
    SaveSet set = views_fixture();
    for (int k = 0; k < slot_count; ++k)
        for (int i = 0; i < field::dump_area.size; ++i)
            set[k][field::dump_area.offset + i] = static_cast<std::uint8_t>(i * 7 + k);

    // Offset 0: 20 rows of 25 bytes, slot bytes 616 on, rows 2 to 21.
    open_on(set, "-<Esc>");
    EXPECT_EQ(view_primary_dump(editor.working_copy, 0), 0);
    EXPECT_EQ(window_row(1), padded(" 0-000)   Series   7     Mission   C    Convoy to Tamsin"));
    EXPECT_EQ(window_row(2), padded("00 07 0E 15 1C 23 2A 31 38 3F 46 4D 54 5B 62 69 70 77 7E 85 "
                                    "8C 93 9A A1 A8 "));
    for (int r = 0; r < 20; ++r)
        EXPECT_EQ(window_row(2 + r), padded(hex_bytes(set[0], 616 + 25 * r, 25))) << "row " << r;
    EXPECT_EQ(window_row(22), padded(""));

    // 22 times + reaches 550; one more changes nothing. The last row shows
    // slot bytes 1641 to 1665.
    open_on(set, std::string(23, '+') + "<Esc>");
    view_primary_dump(editor.working_copy, 0);
    EXPECT_EQ(window_row(1), padded(" 0-550)   Series   7     Mission   C    Convoy to Tamsin"));
    EXPECT_EQ(window_row(2), padded(hex_bytes(set[0], 616 + 550, 25)));
    EXPECT_EQ(window_row(21), padded(hex_bytes(set[0], 1641, 25)));
    EXPECT_EQ(window_row(22), padded(""));

    // The offset stays while the game changes; - takes 25 off.
    open_on(set, "+++<PgDn>-<Esc>");
    EXPECT_EQ(view_primary_dump(editor.working_copy, 0), 1);
    EXPECT_EQ(window_row(1), padded(" 1-050)   Series   3     Mission   B    SOP trials"));
    EXPECT_EQ(window_row(2), padded(hex_bytes(set[1], 616 + 50, 25)));

    // Opening again starts at 0.
    open_on(set, "<Esc>");
    view_primary_dump(editor.working_copy, 1);
    EXPECT_EQ(window_row(1), padded(" 1-000)   Series   3     Mission   B    SOP trials"));
    EXPECT_TRUE(editor.working_copy == set);
}

TEST(Views, PrimaryDumpCutsALongNameAtTheRowEnd) {
    SaveSet set = views_fixture();
    put_text(set[2], field::game_name, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"); // 38, no NUL
    open_on(set, "<Esc>");
    view_primary_dump(editor.working_copy, 2);
    // The header up to the name is 40 characters, so 35 of the name fit before column 76, which
    // stays free. If the name ran on, it would push the dump's rows down; the checks of rows 2 and
    // 21 would catch that.
    EXPECT_EQ(window_row(1),
              padded(" 2-000)   Series   7     Mission   C    " + std::string(35, 'N')));
    EXPECT_EQ(window_row(2), padded(hex_bytes(set[2], 616, 25)));
    EXPECT_EQ(window_row(21), padded(hex_bytes(set[2], 616 + 475, 25)));

    // A stored series of five characters widens the header by three.
    set_word(set[3], field::series, -1000);
    put_text(set[3], field::game_name, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
    open_on(set, "<Esc>");
    view_primary_dump(editor.working_copy, 3);
    EXPECT_EQ(window_row(1),
              padded(" 3-000)   Series  -1000     Mission   B    " + std::string(32, 'N')));
    EXPECT_EQ(window_row(2), padded(hex_bytes(set[3], 616, 25)));

    // The other views have room for the whole name, up to its room.
    open_on(set, "<Esc>");
    view_recap(editor.working_copy, 2);
    EXPECT_EQ(window_row(1), padded(" 2)   Series   7     Mission   C    " + std::string(38, 'N')));
}

TEST(Views, SecondaryDumpShowsTheFourBlocks) {
    const SaveSet set = views_fixture();
    const SaveSlot& slot = set[1];
    open_on(set, "<Esc>");
    EXPECT_EQ(view_secondary_dump(editor.working_copy, 1), 1);
    EXPECT_EQ(window_row(1), padded("      Hex dump"));
    EXPECT_EQ(window_row(2), padded(""));
    EXPECT_EQ(window_row(3), padded(" 1)   Series   3     Mission   B    SOP trials"));
    EXPECT_EQ(window_row(4), padded(""));
    // Each block starts a row of its own and breaks after 20 bytes: 14 bytes from 148, 64 from 178
    // as 20, 20, 20 and 4, 30 from 246 as 20 and 10, and 14 from 276. The last starts a new row
    // although it follows the third without a gap.
    EXPECT_EQ(window_row(5), padded(hex_bytes(slot, 148, 14)));
    EXPECT_EQ(window_row(6), padded(hex_bytes(slot, 178, 20)));
    EXPECT_EQ(window_row(7), padded(hex_bytes(slot, 198, 20)));
    EXPECT_EQ(window_row(8), padded(hex_bytes(slot, 218, 20)));
    EXPECT_EQ(window_row(9), padded(hex_bytes(slot, 238, 4)));
    EXPECT_EQ(window_row(10), padded(hex_bytes(slot, 246, 20)));
    EXPECT_EQ(window_row(11), padded(hex_bytes(slot, 266, 10)));
    EXPECT_EQ(window_row(12), padded(hex_bytes(slot, 276, 14)));
    for (int r = 13; r <= window_rows; ++r)
        EXPECT_EQ(window_row(r), padded("")) << "row " << r;
}

TEST(Views, FixedValuesListTheZeroRowNonzeroWordsTwoAndFive) {
    SaveSet set = views_fixture();
    SaveSlot& slot = set[0];
    // The values 0 to 16 equal their index, so a byte left out or out of order shows. The label
    // takes 17 characters and each number 3, its blank included: 17 + 17 * 3 = 68.
    for (int i = 0; i < field::fixed_zero.size; ++i)
        slot[field::fixed_zero.offset + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < field::fixed_word_count; ++i)
        set_word(slot, field::fixed_words + 2 * i, 0);
    set_word(slot, field::fixed_two, 2);
    set_word(slot, field::fixed_five, -5);

    // No nonzero words: "Two" right below the 68-character "Zero" row.
    open_on(set, "<Esc>");
    EXPECT_EQ(view_fixed_values(editor.working_copy, 0), 0);
    EXPECT_EQ(window_text(), " 0)   Series   7     Mission   C    Convoy to Tamsin\n"
                             "\n"
                             "Zero              0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16\n"
                             "Two               2\n"
                             "Five             -5\n");

    // Nonzero words in index order, signed.
    set_word(slot, field::fixed_words + 2 * 3, 17);
    set_word(slot, field::fixed_words + 2 * 79, -1);
    // Eight bytes from 100 up: the "Zero" row is exactly 76 characters, so
    // the cursor wraps and the newline leaves an empty row.
    for (int i = 0; i < 7; ++i)
        slot[field::fixed_zero.offset + i] = static_cast<std::uint8_t>(200 + i);
    slot[field::fixed_zero.offset + 7] = 255;
    slot[field::fixed_zero.offset + 8] = 99;
    open_on(set, "<Esc>");
    view_fixed_values(editor.working_copy, 0);
    EXPECT_EQ(window_row(3),
              "Zero             200 201 202 203 204 205 206 255 99  9 10 11 12 13 14 "
              "15 16 ");
    // The text is taken from the end of the "Zero" row on; the empty line after it is the row left
    // by the wrap.
    EXPECT_EQ(window_text().substr(window_text().find("16\n")), "16\n"
                                                                "\n"
                                                                "#17 at 3\n"
                                                                "#-1 at 79\n"
                                                                "Two               2\n"
                                                                "Five             -5\n");
}

TEST(Views, FixedValuesScrollTheWindowWhenTheListRunsPastTheLastRow) {
    SaveSet set = views_fixture();
    SaveSlot& slot = set[0];
    for (int i = 0; i < field::fixed_zero.size; ++i)
        slot[field::fixed_zero.offset + i] = 0;
    // Only the first 20 words are nonzero and so listed, with 100 + index as value to tell which
    // rows remain.
    for (int i = 0; i < field::fixed_word_count; ++i)
        set_word(slot, field::fixed_words + 2 * i, static_cast<std::int16_t>(i < 20 ? 100 + i : 0));
    set_word(slot, field::fixed_two, 2);
    set_word(slot, field::fixed_five, 5);
    open_on(set, "<Esc>");
    view_fixed_values(editor.working_copy, 0);
    // Header, empty row, Zero, 20 words, Two, Five and the cursor's row: 26
    // rows, so the first four have scrolled off.
    EXPECT_EQ(window_text().find("Series"), std::string::npos);
    // 26 rows in a window of 22 lose the header, the empty row, "Zero" and word 0. Word 1 is then
    // on top and word 19 on row 19.
    EXPECT_EQ(window_row(1), padded("#101 at 1"));
    EXPECT_EQ(window_row(19), padded("#119 at 19"));
    EXPECT_EQ(window_row(20), padded("Two               2"));
    EXPECT_EQ(window_row(21), padded("Five              5"));
    EXPECT_EQ(window_row(22), padded(""));
}

// view_key() reads one key, changes the game through its argument where the key asks for it, and
// returns the key for the view to act on. At the first and last game a step further leaves the
// number alone.
TEST(Views, GameKeysInsideAView) {
    struct Case {
        int game;
        const char* script;
        int key;
        int after;
    };
    // An extended key comes back as its second code alone: <PgDn> is 81, which is also 'Q', and
    // <PgUp> is 73, which is also 'I'. So the capital letters turn pages too, while 'q' does not.
    // '9' names no game and changes nothing.
    constexpr Case cases[] = {
        {3, "Q", 'Q', 4},     {3, "<PgDn>", 81, 4}, {3, "I", 'I', 2}, {3, "<PgUp>", 73, 2},
        {0, "<PgUp>", 73, 0}, {8, "<PgDn>", 81, 8}, {8, "Q", 'Q', 8}, {0, "I", 'I', 0},
        {3, "0", '0', 0},     {3, "8", '8', 8},     {3, "9", '9', 3}, {3, "q", 'q', 3},
        {3, "<F1>", 59, 3},   {3, "<Esc>", 27, 3},  {3, "+", '+', 3},
    };
    const SaveSet set = views_fixture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        open_on(set, c.script);
        int game = c.game;
        EXPECT_EQ(view_key(game), c.key);
        EXPECT_EQ(game, c.after);
        // One call must take the whole key; a code left over would be read as a key of its own by
        // the next call.
        EXPECT_EQ(script_keys_used(), static_cast<int>(keys(c.script).size()));
    }
}

// The same checks for all four views, which share the header but differ in the rows above it and
// in the offset that the primary dump adds.
TEST(Views, EveryDataViewFramesEmptySlotsAndSlotEight) {
    struct Case {
        const char* name;
        DataView view;
        std::string_view title; // rows above the header
        std::string_view header;
    };
    const Case cases[] = {
        {"recap", view_recap, "", " 8)   Series   1     Mission   A    "},
        {"primary", view_primary_dump, "", " 8-000)   Series   1     Mission   A    "},
        {"secondary", view_secondary_dump, "      Hex dump\n\n",
         " 8)   Series   1     Mission   A    "},
        {"fixed", view_fixed_values, "", " 8)   Series   1     Mission   A    "},
    };
    SaveSet set = views_fixture();
    put_text(set[8], field::game_name, "never shown");
    set_word(set[8], field::series, 1);
    set_word(set[8], field::mission, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_on(set, "<Esc>");
        EXPECT_EQ(c.view(editor.working_copy, 8), 8);
        const std::string text = window_text();
        // Only the start of the text is compared, as the body under the header is each view's own.
        // The 33 characters after the header are the fixed text with its line feed, which stands
        // in place of the stored name.
        EXPECT_EQ(text.substr(0, c.title.size() + c.header.size()),
                  std::string(c.title) + std::string(c.header));
        EXPECT_EQ(text.substr(c.title.size() + c.header.size(), 33),
                  "At end of last completed mission\n");
        EXPECT_EQ(text.find("never shown"), std::string::npos);
    }

    // An empty slot: the header with whatever its fields hold, "Empty Game"
    // and nothing else; the game keys still work.
    make_empty(set[8], 8);
    set_word(set[8], field::series, 2);
    set_word(set[8], field::mission, 1);
    // Slot 7 keeps its name and data; clearing in_use alone must be enough to make it empty.
    set_word(set[7], field::in_use, 0);
    set_word(set[7], field::series, -3);
    set_word(set[7], field::mission, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header(c.header);
        // The first "1" and the first "A" are the series and the mission in each of the four
        // headers, as neither " 8)" nor " 8-000)" holds one.
        header.replace(header.find("1"), 1, "2");
        header.replace(header.find("A"), 1, "B");
        open_on(set, "<Esc>");
        EXPECT_EQ(c.view(editor.working_copy, 8), 8);
        EXPECT_EQ(window_text(), std::string(c.title) + header + "Empty Game\n");
        open_on(set, "<PgUp><Esc>");
        EXPECT_EQ(c.view(editor.working_copy, 8), 7);
        // The part from "Series" on is the same in every view, so it is searched for. The -3 just
        // fills the two characters of its field, and mission 3 is D.
        EXPECT_NE(window_text().find("Series  -3     Mission   D    Empty Game"),
                  std::string::npos);
    }
}
