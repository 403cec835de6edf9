// The output library: the newline rule, formatting, the prompts and the messages.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/end.h"
#include "console/script.h"
#include "tests/support.h"
#include "textlib/output.h"

namespace {

std::string row_text(int row, int from, int count) {
    std::string text;
    for (int c = from; c < from + count; ++c)
        text.push_back(static_cast<char>(console_cell_char(c, row)));
    return text;
}

TEST(ConWrite, NewlineIsLineFeedThenCarriageReturn) {
    start_script("");
    console_set_window(1, 1, 20, 3);
    console_move_cursor(10, 3);
    con_write("A\nB");
    EXPECT_EQ(console_cell_char(10, 2), 'A') << "the window scrolled up one row";
    EXPECT_EQ(console_cell_char(1, 3), 'B');

    start_script("");
    con_write("one\n\ntwo\n");
    EXPECT_EQ(row_text(1, 1, 3), "one");
    EXPECT_EQ(row_text(2, 1, 3), "   ");
    EXPECT_EQ(row_text(3, 1, 3), "two");
    EXPECT_EQ(console_cursor_column(), 1);
    EXPECT_EQ(console_cursor_row(), 4);
}

TEST(ConWrite, EmptyOrNoTextWritesNothing) {
    start_script("");
    console_move_cursor(4, 2);
    const char text[] = "";
    con_write(text);
    con_write(nullptr);
    EXPECT_EQ(console_cursor_column(), 4);
    EXPECT_EQ(console_cursor_row(), 2);
}

TEST(ConPrintf, FormatsWithSixteenBitValues) {
    start_script("");
    con_printf("%02X |%04X|%d|%5d|%-4s|", 10, std::uint16_t{0xFFFF}, std::int16_t{-1},
               std::int16_t{42}, "ab");
    EXPECT_EQ(row_text(1, 1, 25), "0A |FFFF|-1|   42|ab  |  ");
}

TEST(ConPrintf, CutsTextLongerThanTheBufferAt199Characters) {
    start_script("");
    std::string long_text(300, 'x');
    con_printf("%s", long_text.c_str());
    // 199 characters fill two rows of 80 and 39 of the third.
    EXPECT_EQ(console_cursor_row(), 3);
    EXPECT_EQ(console_cursor_column(), 40);
}

TEST(ConWriteField, ShowsEveryByteAsItsGlyphAndPads) {
    start_script("");
    con_write_field(std::string_view("a\nb\r\b\ac\x1b", 8), 10);
    EXPECT_EQ(row_text(1, 1, 11), std::string("a\nb\r\b\ac\x1b   ", 11));
    EXPECT_EQ(script_bell_count(), 0);
    EXPECT_EQ(console_cursor_column(), 11);
    EXPECT_EQ(console_cursor_row(), 1);
}

TEST(AskYesNo, TakesYOrNInEitherCaseAndIgnoresTheRest) {
    struct Case {
        std::string script;
        bool answer;
        int keys_used;
    };
    // An extended key is taken whole, so its scan code never answers, even
    // where it is the code of Y or N: Shift+F6 is 0 then 'Y' (89), Alt+2 is 0
    // then 'y' (121), Alt+N is 0 then 49.
    const std::string shift_f6{'\0', 'Y'}, alt_2{'\0', 'y'}, alt_n{'\0', 49};
    // clang-format off
    for (const Case& c : {
             // keys, answer, keys read
             Case{"y", true, 1},
             Case{"N", false, 1},
             Case{"x<Enter><Esc><F1>n", false, 6},
             Case{"Y", true, 1},
             Case{shift_f6 + alt_2 + "<Up>n", false, 7},
             Case{alt_n + "<F6>Y", true, 5},
         }) {
        // clang-format on
        start_script(c.script);
        EXPECT_EQ(ask_yes_no("Sure?"), c.answer) << c.script;
        EXPECT_EQ(script_keys_used(), c.keys_used) << c.script;
        EXPECT_EQ(row_text(1, 1, 6), "Sure? ") << "nothing echoed for " << c.script;
        EXPECT_EQ(console_cursor_column(), 1);
        EXPECT_EQ(console_cursor_row(), 2);
    }
    start_script("y");
    ask_yes_no("Sure?", AnswerEnd::stay);
    EXPECT_EQ(console_cursor_column(), 6);
    EXPECT_EQ(console_cursor_row(), 1);
}

TEST(ConWaitKey, DropsKeysTypedBeforeThePromptAndTheRestOfAnExtendedKey) {
    start_script("ab<F3>c");
    script_type_ahead(2); // a and b were typed before the prompt
    EXPECT_EQ(con_wait_key("Press"), 0) << "F3 ends the wait and gives its first byte";
    EXPECT_FALSE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 'c');
    EXPECT_EQ(row_text(2, 1, 5), "Press");
    EXPECT_EQ(console_cursor_row(), 4);
}

TEST(ErrorMessages, ShowTheirPrefixAndErrorPauseRingsAndWaits) {
    start_script("k");
    error_message("bad %d", 7);
    EXPECT_EQ(row_text(1, 1, 13), "ERROR:  bad 7");
    error_pause("worse");
    EXPECT_EQ(script_bell_count(), 1);
    EXPECT_EQ(row_text(2, 1, 13), "ERROR:  worse");
    EXPECT_EQ(row_text(4, 1, 28), "Press any key to continue...");
    EXPECT_EQ(script_keys_used(), 1);
}

// The first row with every byte outside printable ASCII shown as '.'.
void print_first_row() {
    std::string row = row_text(1, 1, 50);
    for (char& ch : row)
        if (ch < ' ' || ch > '~') ch = '.';
    std::fprintf(stderr, "[%s]\n", row.c_str());
}

TEST(FatalErrorDeathTest, ShowsTheMessageAndEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            start_script("");
            std::atexit(print_first_row);
            fatal_error("Unable to open %s", "SAVEGAME.WC2");
        },
        testing::ExitedWithCode(1), "\\[FATAL ERROR:  Unable to open SAVEGAME.WC2 +\\]");
    // A name from outside shows its bytes as glyphs: the line feed and the
    // ESC take a cell each and neither moves the cursor.
    EXPECT_EXIT(
        {
            start_script("");
            std::atexit(print_first_row);
            fatal_error("Unable to open %s", "A\nB\x1b[2JC");
        },
        testing::ExitedWithCode(1), "\\[FATAL ERROR:  Unable to open A.B.\\[2JC +\\]");
}

// An end that hears which message it is, as the web end does.
void tell_fatal(const char* format, va_list args) {
    const int first = va_arg(args, int);
    const int second = va_arg(args, int);
    std::fprintf(stderr, "told: %s, %d, %d\n", format, first, second);
}
constexpr ConsoleEnd telling_end{.read_key = [] { return 0; },
                                 .key_waiting = [] { return false; },
                                 .bell = [] {},
                                 .display_usable = [] { return true; },
                                 .finish = nullptr,
                                 .fatal = tell_fatal};

TEST(FatalErrorDeathTest, TellsTheEndTheFormatAndItsArguments) {
    EXPECT_EXIT(
        {
            console_reset();
            console_attach_end(&telling_end);
            fatal_error("Only %d reads came in size %d", 8, 1672);
        },
        testing::ExitedWithCode(1), "told: Only %d reads came in size %d, 8, 1672");
}

TEST(ProbeVideoMode, GivesThreeWhereTheDisplayIsUsableAndZeroElsewhere) {
    start_script("", true);
    EXPECT_EQ(probe_video_mode(), 3);
    start_script("", false);
    EXPECT_EQ(probe_video_mode(), 0);
}

} // namespace
