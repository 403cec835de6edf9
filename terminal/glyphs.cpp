// The glyph styles: code page 437 as UTF-8, the Linux console's own font, or
// ASCII stand-ins, and the length tables the row planner measures with.
#include "terminal/glyphs.h"

#include <array>

#include "console/cell.h"
#include "console/charset.h"

namespace {

constexpr std::array<char, 256> make_bytes() {
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<char>(b);
    return table;
}
constexpr std::array<char, 256> every_byte = make_bytes();

std::string_view one_char(char c) {
    return {&every_byte[static_cast<std::uint8_t>(c)], 1};
}

// Filled the first time a style is asked for, as the first frame is planned.
struct LengthTable {
    bool filled = false;
    std::array<std::uint8_t, 256> of{};
};
std::array<LengthTable, 3> length_tables;

} // namespace

std::string_view present_glyph(std::uint8_t ch, GlyphStyle glyphs) {
    switch (glyphs) {
    case GlyphStyle::utf8: return cp437_utf8(ch);
    case GlyphStyle::pc_font:
        // The font holds every glyph, but the console takes 0 to 31, 127 and
        // 155 (CSI) as controls whatever the font; those get stand-ins.
        if ((ch >= 32 && ch < 127) || (ch >= 128 && ch < 255 && ch != 155)) {
            return {&every_byte[ch], 1};
        }
        return one_char(cp437_ascii(ch));
    case GlyphStyle::ascii: return one_char(cp437_ascii(ch));
    }
    return " ";
}

std::string_view cell_glyph(std::uint8_t ch, GlyphStyle glyphs) {
    return Cell{.ch = ch}.blank() ? std::string_view(" ") : present_glyph(ch, glyphs);
}

GlyphLengths glyph_lengths(GlyphStyle glyphs) {
    LengthTable& t = length_tables[static_cast<std::size_t>(glyphs)];
    if (!t.filled) {
        for (int ch = 0; ch < 256; ++ch)
            t.of[ch] =
                static_cast<std::uint8_t>(cell_glyph(static_cast<std::uint8_t>(ch), glyphs).size());
        t.filled = true;
    }
    return {t.of.data()};
}
