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

} // namespace

void make_glyph_table(GlyphStyle glyphs) {
    GlyphTable& table = glyph_tables.tables[static_cast<std::size_t>(glyphs)];
    for (int ch = 0; ch < 256; ++ch) {
        const auto byte = static_cast<std::uint8_t>(ch);
        const std::string_view g =
            Cell{.ch = byte}.blank() ? std::string_view(" ") : present_glyph(byte, glyphs);
        table.length[byte] = static_cast<std::uint8_t>(g.size());
        for (std::size_t i = 0; i < g.size() && i < 3; ++i)
            table.bytes[byte][i] = g[i];
    }
    glyph_tables.made[static_cast<std::size_t>(glyphs)] = true;
}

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
