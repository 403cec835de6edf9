// What the terminal end knows of the terminal it shows the image on, in one
// record: the colours and characters it takes, whether a line feed only
// moves down, whether it repeats a character (its own answer), and what its
// kind is known to do by the name in TERM (terminal_kinds.h). The presenter
// sends nothing this record does not allow.
#pragma once

#include <cstdint>

enum class ColourStyle : std::uint8_t {
    ansi16,     // text 8 to 15 as SGR 90 to 97
    bold,       // text 8 to 15 as bold with 30 to 37 (the Linux console)
    truecolour, // the VGA palette in 24-bit colour
};

enum class GlyphStyle : std::uint8_t {
    utf8,    // code page 437 through its Unicode table
    pc_font, // the bytes themselves, for a font that is code page 437
    ascii,   // ASCII stand-ins
};

// What a kind of terminal is known to do beyond cursor moves, colours and
// characters, told by the name in TERM; nothing here is sent unless it is set.
struct TerminalKind {
    bool erase = false;           // ECH, CSI n X: n blanks from the cursor, which stays
    bool erase_in_colour = false; // ECH's blanks take the background in force
    bool scroll_region = false;   // DECSTBM, CSI t;b r, with IND and RI at the region's edges
    bool scroll_by_count = false; // SU and SD, CSI n S and CSI n T, inside the region
    bool may_repeat = true;       // worth asking whether it has REP
    // The Linux console: bright text as bold, its own font of the PC's
    // characters where the locale is not UTF-8, none of xterm's modes.
    bool linux_console = false;
    // Keeps a stack of window titles (XTWINOPS 22 and 23), so a title set
    // while the frame's bottom line is out of sight can give the player's
    // own back: only such a terminal gets one.
    bool title_stack = false;
};

struct TerminalStyle {
    ColourStyle colours = ColourStyle::ansi16;
    GlyphStyle glyphs = GlyphStyle::utf8;
    // LF moves straight down (no output processing turns it into CR LF).
    bool bare_line_feed = false;
    // The terminal's answer to whether it repeats a character.
    bool repeat = false;      // REP, CSI n b: the character just written, n times more
    bool repeat_utf8 = false; // REP after a character of more than one UTF-8 byte too
    TerminalKind kind{};
};
