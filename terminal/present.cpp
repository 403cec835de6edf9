// Turning the console image into terminal output: the cell comparison, each
// changed row planned as the cheapest run of characters, repeats, erases,
// moves and colour changes (a small shortest-path search along the row), a
// scroll of the rows that moved as a block where that comes out shorter, and
// colour changes as SGR in three styles. Attribute 0x07 stands for the
// terminal's own colours (SGR 0); every other attribute is a PC colour pair.
#include "terminal/present.h"

#include <algorithm>
#include <cstring>

#include "console/charset.h"
#include "console/vga_palette.h"

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI's.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

void keep_shorter(Piece& best, const Piece& candidate) {
    if (candidate.length < best.length) best = candidate;
}

// CSI n final, with n left out when it is 1, as the standard allows.
void control(Piece& p, int n, char final) {
    p.put("\x1b[");
    if (n != 1) p.put_number(n);
    p.put(one_char(final));
}

int digits(int n) {
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// The length of CSI n final.
int control_length(int n) {
    return n == 1 ? 3 : 3 + digits(n);
}

bool is_blank(std::uint8_t ch) {
    return ch == ' ' || ch == 0 || ch == 255;
}

// The glyph written for a cell: a blank is always a space, the shortest of
// the blanks, since every blank looks alike.
std::string_view cell_glyph(std::uint8_t ch, GlyphStyle glyphs) {
    return is_blank(ch) ? std::string_view(" ") : present_glyph(ch, glyphs);
}

struct Cursor {
    int column = 0; // 0: not known
    int row = 0;    // 0: not known (and then neither is the column)
};

// Whether a blank written in the colours `attr` looks like cell (ch, target).
bool blank_fits(int attr, std::uint8_t ch, std::uint8_t target) {
    return attr >= 0 && is_blank(ch) &&
           !cell_differs(' ', static_cast<std::uint8_t>(attr), ch, target);
}

// ---------------------------------------------------------------------------
// Cursor moves.

// Along one row from a known column, the cheapest of the usual forms; `attr`
// is the colours in force, which writing unchanged cells again must match.
// `build` false only measures, which the row search does many times.
int across(const ShownScreen& shown, int attr, int row, int from, int to,
           const TerminalStyle& style, Piece* build) {
    if (to == from) return 0;
    const int distance = to > from ? to - from : from - to;
    enum class Form {
        relative,
        column,
        return_then_right,
        backspaces,
        again
    } form = Form::relative;
    int best = control_length(distance);
    auto consider = [&best, &form](int length, Form f) {
        if (length < best) {
            best = length;
            form = f;
        }
    };
    consider(control_length(to), Form::column);
    consider(1 + (to > 1 ? control_length(to - 1) : 0), Form::return_then_right);
    if (to < from && distance <= 3) consider(distance, Form::backspaces);
    // Writing the unchanged cells again costs nothing but their bytes, when
    // they are in the colours in force (a blank: when its background is).
    if (to > from && distance <= 8 && attr >= 0) {
        int length = 0;
        bool usable = true;
        for (int c = from; c < to && usable; ++c) {
            const int at = cell_offset(c, row);
            usable = shown.cells[at + 1] == attr ||
                     blank_fits(attr, shown.cells[at], shown.cells[at + 1]);
            length += static_cast<int>(cell_glyph(shown.cells[at], style.glyphs).size());
        }
        if (usable) consider(length, Form::again);
    }
    if (build) {
        Piece& p = *build;
        switch (form) {
        case Form::relative: control(p, distance, to > from ? 'C' : 'D'); break;
        case Form::column: control(p, to, 'G'); break;
        case Form::return_then_right:
            p.put("\r");
            if (to > 1) control(p, to - 1, 'C');
            break;
        case Form::backspaces:
            for (int i = 0; i < distance; ++i)
                p.put("\b");
            break;
        case Form::again:
            for (int c = from; c < to; ++c)
                p.put(cell_glyph(shown.cells[cell_offset(c, row)], style.glyphs));
            break;
        }
    }
    return best;
}

Piece best_across(const ShownScreen& shown, int attr, int row, int from, int to,
                  const TerminalStyle& style) {
    Piece p;
    across(shown, attr, row, from, to, style, &p);
    return p;
}

// To a column of the row the cursor is on when its column is not known.
Piece across_from_unknown(int to) {
    Piece best;
    control(best, to, 'G');
    Piece cr;
    cr.put("\r");
    if (to > 1) control(cr, to - 1, 'C');
    keep_shorter(best, cr);
    return best;
}

Piece absolute_move(int column, int row) {
    Piece p;
    p.put("\x1b[");
    if (row != 1) p.put_number(row);
    if (column != 1) {
        p.put(";"); // an empty row parameter is row 1
        p.put_number(column);
    }
    p.put("H");
    return p;
}

// The cheapest way from the cursor to (column, row).
Piece best_move(const ShownScreen& shown, Cursor from, int attr, int column, int row,
                const TerminalStyle& style) {
    Piece best = absolute_move(column, row);
    if (from.row == 0) return best;
    if (from.row == row && from.column == column) return {};

    // The ways to the row, each followed by the way along it.
    std::array<Piece, 4> downs{};
    int down_count = 0;
    const int rows_down = row - from.row;
    if (rows_down == 0) {
        down_count = 1;
    } else {
        Piece relative;
        control(relative, rows_down > 0 ? rows_down : -rows_down, rows_down > 0 ? 'B' : 'A');
        downs[down_count++] = relative;
        Piece absolute;
        control(absolute, row, 'd');
        downs[down_count++] = absolute;
        if (rows_down > 0 && style.bare_line_feed && rows_down <= 4) {
            Piece feeds;
            for (int i = 0; i < rows_down; ++i)
                feeds.put("\n");
            downs[down_count++] = feeds;
        } else if (rows_down == 1 || rows_down == -1) {
            Piece index; // IND and RI: one row down or up in two bytes
            index.put(rows_down > 0 ? "\x1b"
                                      "D"
                                    : "\x1bM");
            downs[down_count++] = index;
        }
    }
    Piece across = from.column == 0 ? across_from_unknown(column)
                                    : best_across(shown, attr, row, from.column, column, style);
    for (int i = 0; i < down_count; ++i) {
        Piece q = downs[i];
        q.put(across.view());
        keep_shorter(best, q);
    }
    if (rows_down == 1) {
        // NEL: to the start of the next row in two bytes, then along it.
        Piece next;
        next.put("\x1b"
                 "E");
        if (column > 1) control(next, column - 1, 'C');
        keep_shorter(best, next);
    }
    return best;
}

// The length of best_move's answer, worked out without building it: the row
// search asks it for every column a row may be entered at or left from.
int move_length(const ShownScreen& shown, Cursor from, int attr, int column, int row,
                const TerminalStyle& style) {
    const int absolute = 3 + (row != 1 ? digits(row) : 0) + (column != 1 ? 1 + digits(column) : 0);
    if (from.row == 0) return absolute;
    if (from.row == row && from.column == column) return 0;
    const int along =
        from.column == 0
            ? std::min(control_length(column), 1 + (column > 1 ? control_length(column - 1) : 0))
            : across(shown, attr, row, from.column, column, style, nullptr);
    const int rows_down = row - from.row;
    int best = absolute;
    if (rows_down == 0) {
        best = std::min(best, along);
    } else {
        int down =
            std::min(control_length(rows_down > 0 ? rows_down : -rows_down), control_length(row));
        if (rows_down > 0 && style.bare_line_feed && rows_down <= 4) {
            down = std::min(down, rows_down);
        } else if (rows_down == 1 || rows_down == -1) {
            down = std::min(down, 2);
        }
        best = std::min(best, down + along);
    }
    if (rows_down == 1) best = std::min(best, 2 + (column > 1 ? control_length(column - 1) : 0));
    return best;
}

// ---------------------------------------------------------------------------
// Colours.

// A 24-bit colour after its SGR introducer: "38;2;" for text, "48;2;" for
// background; the PC colour as the VGA palette has it.
void put_rgb(Piece& p, const char* introducer, int pc_colour) {
    const std::uint32_t rgb = vga_palette_rgb[static_cast<std::size_t>(pc_colour)];
    p.put(introducer);
    p.put_number(static_cast<int>(rgb >> 16));
    p.put(";");
    p.put_number(static_cast<int>((rgb >> 8) & 0xFF));
    p.put(";");
    p.put_number(static_cast<int>(rgb & 0xFF));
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
            put_rgb(p, "38;2;", text);
        } else if (style.colours == ColourStyle::bold || text < 8) {
            p.put_number(30 + ansi_of_pc[text & 7]);
        } else {
            p.put_number(90 + ansi_of_pc[text & 7]);
        }
    }
    if (bg) {
        separator();
        if (style.colours == ColourStyle::truecolour) {
            put_rgb(p, "48;2;", back);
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
    // A reset as an empty first parameter ("CSI ; 44 m"), unless nothing
    // needs resetting.
    bool first = true;
    reset.put("\x1b[");
    if (from != default_attr) {
        reset.put(";");
    }
    if (is_bold(to, style)) {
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

// The lengths of best_colours, kept for the style last asked for: a row's
// plan asks for them many times. Entry 0 means not yet known.
struct ColourLengths {
    ColourStyle style = ColourStyle::ansi16;
    std::array<std::uint8_t, 257 * 256> length_plus_one{};
};
ColourLengths colour_lengths;

int colour_cost(int from, int to, const TerminalStyle& style) {
    if (from == to) return 0;
    if (colour_lengths.style != style.colours) {
        colour_lengths.length_plus_one.fill(0);
        colour_lengths.style = style.colours;
    }
    std::uint8_t& known = colour_lengths.length_plus_one[static_cast<std::size_t>(from + 1) * 256 +
                                                         static_cast<std::size_t>(to)];
    if (known == 0) known = static_cast<std::uint8_t>(best_colours(from, to, style).length + 1);
    return known - 1;
}

// ---------------------------------------------------------------------------
// One frame.

constexpr int max_states = 24;
constexpr int unreachable = 1 << 28;

enum class Step : std::uint8_t { none, enter, skip, print, repeat, erase };

struct Back {
    Step step = Step::none;
    std::int8_t state = 0;   // the colours it came from
    std::int16_t column = 0; // the column it came from
    std::int16_t count = 0;  // repeat, erase: the cells it covers
};

// The search along one row: the least cost to have the cursor at a column
// (1 to 81) in given colours with every changed cell left of it drawn.
struct RowSearch {
    int cost[screen_columns + 2][max_states];
    Back back[screen_columns + 2][max_states];
    int attrs[max_states];
    int state_count = 0;
    bool changed[screen_columns + 2];
    int run_end[screen_columns + 2];      // the last cell of the same look from here
    int next_changed[screen_columns + 2]; // the first changed cell after this one, or 0
    int changed_upto[screen_columns + 2]; // the last changed cell at or before this one, or 0
};
RowSearch search;

// Room for a frame composed a second way, to keep whichever is shorter.
char spare_room[frame_room];

struct Composer {
    ShownScreen& shown;
    std::span<const std::uint8_t, screen_bytes> image;
    const TerminalStyle& style;
    FrameBuffer& out;
    int last_column;
    int last_row;
    int rows_drawn = 0;
    int breaks = 0; // moves after the first, the final one among them
    bool scrolled = false;
};

Cursor cursor_of(const ShownScreen& s) {
    return {.column = s.cursor_row == 0 ? 0 : s.cursor_column, .row = s.cursor_row};
}

// The column the cursor is in after a character in `column`: the next one,
// or not known after the terminal's last column.
int column_after(const ShownScreen& s, int column) {
    return column < s.columns ? column + 1 : 0;
}

void send_move(Composer& k, Cursor to) {
    const Piece move =
        best_move(k.shown, cursor_of(k.shown), k.shown.attr, to.column, to.row, k.style);
    if (move.length > 0) {
        // Cells written again on the way are a write, not a jump of the cursor.
        const bool written = move.view().find_first_of("\x1b\r\n\b") == std::string_view::npos;
        if (k.rows_drawn > 0 && !written) ++k.breaks;
        k.out.put(move.view());
    }
    k.shown.cursor_column = to.column;
    k.shown.cursor_row = to.row;
}

void send_colours(Composer& k, int attr) {
    if (attr == k.shown.attr) return;
    k.out.put(best_colours(k.shown.attr, attr, k.style).view());
    k.shown.attr = attr;
}

void note_cell(Composer& k, int column, int row, std::uint8_t ch, int attr) {
    const int at = cell_offset(column, row);
    k.shown.cells[at] = ch;
    k.shown.cells[at + 1] = static_cast<std::uint8_t>(attr);
}

int state_of(int attr) {
    for (int i = 0; i < search.state_count; ++i)
        if (search.attrs[i] == attr) return i;
    return -1;
}

void relax(int column, int state, int cost, Back back) {
    if (cost < search.cost[column][state]) {
        search.cost[column][state] = cost;
        search.back[column][state] = back;
    }
}

// A row whose changes show more colour pairs than the search keeps: each
// changed cell is drawn by itself.
void draw_row_cell_by_cell(Composer& k, int row) {
    for (int column = 1; column <= k.last_column; ++column) {
        if (!search.changed[column]) continue;
        const int at = cell_offset(column, row);
        send_move(k, {.column = column, .row = row});
        send_colours(k, k.image[at + 1]);
        k.out.put(cell_glyph(k.image[at], k.style.glyphs));
        note_cell(k, column, row, k.image[at], k.image[at + 1]);
        k.shown.cursor_column = column_after(k.shown, column);
    }
}

// Plans the row by the search, then sends it.
// `ahead` is where the cursor goes next: the first change of a row below,
// or where the frame leaves it.
void draw_row(Composer& k, int row, Cursor ahead) {
    const int last = k.last_column;
    const TerminalStyle& style = k.style;
    auto target_char = [&](int c) { return k.image[cell_offset(c, row)]; };
    auto target_attr = [&](int c) { return k.image[cell_offset(c, row) + 1]; };

    int first_changed = 0, last_changed = 0;
    for (int c = 1; c <= last; ++c) {
        const int at = cell_offset(c, row);
        search.changed[c] =
            cell_differs(k.shown.cells[at], k.shown.cells[at + 1], k.image[at], k.image[at + 1]);
        if (search.changed[c]) {
            if (first_changed == 0) first_changed = c;
            last_changed = c;
        }
    }
    if (first_changed == 0) return;

    search.state_count = 0;
    search.attrs[search.state_count++] = k.shown.attr;
    bool too_many = false;
    for (int c = first_changed; c <= last_changed && !too_many; ++c) {
        if (!search.changed[c] || state_of(target_attr(c)) >= 0) continue;
        if (search.state_count == max_states) {
            too_many = true;
        } else {
            search.attrs[search.state_count++] = target_attr(c);
        }
    }
    if (too_many) {
        draw_row_cell_by_cell(k, row);
        ++k.rows_drawn;
        return;
    }

    search.run_end[last] = last;
    search.next_changed[last] = 0;
    search.next_changed[last + 1] = 0;
    for (int c = last - 1; c >= 1; --c) {
        const bool same =
            !cell_differs(target_char(c), target_attr(c), target_char(c + 1), target_attr(c + 1));
        search.run_end[c] = same ? search.run_end[c + 1] : c;
        search.next_changed[c] = search.changed[c + 1] ? c + 1 : search.next_changed[c + 1];
    }
    search.changed_upto[0] = 0;
    for (int c = 1; c <= last; ++c)
        search.changed_upto[c] = search.changed[c] ? c : search.changed_upto[c - 1];

    // The row may be entered before its first change, inside the run of one
    // look that reaches it: a repeat or an erase from a cell the cursor gets
    // to more cheaply (the second column, just after a carriage return and a
    // step) can cover the unchanged cells on the way.
    int entry_from = first_changed;
    while (entry_from > 1 && !cell_differs(target_char(entry_from - 1), target_attr(entry_from - 1),
                                           target_char(entry_from), target_attr(entry_from))) {
        --entry_from;
    }
    for (int c = entry_from; c <= last + 1; ++c)
        for (int s = 0; s < search.state_count; ++s)
            search.cost[c][s] = unreachable;
    for (int c = entry_from; c <= first_changed; ++c) {
        relax(c, 0, move_length(k.shown, cursor_of(k.shown), k.shown.attr, c, row, style),
              {.step = Step::enter});
    }

    // Where the row can end: after the last changed cell, or where an erase
    // that covered the rest of the changes left the cursor.
    int end_cost = unreachable, end_column = 0, end_state = 0;
    Back end_back{};
    auto consider_end = [&](int column, int state, int cost, Back back) {
        const Cursor at{.column = column <= last ? column : column_after(k.shown, last),
                        .row = row};
        const int total =
            cost + move_length(k.shown, at, search.attrs[state], ahead.column, ahead.row, style);
        if (total < end_cost) {
            end_cost = total;
            end_column = column;
            end_state = state;
            end_back = back;
        }
    };

    for (int c = entry_from; c <= last_changed; ++c) {
        const std::uint8_t ch = target_char(c);
        const std::uint8_t attr = target_attr(c);
        const bool blank = is_blank(ch);
        const int glyph = static_cast<int>(cell_glyph(ch, style.glyphs).size());
        // The colours the cell can be written in: its own, or for a blank any
        // colours whose background matches.
        int printable[max_states];
        int printable_count = 0;
        for (int t = 0; t < search.state_count; ++t) {
            const int colours = search.attrs[t];
            if (colours == attr || blank_fits(colours, ch, attr)) printable[printable_count++] = t;
        }
        for (int s = 0; s < search.state_count; ++s) {
            const int here = search.cost[c][s];
            if (here >= unreachable) continue;
            const int in_force = search.attrs[s];
            const Back from{.state = static_cast<std::int8_t>(s),
                            .column = static_cast<std::int16_t>(c)};

            if (!search.changed[c]) {
                const int to = search.next_changed[c];
                Back b = from;
                b.step = Step::skip;
                relax(to, s, here + across(k.shown, in_force, row, c, to, style, nullptr), b);
                // Writing an unchanged cell again pays only near the next
                // change (the skip weighs that way too, up to 8 cells) or as
                // the start of a repeat or erase that reaches it.
                if (to - c > 8 && search.run_end[c] < to) continue;
            }
            for (int i = 0; i < printable_count; ++i) {
                const int t = printable[i];
                const int colours = search.attrs[t];
                const int lead = here + colour_cost(in_force, colours, style) + glyph;
                Back b = from;
                b.step = Step::print;
                relax(c + 1, t, lead, b);
                // The same look repeated: to the end of the run, or only up
                // to its last changed cell.
                const int run = search.run_end[c];
                if ((glyph == 1 ? style.repeat : style.repeat_utf8) && run > c) {
                    b.step = Step::repeat;
                    b.count = static_cast<std::int16_t>(run - c + 1);
                    relax(run + 1, t, lead + control_length(run - c), b);
                    const int upto = search.changed_upto[run];
                    if (upto > c && upto < run) {
                        b.count = static_cast<std::int16_t>(upto - c + 1);
                        relax(upto + 1, t, lead + control_length(upto - c), b);
                    }
                    // Or to just before where the cursor goes next, which
                    // saves the move there.
                    const int before_ahead = ahead.column - 1;
                    if (ahead.row == row && before_ahead > c && before_ahead < run &&
                        before_ahead != upto) {
                        b.count = static_cast<std::int16_t>(before_ahead - c + 1);
                        relax(before_ahead + 1, t, lead + control_length(before_ahead - c), b);
                    }
                }
            }
            // A run of blanks erased; the cursor stays, so a move follows,
            // unless the run holds the last of the changes.
            if (style.erase && blank) {
                for (int t = 0; t < search.state_count; ++t) {
                    const int colours = search.attrs[t];
                    const int fill = style.erase_in_colour ? colours : default_attr;
                    if (style.erase_in_colour ? !blank_fits(colours, ch, attr)
                                              : (t != s || !blank_fits(fill, ch, attr))) {
                        continue;
                    }
                    const int run = search.run_end[c];
                    const int upto = search.changed_upto[run];
                    for (const int end : {run, upto}) {
                        if (end < c) continue;
                        const int cost = here + colour_cost(in_force, colours, style) +
                                         control_length(end - c + 1);
                        Back b = from;
                        b.step = Step::erase;
                        b.count = static_cast<std::int16_t>(end - c + 1);
                        const int to = search.next_changed[end];
                        if (to == 0 || to > last_changed) {
                            consider_end(c, t, cost, b);
                        } else {
                            relax(to, t,
                                  cost + across(k.shown, colours, row, c, to, style, nullptr), b);
                        }
                    }
                }
            }
        }
    }
    for (int c = last_changed + 1; c <= last + 1; ++c) {
        for (int s = 0; s < search.state_count; ++s) {
            if (search.cost[c][s] < unreachable)
                consider_end(c, s, search.cost[c][s], search.back[c][s]);
        }
    }

    // Back from the chosen end to the entry, then forward, sending.
    struct Planned {
        Back back;
        int column; // where the step lands
        int state;
    };
    Planned steps[2 * (screen_columns + 2)];
    int count = 0;
    Back b = end_back;
    int column = end_column;
    int state = end_state;
    for (;;) {
        steps[count++] = {.back = b, .column = column, .state = state};
        if (b.step == Step::enter || count == 2 * (screen_columns + 2)) break;
        column = b.column;
        state = b.state;
        b = search.back[column][state];
    }
    ++k.rows_drawn;
    const bool first_row = k.rows_drawn == 1;
    for (int i = count - 1; i >= 0; --i) {
        const Planned& p = steps[i];
        const int from = p.back.column;
        const int colours = search.attrs[p.state];
        switch (p.back.step) {
        case Step::enter: {
            // The way in from the row before is no break in a one-row frame.
            const int breaks = k.breaks;
            send_move(k, {.column = p.column, .row = row});
            if (first_row) k.breaks = breaks;
            break;
        }
        case Step::skip: send_move(k, {.column = p.column, .row = row}); break;
        case Step::print:
        case Step::repeat: {
            send_colours(k, colours);
            const std::uint8_t ch = target_char(from);
            k.out.put(cell_glyph(ch, style.glyphs));
            const int cells = p.back.step == Step::repeat ? p.back.count : 1;
            if (cells > 1) {
                Piece rep;
                control(rep, cells - 1, 'b');
                k.out.put(rep.view());
            }
            for (int c = from; c < from + cells; ++c)
                note_cell(k, c, row, blank_fits(colours, target_char(c), target_attr(c)) ? ' ' : ch,
                          colours);
            k.shown.cursor_column = column_after(k.shown, from + cells - 1);
            break;
        }
        case Step::erase: {
            send_colours(k, colours);
            Piece ech;
            control(ech, p.back.count, 'X');
            k.out.put(ech.view());
            const int fill = style.erase_in_colour ? colours : default_attr;
            for (int c = from; c < from + p.back.count; ++c)
                note_cell(k, c, row, ' ', fill);
            k.shown.cursor_column = from;
            if (i > 0 || p.column != from) send_move(k, {.column = p.column, .row = row});
            break;
        }
        case Step::none: break;
        }
    }
}

// The first column where row `row` of `a` looks different from row
// `row_b` of `b`, or 0: the bytes are compared first, since rows that look
// alike are nearly always the same bytes.
int first_difference(std::span<const std::uint8_t, screen_bytes> a, int row_a,
                     std::span<const std::uint8_t, screen_bytes> b, int row_b, int last_column) {
    const int x = cell_offset(1, row_a), y = cell_offset(1, row_b);
    if (std::memcmp(a.data() + x, b.data() + y, static_cast<std::size_t>(2 * last_column)) == 0)
        return 0;
    for (int c = 1; c <= last_column; ++c) {
        const int i = x + 2 * (c - 1), j = y + 2 * (c - 1);
        if (cell_differs(a[i], a[i + 1], b[j], b[j + 1])) return c;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Scrolling.

struct Scroll {
    int top = 0, bottom = 0; // the region, screen rows
    int amount = 0;          // rows up (positive) or down (negative); 0: none
};

// The block of rows that the image shows moved by whole rows from where the
// terminal shows them, the one that saves most rows; amount 0 when none of
// at least three changed rows does.
Scroll find_scroll(const ShownScreen& shown, std::span<const std::uint8_t, screen_bytes> image,
                   int last_column, int last_row) {
    const std::span<const std::uint8_t, screen_bytes> cells(shown.cells);
    std::array<bool, screen_rows + 2> changed{};
    int changed_rows = 0;
    for (int r = 1; r <= last_row; ++r) {
        changed[r] = first_difference(image, r, cells, r, last_column) != 0;
        if (changed[r]) ++changed_rows;
    }
    Scroll best;
    if (changed_rows < 3) return best;
    int best_saved = 2;
    constexpr int furthest = 12;
    for (int amount = -furthest; amount <= furthest; ++amount) {
        if (amount == 0) continue;
        // Image row r shows what row r + amount shows now.
        int run_start = 0, saved = 0;
        for (int r = 1; r <= last_row + 1; ++r) {
            const int source = r + amount;
            const bool moved = r <= last_row && source >= 1 && source <= last_row &&
                               first_difference(image, r, cells, source, last_column) == 0;
            if (moved) {
                if (run_start == 0) {
                    run_start = r;
                    saved = 0;
                }
                if (changed[r]) ++saved;
                continue;
            }
            if (run_start != 0 && saved > best_saved) {
                best_saved = saved;
                best.amount = amount;
                best.top = amount > 0 ? run_start : run_start + amount;
                best.bottom = amount > 0 ? r - 1 + amount : r - 1;
            }
            run_start = 0;
        }
    }
    return best;
}

// Scrolls the region in the terminal's own colours, so the new rows are
// blank in them on every terminal and in every width, then gives the whole
// screen back as the region; the cursor is not counted on after that.
void send_scroll(Composer& k, const Scroll& s) {
    send_colours(k, default_attr);
    Piece region;
    region.put("\x1b[");
    region.put_number(s.top);
    region.put(";");
    region.put_number(s.bottom);
    region.put("r");
    k.out.put(region.view());
    const int n = s.amount > 0 ? s.amount : -s.amount;
    if (k.style.scroll_by_count) {
        Piece scroll;
        control(scroll, n, s.amount > 0 ? 'S' : 'T');
        k.out.put(scroll.view());
    } else {
        // IND at the region's foot, or RI at its head, once for each row.
        k.out.put((absolute_move(1, s.amount > 0 ? s.bottom : s.top)).view());
        for (int i = 0; i < n; ++i)
            k.out.put(s.amount > 0 ? "\x1b"
                                     "D"
                                   : "\x1bM");
    }
    k.out.put("\x1b[r");
    k.shown.cursor_row = 0;
    k.shown.cursor_column = 0;
    ++k.breaks;
    k.scrolled = true;

    std::array<std::uint8_t, screen_bytes> before = k.shown.cells;
    for (int r = s.top; r <= s.bottom; ++r) {
        const int source = r + s.amount;
        for (int c = 1; c <= screen_columns; ++c) {
            const int at = cell_offset(c, r);
            if (source >= s.top && source <= s.bottom) {
                const int from = cell_offset(c, source);
                k.shown.cells[at] = before[from];
                k.shown.cells[at + 1] = before[from + 1];
            } else {
                k.shown.cells[at] = ' ';
                k.shown.cells[at + 1] = default_attr;
            }
        }
    }
}

// A frame longer than this, drawn in more than one write, has the cursor
// hidden while it is drawn. A shorter one is shown by a terminal in one go
// as a rule, and where it is not (a slow line) the cursor seen for a moment
// in another place is no worse than seen to go out and come back, which the
// hiding itself would cost in time as well as in 12 bytes.
constexpr std::size_t hide_from_length = 160;

// The frame after any scroll: the rows, the cursor, and the cursor hidden
// around it when it is long and not one write that leaves the cursor where
// it should be.
void compose(Composer& k, const Scroll& scroll, int cursor_column, int cursor_row) {
    const std::size_t start = k.out.length;
    k.out.put("\x1b[?25l"); // no cursor flickering over the screen as it is drawn
    const std::size_t body = k.out.length;
    if (scroll.amount != 0) send_scroll(k, scroll);
    const Cursor final{.column = std::clamp(cursor_column, 1, std::max(1, k.shown.columns)),
                       .row = std::clamp(cursor_row, 1, std::max(1, k.shown.rows))};
    // The first changed column of each row, for the way on from a row.
    std::array<int, screen_rows + 2> first_change{};
    const std::span<const std::uint8_t, screen_bytes> cells(k.shown.cells);
    for (int row = 1; row <= k.last_row; ++row)
        first_change[row] = first_difference(cells, row, k.image, row, k.last_column);
    Cursor ahead = final;
    std::array<Cursor, screen_rows + 2> next{};
    for (int row = k.last_row; row >= 1; --row) {
        next[row] = ahead;
        if (first_change[row] != 0) ahead = {.column = first_change[row], .row = row};
    }
    for (int row = 1; row <= k.last_row; ++row) {
        if (first_change[row] != 0) draw_row(k, row, next[row]);
    }
    send_move(k, final);
    const bool hide = k.rows_drawn > 0 && (k.rows_drawn > 1 || k.breaks > 0 || k.scrolled) &&
                      k.out.length - body > hide_from_length;
    if (hide) {
        k.out.put("\x1b[?25h");
    } else if (!k.out.overflow) {
        std::memmove(k.out.room.data() + start, k.out.room.data() + body, k.out.length - body);
        k.out.length -= body - start;
    }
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
    const Scroll scroll =
        style.scroll_region ? find_scroll(shown, image, last_column, last_row) : Scroll{};
    auto composer = [&](ShownScreen& onto, FrameBuffer& into) {
        return Composer{.shown = onto,
                        .image = image,
                        .style = style,
                        .out = into,
                        .last_column = last_column,
                        .last_row = last_row};
    };
    if (scroll.amount == 0) {
        Composer k = composer(shown, out);
        compose(k, {}, cursor_column, cursor_row);
        return;
    }
    // Scrolled and not: whichever sends fewer bytes. Without the scroll,
    // every changed character that starts a new look costs a byte at least,
    // so when the scroll is no longer than that the other need not be made.
    ShownScreen plain = shown;
    const std::size_t start = out.length;
    Composer with = composer(shown, out);
    compose(with, scroll, cursor_column, cursor_row);
    std::size_t plain_least = 0;
    for (int row = 1; row <= last_row; ++row) {
        for (int c = 1; c <= last_column; ++c) {
            const int at = cell_offset(c, row);
            const std::uint8_t ch = image[at], attr = image[at + 1];
            if (is_blank(ch) || !cell_differs(plain.cells[at], plain.cells[at + 1], ch, attr)) {
                continue;
            }
            if (c == 1 || cell_differs(image[at - 2], image[at - 1], ch, attr)) ++plain_least;
        }
    }
    if (out.length - start <= plain_least) return;
    FrameBuffer spare{.room = spare_room};
    Composer without = composer(plain, spare);
    compose(without, {}, cursor_column, cursor_row);
    if (!spare.overflow && spare.length < out.length - start) {
        out.length = start;
        out.overflow = false;
        out.put(spare.text());
        shown = plain;
    }
}
