// What to send a terminal so that it shows the console image: only the
// cells that differ from what it shows, with the cheapest cursor moves and
// colour changes, then the cursor put where the console's cursor is. It only
// writes bytes into a buffer and keeps its record of what the terminal shows;
// the terminal end (terminal.cpp) does the writing.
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
};

// What the terminal shows, as far as the bytes sent to it tell.
struct ShownScreen {
    std::array<std::uint8_t, screen_bytes> cells{};
    int columns = screen_columns; // the terminal's size; cells beyond it are not sent
    int rows = screen_rows;
    int cursor_column = 0; // 0 when not known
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
