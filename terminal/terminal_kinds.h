// What a kind of terminal is known to do beyond cursor moves, colours and
// characters, told by the name in TERM: erasing runs of characters, doing so
// in the background colour, scrolling a region of rows, and whether it is the
// Linux console. Whether it repeats a character is not told by the name: the
// terminal end asks the terminal.
#pragma once

#include <string_view>

#include "terminal/terminal_style.h"

// The question whether the terminal repeats a character, asked once on the
// cleared second row: a space and REP, in UTF-8 then a no-break space (two
// bytes) and REP, then a request for the cursor's position. Each repeat that
// works moves the cursor one column further than the column given here.
struct RepeatQuestion {
    std::string_view text;
    int column_without_repeat;
};
inline constexpr RepeatQuestion repeat_question_utf8{"\n \x1b[b\xc2\xa0\x1b[b\x1b[6n", 3};
inline constexpr RepeatQuestion repeat_question_ascii{"\n \x1b[b\x1b[6n", 2};

// The kind for this TERM (null or empty: none of it).
TerminalKind terminal_kind(const char* term);
