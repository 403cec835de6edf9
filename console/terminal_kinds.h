// What a kind of terminal is known to do beyond cursor moves, colours and
// characters, told by the name in TERM: erasing runs of characters, doing so
// in the background colour, scrolling a region of rows. Whether it repeats a
// character is not told by the name: the terminal end asks the terminal.
#pragma once

#include "console/present.h"

struct TerminalKind {
    bool erase = false;           // ECH
    bool erase_in_colour = false; // ECH fills with the background in force
    bool scroll_region = false;   // DECSTBM, then IND and RI at the region's edges
    bool scroll_by_count = false; // SU and SD inside the region
    bool may_repeat = true;       // worth asking whether it has REP
};

// The kind for this TERM (null or empty: none of it).
TerminalKind terminal_kind(const char* term);

// The presenter's style told what a terminal of this kind has. Colours,
// characters, line feeds and repeats are the terminal end's to set.
void apply_kind(TerminalStyle& style, const TerminalKind& kind);
