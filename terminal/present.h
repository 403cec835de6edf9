// What to send a terminal so that it shows the console image: only the
// cells that differ from what it shows, each row drawn the cheapest way the
// terminal allows (characters, repeats of one character, erased runs of
// blanks, cursor moves and colour changes), whole rows moved by scrolling
// where that is shorter, then the cursor put where the console's cursor is.
// It only writes bytes into a buffer and keeps its record of what the
// terminal shows; the terminal end (terminal.cpp) does the writing and
// decides what the terminal can do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.h"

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

struct TerminalStyle {
    ColourStyle colours = ColourStyle::ansi16;
    GlyphStyle glyphs = GlyphStyle::utf8;
    // LF moves straight down (no output processing turns it into CR LF).
    bool bare_line_feed = false;
    // What the terminal is known to do beyond moves, colours and characters;
    // nothing here is sent unless it is set.
    bool repeat = false;          // REP, CSI n b: the character just written, n times more
    bool repeat_utf8 = false;     // REP after a character of more than one UTF-8 byte too
    bool erase = false;           // ECH, CSI n X: n blanks from the cursor, which stays
    bool erase_in_colour = false; // ECH's blanks take the background in force
    bool scroll_region = false;   // DECSTBM, CSI t;b r, with scrolling inside the region
    bool scroll_by_count = false; // SU and SD, CSI n S and CSI n T (else IND and RI)
};

// What the terminal shows, as far as the bytes sent to it tell.
struct ShownScreen {
    std::array<std::uint8_t, screen_bytes> cells{};
    int columns = screen_columns; // the terminal's size; cells beyond it are not sent
    int rows = screen_rows;
    // The cursor: row 0 when not known at all, column 0 when only its row is
    // known (after a character in the last column, where terminals differ).
    int cursor_column = 0;
    int cursor_row = 0;
    int attr = -1; // the colours in force, -1 when not known
};

// Room for a whole screen in the most costly form, and the sequences around it.
inline constexpr std::size_t frame_room = screen_columns * screen_rows * 64 + 512;

struct FrameBuffer {
    std::span<char> room;
    std::size_t length = 0;
    bool overflow = false; // something did not fit and was left out
    void put(std::string_view text);
    std::string_view text() const { return {room.data(), length}; }
};

// Clears the terminal of that size and notes it as blank in its own colours.
void present_clear(ShownScreen& shown, int columns, int rows, FrameBuffer& out);
// The cells of the image that differ from what is shown, then the cursor to
// (column, row) of the screen. Sends nothing when nothing differs.
void present_frame(ShownScreen& shown, std::span<const std::uint8_t, screen_bytes> image,
                   int cursor_column, int cursor_row, const TerminalStyle& style, FrameBuffer& out);
// The bytes that show a character byte in that style.
std::string_view present_glyph(std::uint8_t ch, GlyphStyle glyphs);
// Whether a cell of the image looks different from the shown cell.
bool cell_differs(std::uint8_t shown_char, std::uint8_t shown_attr, std::uint8_t ch,
                  std::uint8_t attr);
