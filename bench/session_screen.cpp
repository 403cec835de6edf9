// The terminal model of the session benchmark: a parser of the sequences the
// terminal end sends (see the list at the top of terminal/terminal.cpp) over
// a grid of cells, and the comparison of that grid with a console image.
#include "bench/session_screen.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "terminal/present.h"

namespace {

// ANSI colour order back to the PC's.
constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Columns and rows count from 1, as in the terminal's own sequences: on 80 columns, column 80 of
// row 25 is index 24 * 80 + 79 = 1999. Nothing is checked here, so callers must keep the cursor on
// the screen.
ModelCell& cell_at(TerminalModel& m, int column, int row) {
    return m.cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}

// Only the first unknown item is kept as text; the later ones just raise the count.
void note_unknown(TerminalModel& m, std::string_view what) {
    if (m.unknown++ == 0) m.first_unknown = what;
}

void count(TerminalModel& m, ByteKind kind, std::size_t n) {
    m.bytes[static_cast<std::size_t>(kind)] += n;
}

// The glyphs drawn for bytes 0 and 255 count as blanks beside the space, so swapping one for
// another is no visible change.
bool is_blank_glyph(std::string_view glyph) {
    return glyph == " " || glyph == present_glyph(0, GlyphStyle::utf8) ||
           glyph == present_glyph(255, GlyphStyle::utf8);
}

// Whether two cells look the same: a blank shows only its background.
bool looks_same(const ModelCell& a, const ModelCell& b) {
    const std::string_view ga(a.glyph.data(), a.length), gb(b.glyph.data(), b.length);
    if (is_blank_glyph(ga) && is_blank_glyph(gb)) return a.bg == b.bg;
    return ga == gb && a.fg == b.fg && a.bg == b.bg;
}

// Writes a character in the colours in force; true when the cell now looks
// different.
bool write_glyph(TerminalModel& m, std::span<const char> glyph) {
    ModelCell& c = cell_at(m, m.column, m.row);
    // A copy, since the cell is overwritten before the two are compared.
    const ModelCell before = c;
    std::copy(glyph.begin(), glyph.end(), c.glyph.begin());
    c.length = static_cast<std::uint8_t>(glyph.size());
    // Bold turns colours 0 to 7 into 8 to 15, so bold red, 4 in the PC's order, is stored as 12.
    // The default, -1, and colours that are already bright stay as they are.
    c.fg = static_cast<std::int8_t>(m.bold && m.fg >= 0 && m.fg < 8 ? m.fg + 8 : m.fg);
    c.bg = static_cast<std::int8_t>(m.bg);
    // Kept for REP, which repeats the last character written.
    m.last = c;
    m.have_last = true;
    // Autowrap is off while the editor runs: the last column takes every
    // further character.
    if (m.column < screen_columns) ++m.column;
    return !looks_same(before, c);
}

void put_glyph(TerminalModel& m, std::span<const char> glyph) {
    // The whole glyph goes to one kind: a 3-byte character drawn over an equal cell adds 3 to
    // same_text.
    count(m, write_glyph(m, glyph) ? ByteKind::changed_text : ByteKind::same_text, glyph.size());
}

ModelCell blank(const TerminalModel& m) {
    return ModelCell{.fg = -1, .bg = static_cast<std::int8_t>(m.bg)};
}

// Rows top..bottom moved up by n (down for a negative n), the rows left
// behind blank in the background in force, as xterm does.
void scroll_rows(TerminalModel& m, int top, int bottom, int n) {
    const auto row_start = [&m](int row) {
        return m.cells.begin() + static_cast<std::ptrdiff_t>((row - 1) * screen_columns);
    };
    const int height = bottom - top + 1;
    // Limits the shift to the region's height, so the row iterators stay inside it. A scroll by 30
    // in a region of 24 rows becomes 24: nothing is copied and all of it is blanked.
    const int shift = std::clamp(n, -height, height);
    if (shift > 0) {
        // Source and target overlap, so rows going up are copied from the front. For rows 1 to 24
        // and a shift of 1, rows 2 to 24 land on 1 to 23 and row 24 is blanked.
        std::copy(row_start(top + shift), row_start(bottom + 1), row_start(top));
        std::fill(row_start(bottom + 1 - shift), row_start(bottom + 1), blank(m));
    } else if (shift < 0) {
        // Rows going down are copied from the back, or the first ones would overwrite rows not yet
        // moved.
        std::copy_backward(row_start(top), row_start(bottom + 1 + shift), row_start(bottom + 1));
        std::fill(row_start(top), row_start(top - shift), blank(m));
    }
}

// LF and IND: down a row, scrolling the region at its foot.
void line_feed(TerminalModel& m) {
    // Only the region's last row scrolls. A cursor below the region moves down until the screen's
    // last row and then stays there.
    if (m.row == m.bottom) {
        scroll_rows(m, m.top, m.bottom, 1);
    } else if (m.row < screen_rows) {
        ++m.row;
    }
}

// RI: up a row, scrolling the region down at its head.
void reverse_index(TerminalModel& m) {
    if (m.row == m.top) {
        scroll_rows(m, m.top, m.bottom, -1);
    } else if (m.row > 1) {
        --m.row;
    }
}

// Gives the parameter at `index`, counted from 0, or `otherwise` where it is missing, empty or not
// a plain number. For "12;;5", index 0 gives 12, index 2 gives 5, and 1 and 3 give `otherwise`.
int param(const std::string& params, int index, int otherwise) {
    int at = 0;
    std::size_t start = 0;
    while (at < index) {
        const std::size_t next = params.find(';', start);
        if (next == std::string::npos) return otherwise;
        start = next + 1;
        ++at;
    }
    const std::size_t end = std::min(params.find(';', start), params.size());
    if (end == start) return otherwise;
    int value = 0;
    for (std::size_t i = start; i < end; ++i) {
        if (params[i] < '0' || params[i] > '9') return otherwise;
        // The cap keeps a long run of digits from overflowing the int.
        value = std::min(value * 10 + (params[i] - '0'), 100000);
    }
    return value;
}

// An empty string counts as one parameter, so a colour sequence without any still runs its loop
// once and, with 0 as the default, resets.
int param_count(const std::string& params) {
    return static_cast<int>(std::count(params.begin(), params.end(), ';')) + 1;
}

// Parameters take effect from left to right. "0;1;33;44" resets, sets bold, then foreground 6 and
// background 1; write_glyph later makes that foreground 14. An unknown one ends the sequence, with
// those before it already applied.
void select_graphic(TerminalModel& m) {
    const int count = param_count(m.params);
    for (int i = 0; i < count; ++i) {
        const int p = param(m.params, i, 0);
        if (p == 0) {
            m.fg = m.bg = -1;
            m.bold = false;
        } else if (p == 1) {
            m.bold = true;
        } else if (p == 22) {
            m.bold = false;
        } else if (p >= 30 && p <= 37) {
            m.fg = pc_of_ansi[p - 30];
        } else if (p == 39) {
            m.fg = -1;
        } else if (p >= 40 && p <= 47) {
            m.bg = pc_of_ansi[p - 40];
        } else if (p == 49) {
            m.bg = -1;
        } else if (p >= 90 && p <= 97) {
            // The bright colours are stored directly as 8 to 15, without bold: 91 gives 8 + 4 =
            // 12.
            m.fg = 8 + pc_of_ansi[p - 90];
        } else {
            note_unknown(m, "SGR " + m.params);
            return;
        }
    }
}

void set_mode(TerminalModel& m, bool on) {
    // Only the private modes, marked by a leading question mark, are known.
    if (m.params.empty() || m.params[0] != '?') {
        note_unknown(m, "mode " + m.params);
        return;
    }
    const std::string modes = m.params.substr(1);
    for (int i = 0; i < param_count(modes); ++i) {
        const int p = param(modes, i, 0);
        if (p == 25) {
            m.cursor_visible = on;
        } else if (p == 1) {
            m.application_cursor = on;
        } else if (p != 7 && p != 1036) {
            note_unknown(m, "mode ?" + std::to_string(p));
        }
    }
}

ByteKind kind_of(const TerminalModel& m, char final) {
    switch (final) {
    case 'H':
    case 'f':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'G':
    case 'd': return ByteKind::moves;
    case 'm': return ByteKind::colours;
    case 'h':
    // Only a sequence that sets mode 25 alone counts as showing or hiding the cursor; one that
    // combines it with others goes to `other`.
    case 'l': return m.params == "?25" ? ByteKind::cursor_shown : ByteKind::other;
    default: return ByteKind::other;
    }
}

// REP and ECH write cells: their bytes count with the characters.
void count_cells(TerminalModel& m, bool changed) {
    // What counts is the length of the sequence, not the cells it writes: ESC [ 2 0 b adds 5
    // bytes, though it writes 20 characters. One changed cell is enough to make the whole sequence
    // changed text.
    count(m, changed ? ByteKind::changed_text : ByteKind::same_text, m.sequence_length);
}

void control_sequence(TerminalModel& m, char final) {
    // A count that is missing or 0 means 1 for the moves, scrolls, repeats and erasures below.
    const int n = std::max(1, param(m.params, 0, 1));
    if (final == 'b') {
        bool changed = false;
        // A copy, because write_glyph sets m.last anew on each turn.
        const ModelCell c = m.last;
        // More repeats than a row has columns would only rewrite its last cell. The write comes
        // first in the ||, so it still happens once a change has been seen. The repeats take the
        // colours now in force, not those of the first character.
        for (int i = 0; m.have_last && i < std::min(n, screen_columns); ++i)
            changed = write_glyph(m, std::span<const char>(c.glyph.data(), c.length)) || changed;
        if (!m.have_last) note_unknown(m, "REP with nothing before it");
        count_cells(m, changed);
        return;
    }
    if (final == 'X') {
        bool changed = false;
        // Erasing stops at the end of the row and leaves the cursor where it is: from column 78 a
        // count of 5 clears 78 to 80.
        for (int column = m.column; column < std::min(m.column + n, screen_columns + 1); ++column) {
            ModelCell& c = cell_at(m, column, m.row);
            changed = changed || !looks_same(c, blank(m));
            c = blank(m);
        }
        count_cells(m, changed);
        return;
    }
    // REP and ECH have returned by now with their bytes counted, so no sequence is counted twice.
    count(m, kind_of(m, final), m.sequence_length);
    switch (final) {
    case 'H':
    case 'f':
        // The row comes first, then the column. Missing values are 1, and values off the screen
        // are moved to its edge.
        m.row = std::clamp(param(m.params, 0, 1), 1, screen_rows);
        m.column = std::clamp(param(m.params, 1, 1), 1, screen_columns);
        break;
    // Inside the region the cursor stops at its edges.
    case 'A': m.row = std::max(m.row >= m.top ? m.top : 1, m.row - n); break;
    // With a region that ends at row 24, a cursor on row 24 stays there, while one already below
    // it may go on to the screen's last row.
    case 'B': m.row = std::min(m.row <= m.bottom ? m.bottom : screen_rows, m.row + n); break;
    case 'C': m.column = std::min(screen_columns, m.column + n); break;
    case 'D': m.column = std::max(1, m.column - n); break;
    case 'G': m.column = std::clamp(n, 1, screen_columns); break;
    case 'd': m.row = std::clamp(n, 1, screen_rows); break;
    case 'J':
        // Only the erasure of the whole screen is modelled; it leaves the cursor in place.
        if (param(m.params, 0, 0) == 2) {
            std::fill(m.cells.begin(), m.cells.end(),
                      ModelCell{.fg = -1, .bg = static_cast<std::int8_t>(m.bg)});
        } else {
            note_unknown(m, "erase " + m.params);
        }
        break;
    case 'm': select_graphic(m); break;
    case 'r': {
        const int top = param(m.params, 0, 1), bottom = param(m.params, 1, screen_rows);
        // A region needs at least two rows on the screen; anything else keeps the old one, though
        // the cursor still goes home. Without parameters the region is the full screen again.
        if (top >= 1 && top < bottom && bottom <= screen_rows) {
            m.top = top;
            m.bottom = bottom;
        }
        m.column = m.row = 1; // as xterm does on DECSTBM
        break;
    }
    case 'S': scroll_rows(m, m.top, m.bottom, n); break;
    case 'T': scroll_rows(m, m.top, m.bottom, -n); break;
    case 'n':
        // DSR 6: the cursor position report.
        if (m.params == "6") {
            // The answer only waits here: whoever feeds the model must send it and clear it. Row
            // 25, column 1 is reported as ESC [ 25 ; 1 R.
            m.replies += "\x1b[" + std::to_string(m.row) + ";" + std::to_string(m.column) + "R";
        } else {
            note_unknown(m, "DSR " + m.params);
        }
        break;
    case 'h': set_mode(m, true); break;
    case 'l': set_mode(m, false); break;
    default: note_unknown(m, "CSI " + m.params + final);
    }
}

void text_byte(TerminalModel& m, std::uint8_t b) {
    // The bytes of a character are gathered in the model, so one that is split between two reads
    // is still put together.
    if (m.utf8_need > 0) {
        if ((b & 0xC0) != 0x80) {
            note_unknown(m, "broken UTF-8");
            m.utf8_need = 0;
            return;
        }
        m.utf8[static_cast<std::size_t>(m.utf8_have++)] = static_cast<char>(b);
        if (m.utf8_have == m.utf8_need) {
            put_glyph(m,
                      std::span<const char>(m.utf8.data(), static_cast<std::size_t>(m.utf8_have)));
            // Zero marks that no character is half read, which model_shows requires.
            m.utf8_need = 0;
        }
        return;
    }
    // The first byte tells the length: 0xE2 starts a character of 3 bytes. 0x80 to 0xBF can only
    // continue one, so here they are an error.
    const int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : b >= 0x80 ? -1 : 1;
    if (need < 0) {
        note_unknown(m, "broken UTF-8");
        return;
    }
    m.utf8[0] = static_cast<char>(b);
    m.utf8_have = 1;
    if (need == 1) {
        put_glyph(m, std::span<const char>(m.utf8.data(), 1));
    } else {
        m.utf8_need = need;
    }
}

void ground_byte(TerminalModel& m, std::uint8_t b) {
    switch (b) {
    case 0x1b:
        m.state = TerminalModel::State::escape;
        // The ESC itself is the sequence's first byte, so the length starts at 1.
        m.sequence_length = 1;
        return;
    case '\r': m.column = 1; break;
    case '\n': line_feed(m); break;
    case '\b': m.column = std::max(1, m.column - 1); break;
    case '\a':
        ++m.bells;
        count(m, ByteKind::other, 1);
        return;
    default:
        if (b < 0x20 || b == 0x7f) {
            note_unknown(m, "control " + std::to_string(b));
            count(m, ByteKind::other, 1);
        } else {
            text_byte(m, b);
        }
        return;
    }
    // Reached only by carriage return, line feed and backspace, which move the cursor; the other
    // cases return after seeing to their own counting.
    count(m, ByteKind::moves, 1);
}

// The image's counterpart of is_blank_glyph: these three bytes are the ones drawn as blanks.
bool is_blank_char(std::uint8_t ch) {
    return ch == ' ' || ch == 0 || ch == 255;
}

// Attribute 0x07 matches only a cell in default colours. Any other is split: 0x1E asks for
// foreground 14 on background 1. The attribute's top bit is not compared.
bool cell_shows(const ModelCell& c, std::uint8_t ch, std::uint8_t attr) {
    const bool want_default = attr == 0x07;
    const bool is_default = c.fg < 0 && c.bg < 0;
    const std::string_view glyph(c.glyph.data(), c.length);
    if (is_blank_char(ch)) {
        // Any blank glyph will do, as for the terminal end's own comparison.
        if (is_blank_glyph(glyph)) {
            // A blank's foreground cannot be seen, so only its background has to match.
            if (want_default) return c.bg < 0;
            return c.bg == ((attr >> 4) & 0x07);
        }
    }
    if (glyph != present_glyph(ch, GlyphStyle::utf8)) return false;
    if (want_default) return is_default;
    return c.fg == (attr & 0x0F) && c.bg == ((attr >> 4) & 0x07);
}

} // namespace

void model_feed(TerminalModel& m, std::span<const std::uint8_t> bytes) {
    using State = TerminalModel::State;
    for (const std::uint8_t b : bytes) {
        // The state is kept in the model between calls, so a sequence cut off by the end of a read
        // goes on with the next one.
        switch (m.state) {
        case State::ground: ground_byte(m, b); break;
        case State::escape:
            ++m.sequence_length;
            if (b == '[') {
                m.state = State::csi;
                m.params.clear();
            } else if (b == '(') {
                m.state = State::charset;
            } else if (b == '=' || b == '>') {
                // The keypad's modes: no key the benchmark sends changes with them.
                count(m, ByteKind::other, m.sequence_length);
                m.state = State::ground;
            } else if (b == 'D' || b == 'M' || b == 'E') {
                // IND, RI, NEL
                count(m, ByteKind::moves, m.sequence_length);
                if (b == 'E') m.column = 1;
                if (b == 'M') {
                    reverse_index(m);
                } else {
                    line_feed(m);
                }
                m.state = State::ground;
            } else {
                note_unknown(m, std::string("ESC ") + static_cast<char>(b));
                count(m, ByteKind::other, m.sequence_length);
                m.state = State::ground;
            }
            break;
        case State::charset:
            // The byte that names the character set is not counted yet, hence the 1: ESC ( B makes
            // 3. The choice itself has no effect on the model.
            count(m, ByteKind::other, m.sequence_length + 1);
            m.state = State::ground;
            break;
        case State::csi:
            ++m.sequence_length;
            // A byte from 0x40 to 0x7E ends the sequence; those before it are gathered as
            // parameters. Past 64 they are dropped but still counted in the length.
            if (b >= 0x40 && b <= 0x7e) {
                control_sequence(m, static_cast<char>(b));
                m.state = State::ground;
            } else if (m.params.size() < 64) {
                m.params.push_back(static_cast<char>(b));
            }
            break;
        }
    }
}

bool model_shows(const TerminalModel& m, std::span<const std::uint8_t, screen_bytes> image,
                 int column, int row) {
    // This is asked again after each read, so the cheap tests come before the walk over all cells.
    if (!m.cursor_visible || m.column != column || m.row != row) return false;
    // A sequence or character still half read means that more of the frame is to come, even if the
    // grid already matches.
    if (m.state != TerminalModel::State::ground || m.utf8_need != 0) return false;
    for (std::size_t i = 0; i < m.cells.size(); ++i) {
        if (!cell_shows(m.cells[i], image[2 * i], image[2 * i + 1])) return false;
    }
    return true;
}

std::string model_difference(const TerminalModel& m,
                             std::span<const std::uint8_t, screen_bytes> image, int column,
                             int row) {
    std::string text;
    char line[160];
    if (m.column != column || m.row != row || !m.cursor_visible) {
        std::snprintf(line, sizeof line, "cursor at %d,%d%s, expected at %d,%d\n", m.column, m.row,
                      m.cursor_visible ? "" : " (hidden)", column, row);
        text += line;
    }
    int shown = 0;
    for (std::size_t i = 0; i < m.cells.size(); ++i) {
        const ModelCell& c = m.cells[i];
        // The same test as in model_shows, so the cells listed are the ones that made it fail. The
        // text can be empty when only an unfinished sequence or character was at fault.
        if (cell_shows(c, image[2 * i], image[2 * i + 1])) continue;
        // The first eight are described and the rest only counted: with 20 wrong cells the text
        // ends in "12 more cells differ".
        if (shown++ < 8) {
            std::snprintf(line, sizeof line,
                          "cell %zu,%zu shows \"%.*s\" fg %d bg %d, expected byte %d attr 0x%02X\n",
                          i % screen_columns + 1, i / screen_columns + 1, c.length, c.glyph.data(),
                          c.fg, c.bg, image[2 * i], image[2 * i + 1]);
            text += line;
        }
    }
    if (shown > 8) text += std::to_string(shown - 8) + " more cells differ\n";
    return text;
}
