// Turning the console image into terminal output: the cell comparison, the
// cheapest of the usual cursor moves, colour changes as SGR in three styles,
// and the characters in three styles. Attribute 0x07 stands for the
// terminal's own colours (SGR 0); every other attribute is a PC colour pair.
#include "console/present.h"

#include <algorithm>
#include <cstring>

#include "console/charset.h"

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI's.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    int r, g, b;
};

constexpr Rgb vga_palette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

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

// A short piece of output put together before it is chosen.
struct Piece {
    char text[48];
    int length = 0;
    void put(std::string_view s) {
        for (char c : s)
            if (length < static_cast<int>(sizeof text)) text[length++] = c;
    }
    void put_number(int n) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0 && count < 12);
        while (count > 0)
            put(one_char(digits[--count]));
    }
    std::string_view view() const { return {text, static_cast<std::size_t>(length)}; }
};

void control(Piece& p, int n, char final) {
    p.put("\x1b[");
    if (n != 1) p.put_number(n);
    p.put(one_char(final));
}

bool is_blank(std::uint8_t ch) {
    return ch == ' ' || ch == 0 || ch == 255;
}

// Horizontal candidates on one row, from column `from` to `to`.
void best_across(const ShownScreen& shown, int row, int from, int to, const TerminalStyle& style,
                 Piece& best) {
    Piece p;
    if (to == from) {
        best = p;
        return;
    }
    if (to > from) {
        control(p, to - from, 'C');
    } else {
        control(p, from - to, 'D');
    }
    best = p;
    auto consider = [&best](const Piece& q) {
        if (q.length < best.length) best = q;
    };
    Piece cha;
    control(cha, to, 'G');
    consider(cha);
    Piece cr;
    cr.put("\r");
    if (to > 1) control(cr, to - 1, 'C');
    consider(cr);
    if (to < from && from - to <= 3) {
        Piece bs;
        for (int i = 0; i < from - to; ++i)
            bs.put("\b");
        consider(bs);
    }
    // Writing the unchanged cells again costs nothing but their bytes, when
    // they are in the colours in force.
    if (to > from && to - from <= 8 && shown.attr >= 0) {
        Piece again;
        bool usable = true;
        for (int c = from; c < to && usable; ++c) {
            const int at = cell_offset(c, row);
            usable = shown.cells[at + 1] == shown.attr;
            if (usable) again.put(present_glyph(shown.cells[at], style.glyphs));
        }
        if (usable) consider(again);
    }
}

// The cheapest way from the known cursor to (column, row).
Piece best_move(const ShownScreen& shown, int column, int row, const TerminalStyle& style) {
    Piece best;
    if (row == 1 && column == 1) {
        best.put("\x1b[H");
    } else {
        best.put("\x1b[");
        best.put_number(row);
        if (column != 1) {
            best.put(";");
            best.put_number(column);
        }
        best.put("H");
    }
    if (shown.cursor_row == 0) return best;
    if (shown.cursor_row == row && shown.cursor_column == column) return {};

    auto consider = [&best](const Piece& q) {
        if (q.length < best.length) best = q;
    };
    std::array<Piece, 3> downs{};
    int down_count = 0;
    const int rows_down = row - shown.cursor_row;
    if (rows_down == 0) {
        down_count = 1;
    } else {
        Piece relative;
        control(relative, rows_down > 0 ? rows_down : -rows_down, rows_down > 0 ? 'B' : 'A');
        downs[down_count++] = relative;
        Piece absolute;
        control(absolute, row, 'd');
        downs[down_count++] = absolute;
        if (style.bare_line_feed && rows_down > 0 && rows_down <= 4) {
            Piece feeds;
            for (int i = 0; i < rows_down; ++i)
                feeds.put("\n");
            downs[down_count++] = feeds;
        }
    }
    Piece across;
    best_across(shown, row, shown.cursor_column, column, style, across);
    for (int i = 0; i < down_count; ++i) {
        Piece q = downs[i];
        q.put(across.view());
        consider(q);
    }
    return best;
}

// A 24-bit colour after its SGR introducer: "38;2;" for text, "48;2;" for background.
void put_rgb(Piece& p, const char* introducer, const Rgb& c) {
    p.put(introducer);
    p.put_number(c.r);
    p.put(";");
    p.put_number(c.g);
    p.put(";");
    p.put_number(c.b);
}

// SGR parameters that set one colour pair, without a reset.
void colour_params(int attr, const TerminalStyle& style, bool fg, bool bg, bool& first, Piece& p) {
    const int text = attr & 0x0F;
    const int back = (attr >> 4) & 0x07;
    auto separator = [&first, &p] {
        if (!first) p.put(";");
        first = false;
    };
    if (fg) {
        separator();
        if (style.colours == ColourStyle::truecolour) {
            put_rgb(p, "38;2;", vga_palette[text]);
        } else if (style.colours == ColourStyle::bold || text < 8) {
            p.put_number(30 + ansi_of_pc[text & 7]);
        } else {
            p.put_number(90 + ansi_of_pc[text & 7]);
        }
    }
    if (bg) {
        separator();
        if (style.colours == ColourStyle::truecolour) {
            put_rgb(p, "48;2;", vga_palette[back]);
        } else {
            p.put_number(40 + ansi_of_pc[back]);
        }
    }
}

bool is_bold(int attr, const TerminalStyle& style) {
    return style.colours == ColourStyle::bold && attr != default_attr && (attr & 0x08) != 0;
}

// The shortest SGR from the colours in force (-1: not known) to attr.
Piece best_colours(int from, int to, const TerminalStyle& style) {
    Piece reset;
    if (to == default_attr) {
        reset.put("\x1b[m");
        return reset;
    }
    bool first = true;
    reset.put("\x1b[");
    if (from != default_attr) {
        reset.put("0");
        first = false;
    }
    if (is_bold(to, style)) {
        if (!first) reset.put(";");
        reset.put("1");
        first = false;
    }
    colour_params(to, style, true, true, first, reset);
    reset.put("m");
    if (from < 0 || from == default_attr) return reset;

    // From one colour pair to another: only the parts that change.
    Piece change;
    change.put("\x1b[");
    first = true;
    const bool bold_from = is_bold(from, style);
    const bool bold_to = is_bold(to, style);
    if (bold_from != bold_to) {
        change.put(bold_to ? "1" : "22");
        first = false;
    }
    const bool fg_differs =
        style.colours == ColourStyle::ansi16 || style.colours == ColourStyle::truecolour
            ? (from & 0x0F) != (to & 0x0F)
            : (from & 0x07) != (to & 0x07);
    const bool bg_differs = (from & 0x70) != (to & 0x70);
    colour_params(to, style, fg_differs, bg_differs, first, change);
    if (first) return {}; // the same colours on screen (only the blink bit differs)
    change.put("m");
    return change.length < reset.length ? change : reset;
}

} // namespace

void FrameBuffer::put(std::string_view text) {
    if (text.size() > room.size() - length) {
        overflow = true;
        return;
    }
    std::memcpy(room.data() + length, text.data(), text.size());
    length += text.size();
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

bool cell_differs(std::uint8_t shown_char, std::uint8_t shown_attr, std::uint8_t ch,
                  std::uint8_t attr) {
    if (shown_char == ch && shown_attr == attr) return false;
    // A blank shows only its background; attribute 0x07 has the terminal's own.
    if (is_blank(shown_char) && is_blank(ch)) {
        const bool shown_default = shown_attr == default_attr;
        const bool new_default = attr == default_attr;
        return shown_default != new_default ||
               (!new_default && (shown_attr & 0x70) != (attr & 0x70));
    }
    return true;
}

void present_clear(ShownScreen& shown, int columns, int rows, FrameBuffer& out) {
    out.put("\x1b[m\x1b[H\x1b[2J");
    for (int i = 0; i < screen_bytes; i += 2) {
        shown.cells[i] = ' ';
        shown.cells[i + 1] = default_attr;
    }
    shown.columns = columns;
    shown.rows = rows;
    shown.cursor_column = 1;
    shown.cursor_row = 1;
    shown.attr = default_attr;
}

void present_frame(ShownScreen& shown, std::span<const std::uint8_t, screen_bytes> image,
                   int cursor_column, int cursor_row, const TerminalStyle& style,
                   FrameBuffer& out) {
    const int last_column = std::min(screen_columns, shown.columns);
    const int last_row = std::min(screen_rows, shown.rows);
    bool hidden = false;
    for (int row = 1; row <= last_row; ++row) {
        for (int column = 1; column <= last_column; ++column) {
            const int at = cell_offset(column, row);
            const std::uint8_t ch = image[at];
            const std::uint8_t attr = image[at + 1];
            if (!cell_differs(shown.cells[at], shown.cells[at + 1], ch, attr)) continue;
            if (!hidden) {
                out.put("\x1b[?25l"); // no cursor flickering over the screen as it is drawn
                hidden = true;
            }
            out.put(best_move(shown, column, row, style).view());
            if (shown.attr != attr) out.put(best_colours(shown.attr, attr, style).view());
            out.put(present_glyph(ch, style.glyphs));
            shown.cells[at] = ch;
            shown.cells[at + 1] = attr;
            shown.attr = attr;
            shown.cursor_row = row;
            // With autowrap off the cursor stays in the terminal's last column,
            // but not every terminal agrees, so it is not counted on there.
            shown.cursor_column = column < shown.columns ? column + 1 : 0;
            if (shown.cursor_column == 0) shown.cursor_row = 0;
        }
    }
    const int column = std::clamp(cursor_column, 1, std::max(1, shown.columns));
    const int row = std::clamp(cursor_row, 1, std::max(1, shown.rows));
    out.put(best_move(shown, column, row, style).view());
    shown.cursor_column = column;
    shown.cursor_row = row;
    if (hidden) out.put("\x1b[?25h");
}
