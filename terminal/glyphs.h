// What a character byte of the image is sent as in each glyph style, and how
// many bytes that takes, looked up in a table made once per style rather than
// worked out for every cell sent or measured.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/terminal_style.h"

// The bytes that show a character byte in that style.
std::string_view present_glyph(std::uint8_t ch, GlyphStyle glyphs);

// The bytes a cell is written with, for each character byte: a blank always
// as a space, the shortest of the blanks, since every blank looks alike.
struct GlyphTable {
    std::array<std::uint8_t, 256> length{};
    std::array<std::array<char, 3>, 256> bytes{}; // no glyph takes more than three
    std::string_view of(std::uint8_t ch) const { return {bytes[ch].data(), length[ch]}; }
};
// Each made the first time its style is asked for, as the first frame is
// planned; asking after that is an index and a test, inline, since the
// planner asks at nearly every move it measures.
struct GlyphTables {
    std::array<bool, 3> made{};
    std::array<GlyphTable, 3> tables{};
};
inline constinit GlyphTables glyph_tables;
void make_glyph_table(GlyphStyle glyphs);
inline const GlyphTable& glyph_table(GlyphStyle glyphs) {
    const auto style = static_cast<std::size_t>(glyphs);
    if (!glyph_tables.made[style]) make_glyph_table(glyphs);
    return glyph_tables.tables[style];
}
