// The terminal model of the session benchmark: a parser of the sequences the
// terminal end sends (see the list at the top of console/terminal.cpp) over
// a grid of cells, and the comparison of that grid with a console image.
#include "bench/session_screen.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "console/present.h"

namespace {

// ANSI colour order back to the PC's.
constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

ModelCell& cell_at(TerminalModel& m, int column, int row) {
    return m.cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}

void note_unknown(TerminalModel& m, std::string_view what) {
    if (m.unknown++ == 0) m.first_unknown = what;
}

void count(TerminalModel& m, ByteKind kind, std::size_t n) {
    m.bytes[static_cast<std::size_t>(kind)] += n;
}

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

void put_glyph(TerminalModel& m, std::span<const char> glyph) {
    ModelCell& c = cell_at(m, m.column, m.row);
    const ModelCell before = c;
    std::copy(glyph.begin(), glyph.end(), c.glyph.begin());
    c.length = static_cast<std::uint8_t>(glyph.size());
    c.fg = static_cast<std::int8_t>(m.bold && m.fg >= 0 && m.fg < 8 ? m.fg + 8 : m.fg);
    c.bg = static_cast<std::int8_t>(m.bg);
    count(m, looks_same(before, c) ? ByteKind::same_text : ByteKind::changed_text, glyph.size());
    // Autowrap is off while the editor runs: the last column takes every
    // further character.
    if (m.column < screen_columns) ++m.column;
}

void line_feed(TerminalModel& m) {
    if (m.row < screen_rows) {
        ++m.row;
        return;
    }
    std::copy(m.cells.begin() + screen_columns, m.cells.end(), m.cells.begin());
    std::fill(m.cells.end() - screen_columns, m.cells.end(),
              ModelCell{.fg = -1, .bg = static_cast<std::int8_t>(m.bg)});
}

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
        value = std::min(value * 10 + (params[i] - '0'), 100000);
    }
    return value;
}

int param_count(const std::string& params) {
    return static_cast<int>(std::count(params.begin(), params.end(), ';')) + 1;
}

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
            m.fg = 8 + pc_of_ansi[p - 90];
        } else {
            note_unknown(m, "SGR " + m.params);
            return;
        }
    }
}

void set_mode(TerminalModel& m, bool on) {
    if (m.params.empty() || m.params[0] != '?') {
        note_unknown(m, "mode " + m.params);
        return;
    }
    const std::string modes = m.params.substr(1);
    for (int i = 0; i < param_count(modes); ++i) {
        const int p = param(modes, i, 0);
        if (p == 25) {
            m.cursor_visible = on;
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
    case 'l': return m.params == "?25" ? ByteKind::cursor_shown : ByteKind::other;
    default: return ByteKind::other;
    }
}

void control_sequence(TerminalModel& m, char final) {
    count(m, kind_of(m, final), m.sequence_length);
    const int n = std::max(1, param(m.params, 0, 1));
    switch (final) {
    case 'H':
    case 'f':
        m.row = std::clamp(param(m.params, 0, 1), 1, screen_rows);
        m.column = std::clamp(param(m.params, 1, 1), 1, screen_columns);
        break;
    case 'A': m.row = std::max(1, m.row - n); break;
    case 'B': m.row = std::min(screen_rows, m.row + n); break;
    case 'C': m.column = std::min(screen_columns, m.column + n); break;
    case 'D': m.column = std::max(1, m.column - n); break;
    case 'G': m.column = std::clamp(n, 1, screen_columns); break;
    case 'd': m.row = std::clamp(n, 1, screen_rows); break;
    case 'J':
        if (param(m.params, 0, 0) == 2) {
            std::fill(m.cells.begin(), m.cells.end(),
                      ModelCell{.fg = -1, .bg = static_cast<std::int8_t>(m.bg)});
        } else {
            note_unknown(m, "erase " + m.params);
        }
        break;
    case 'm': select_graphic(m); break;
    case 'h': set_mode(m, true); break;
    case 'l': set_mode(m, false); break;
    default: note_unknown(m, "CSI " + m.params + final);
    }
}

void text_byte(TerminalModel& m, std::uint8_t b) {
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
            m.utf8_need = 0;
        }
        return;
    }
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
    count(m, ByteKind::moves, 1);
}

bool is_blank_char(std::uint8_t ch) {
    return ch == ' ' || ch == 0 || ch == 255;
}

bool cell_shows(const ModelCell& c, std::uint8_t ch, std::uint8_t attr) {
    const bool want_default = attr == 0x07;
    const bool is_default = c.fg < 0 && c.bg < 0;
    const std::string_view glyph(c.glyph.data(), c.length);
    if (is_blank_char(ch)) {
        // Any blank glyph will do, as for the terminal end's own comparison.
        if (is_blank_glyph(glyph)) {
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
        switch (m.state) {
        case State::ground: ground_byte(m, b); break;
        case State::escape:
            ++m.sequence_length;
            if (b == '[') {
                m.state = State::csi;
                m.params.clear();
            } else if (b == '(') {
                m.state = State::charset;
            } else {
                note_unknown(m, std::string("ESC ") + static_cast<char>(b));
                count(m, ByteKind::other, m.sequence_length);
                m.state = State::ground;
            }
            break;
        case State::charset:
            count(m, ByteKind::other, m.sequence_length + 1);
            m.state = State::ground;
            break;
        case State::csi:
            ++m.sequence_length;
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
    if (!m.cursor_visible || m.column != column || m.row != row) return false;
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
        if (cell_shows(c, image[2 * i], image[2 * i + 1])) continue;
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
