// What a character byte of the image is sent as in each glyph style, and how
// many bytes that takes, looked up once per style rather than once a cell.
#pragma once

#include <cstdint>
#include <string_view>

#include "terminal/terminal_style.h"

// The bytes that show a character byte in that style.
std::string_view present_glyph(std::uint8_t ch, GlyphStyle glyphs);

// The bytes a cell is written with: a blank always as a space, the shortest
// of the blanks, since every blank looks alike.
std::string_view cell_glyph(std::uint8_t ch, GlyphStyle glyphs);

// The length of cell_glyph for each byte in one style.
struct GlyphLengths {
    const std::uint8_t* table;
    int of(std::uint8_t ch) const { return table[ch]; }
};
GlyphLengths glyph_lengths(GlyphStyle glyphs);
