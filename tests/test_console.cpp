// The console image: window, cursor, writing with wrap and scroll, control
// characters, clearing, colours, video mode, teletype and the cell store.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/script.h"
#include "tests/support.h"

namespace {

// Reads columns `from` to `to` of one screen row, both ends included and counted from 1. The row
// comes first here, while console_cell_char takes the column first.
std::string cells(int row, int from, int to) {
    std::string text;
    for (int c = from; c <= to; ++c)
        text.push_back(static_cast<char>(console_cell_char(c, row)));
    return text;
}

TEST(Console, WritesWrapAndScrollInsideTheWindow) {
    start_script("");
    // ABCD fills screen row 3 - 1 = 2 and EFGH row 3. The H lands in the last cell, which moves
    // EFGH up a row and leaves the lower one blank.
    console_set_window(3, 2, 6, 3); // 4 columns, 2 rows
    console_put_text("ABCDEFGH");
    // The last character fills the window's last cell, so the window scrolls at once.
    EXPECT_EQ(cells(2, 2, 7), " EFGH ");
    EXPECT_EQ(cells(3, 3, 6), "    ");
    // The cursor counts from the window's corner: column 1, row 2 is screen column 3, row 3.
    EXPECT_EQ(console_cursor_column(), 1);
    EXPECT_EQ(console_cursor_row(), 2);
    EXPECT_EQ(console_cell_char(3, 1), ' ') << "nothing outside the window moves";
}

TEST(Console, ControlCharactersMoveTheCursorAndShowNothing) {
    start_script("");
    console_set_window(1, 1, 10, 3);
    // BS steps back from column 3 to 2, so the C replaces the B.
    console_put_text("AB\bC");
    EXPECT_EQ(cells(1, 1, 3), "AC ");
    // Two of the four steps reach column 1 and the others do nothing. The X then replaces the A,
    // while the C stays because BS erases nothing.
    console_put_text("\b\b\b\bX"); // BS stops at column 1
    EXPECT_EQ(cells(1, 1, 2), "XC");
    console_put_text("\nY"); // LF keeps the column
    EXPECT_EQ(console_cell_char(2, 2), 'Y');
    // CR goes back to column 1 of the same row, so the Z lands to the left of the Y.
    console_put_text("\rZ\a");
    EXPECT_EQ(console_cell_char(1, 2), 'Z');
    EXPECT_EQ(console_cell_char(2, 2), 'Y');
    EXPECT_EQ(console_cell_char(3, 2), ' ') << "BEL takes no cell";
    EXPECT_EQ(script_bell_count(), 1);
    // The first LF goes from row 2 to row 3, the last; the second scrolls, which brings the Z up
    // to row 1.
    console_put_text("\n\n"); // LF on the last row scrolls
    EXPECT_EQ(console_cell_char(1, 1), 'Z');
    EXPECT_EQ(console_cursor_row(), 3);
}

TEST(Console, ClearAndScrollUseTheCurrentColours) {
    start_script("");
    console_set_window(2, 2, 5, 3);
    console_set_background(1);
    console_set_text_colour(14);
    console_clear_window();
    // An attribute is background * 16 + text colour: 1 * 16 + 14 is 0x1E. Cells outside the window
    // keep the starting 0x07.
    EXPECT_EQ(console_cell_attr(2, 2), 0x1E);
    EXPECT_EQ(console_cell_attr(5, 3), 0x1E);
    EXPECT_EQ(console_cell_attr(1, 2), 0x07);
    EXPECT_EQ(console_cell_attr(6, 3), 0x07);
    console_set_background(5);
    // The window has two rows, so the first LF reaches the lower one and the second scrolls.
    console_put_text("\n\n");
    EXPECT_EQ(console_cell_attr(2, 3), 0x5E) << "the new row is blank in the current colours";
}

TEST(Console, InvalidWindowsAndPositionsAreIgnored) {
    start_script("");
    console_set_window(3, 3, 78, 24);
    console_move_cursor(5, 6);
    // Each window breaks one rule: left below 1, left beyond right, right beyond 80, bottom beyond
    // 25.
    for (const auto& [l, t, r, b] : std::vector<std::array<int, 4>>{
             {0, 1, 10, 10}, {5, 5, 4, 10}, {1, 1, 81, 25}, {1, 1, 80, 26}}) {
        console_set_window(l, t, r, b);
    }
    EXPECT_EQ(console_window().left, 3);
    EXPECT_EQ(console_window().bottom, 24);
    // The window is 76 columns by 22 rows, so these are one column too far, one row too far and
    // one column too few. A refused move leaves the cursor at 5, 6.
    console_move_cursor(77, 1);
    console_move_cursor(1, 23);
    console_move_cursor(0, 1);
    EXPECT_EQ(console_cursor_column(), 5);
    EXPECT_EQ(console_cursor_row(), 6);
    // The last cell itself is still allowed.
    console_move_cursor(76, 22);
    EXPECT_EQ(console_cursor_column(), 76);
}

TEST(Console, CellStoreKeepsTheAttributeAndNeverScrolls) {
    start_script("");
    console_set_background(1);
    console_set_text_colour(15);
    console_clear_window();
    // A cell takes two bytes, the character first: column 80 of row 25 is at (24 * 80 + 79) * 2 =
    // 3998.
    console_store_char(3998, 0xD9);
    EXPECT_EQ(console_cell_char(80, 25), 0xD9);
    EXPECT_EQ(console_cell_attr(80, 25), 0x1F);
    console_store_char(3999, 'X'); // an attribute byte: not a character
    // 4000 is the first offset past the screen, 80 * 25 * 2.
    console_store_char(4000, 'X');
    console_store_char(-2, 'X');
    EXPECT_EQ(console_cell_attr(80, 25), 0x1F);
    // Filling the last cell this way moves no cursor, so nothing scrolls.
    EXPECT_EQ(console_cursor_row(), 1);
}

TEST(Console, TeletypeShowsInTheCellsColoursAndBackspaceDoesNotErase) {
    start_script("");
    console_set_background(1);
    console_set_text_colour(15);
    console_clear_window();
    // Changed after the clearing, so a teletype that used the current colour would leave 0x1E
    // instead of the 0x1F checked below.
    console_set_text_colour(14);
    console_teletype('A');
    console_teletype('B');
    console_teletype(8);
    EXPECT_EQ(cells(1, 1, 2), "AB");
    EXPECT_EQ(console_cell_attr(1, 1), 0x1F);
    EXPECT_EQ(console_cursor_column(), 2);
}

TEST(Console, VideoModeIsColourTextOnlyWhereTheEndCanShowIt) {
    // With true the colour mode is taken and reads back as 3; with false the same request reads
    // back as 0.
    start_script("", true);
    console_put_text("X");
    console_set_video_mode(video_mode_colour_text);
    EXPECT_EQ(console_video_mode(), 3);
    EXPECT_EQ(console_cell_char(1, 1), ' ') << "setting a mode clears the screen";
    console_set_video_mode(video_mode_mono_text);
    EXPECT_EQ(console_video_mode(), 0);
    start_script("", false);
    console_set_video_mode(video_mode_colour_text);
    EXPECT_EQ(console_video_mode(), 0);
}

TEST(Console, ScriptGivesExtendedKeysAsTwoReadsWithTheSecondWaiting) {
    start_script("a<F1>");
    // False although the script still holds keys: only the second half of an extended key counts
    // as waiting.
    EXPECT_FALSE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 'a');
    EXPECT_FALSE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 59);
    EXPECT_FALSE(console_key_waiting());
}

TEST(ConsoleDeathTest, ScriptOutOfKeysFailsAtOnceWithTheScreen) {
    // The block runs in a child process, so its exit does not end the test program. The first read
    // takes the x and the second finds nothing left.
    EXPECT_EXIT(
        {
            start_script("x");
            console_put_text("last screen");
            console_read_key();
            console_read_key();
        },
        testing::ExitedWithCode(script_out_of_keys_status),
        "out of keys after 1 keys(.|\n)*last screen");
}

// Each screen row's tap key, '.' for none: what a tap on the row would type.
std::string tap_keys() {
    std::string rows;
    // Goes one row past the screen at both ends, to show that rows 0 and 26 answer with no key. A
    // character's index in the result is its screen row.
    for (int r = 0; r <= screen_rows + 1; ++r) {
        const std::uint8_t key = console_tap_key(r);
        rows.push_back(key != 0 ? static_cast<char>(key) : '.');
    }
    return rows;
}

TEST(Console, TapKeysStandOnRowsOfTheWindowUntilItIsCleared) {
    start_script("");
    console_set_window(3, 3, 78, 24);
    console_set_tap_key(5, '2');  // screen row 7
    console_set_tap_key(22, '8'); // the window's last row, screen row 24
    console_set_tap_key(0, '9');  // above the window: ignored
    console_set_tap_key(23, '9'); // below it: ignored
    // Screen rows 0 to 26: only rows 1 to 25 exist.
    EXPECT_EQ(tap_keys(), ".......2................8..");
    // Key 0 takes the row's key away and leaves the other row alone.
    console_set_tap_key(5, 0);
    EXPECT_EQ(tap_keys(), "........................8..");
    console_clear_window();
    EXPECT_EQ(tap_keys(), std::string(27, '.'));
}

} // namespace
