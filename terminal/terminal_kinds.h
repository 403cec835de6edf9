// What a kind of terminal is known to do beyond cursor moves, colours and
// characters, told by the name in TERM: erasing runs of characters, doing so
// in the background colour, scrolling a region of rows. Whether it repeats a
// character is not told by the name: the terminal end asks the terminal.
#pragma once

#include <string_view>

#include "terminal/present.h"

struct TerminalKind {
    bool erase = false;           // ECH
    bool erase_in_colour = false; // ECH fills with the background in force
    bool scroll_region = false;   // DECSTBM, then IND and RI at the region's edges
    bool scroll_by_count = false; // SU and SD inside the region
    bool may_repeat = true;       // worth asking whether it has REP
};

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

// The presenter's style told what a terminal of this kind has. Colours,
// characters, line feeds and repeats are the terminal end's to set.
void apply_kind(TerminalStyle& style, const TerminalKind& kind);
