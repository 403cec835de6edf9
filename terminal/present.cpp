// Turning the console image into terminal output, frame by frame: which rows
// changed, whether a block of rows moved as a whole is better scrolled into
// place first, each changed row planned and sent (row_plan.h), then the
// cursor put where the console's is, hidden meanwhile when the frame is long.
#include "terminal/present.h"

#include <algorithm>
#include <cstring>

#include "console/cell.h"
#include "terminal/colours.h"
#include "terminal/moves.h"
#include "terminal/row_plan.h"
#include "terminal/sequences.h"

namespace {

// The first column where row `row_a` of `a` looks different from row
// `row_b` of `b`, or 0: the bytes are compared first, since rows that look
// alike are nearly always the same bytes.
int first_difference(std::span<const std::uint8_t, screen_bytes> a, int row_a,
                     std::span<const std::uint8_t, screen_bytes> b, int row_b, int last_column) {
    const int x = cell_offset(1, row_a), y = cell_offset(1, row_b);
    if (std::memcmp(a.data() + x, b.data() + y, static_cast<std::size_t>(2 * last_column)) == 0)
        return 0;
    for (int c = 1; c <= last_column; ++c) {
        if (!cell_at(a, c, row_a).looks_like(cell_at(b, c, row_b))) return c;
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
void send_scroll(Frame& f, const Scroll& s) {
    send_colours(f, default_attr);
    Written written{.out = f.out, .glyphs = f.style.glyphs};
    written.text("\x1b[");
    written.number(s.top);
    written.text(";");
    written.number(s.bottom);
    written.text("r");
    const int n = s.amount > 0 ? s.amount : -s.amount;
    if (f.style.kind.scroll_by_count) {
        put_control(written, n, s.amount > 0 ? 'S' : 'T');
    } else {
        // IND at the region's foot, or RI at its head, once for each row.
        put_absolute_move(f.out, 1, s.amount > 0 ? s.bottom : s.top);
        for (int i = 0; i < n; ++i)
            written.text(s.amount > 0 ? "\x1b"
                                        "D"
                                      : "\x1bM");
    }
    written.text("\x1b[r");
    f.shown.cursor_row = 0;
    f.shown.cursor_column = 0;
    ++f.jumps;
    f.scrolled = true;

    std::array<std::uint8_t, screen_bytes> before = f.shown.cells;
    for (int r = s.top; r <= s.bottom; ++r) {
        const int source = r + s.amount;
        for (int c = 1; c <= screen_columns; ++c) {
            const int at = cell_offset(c, r);
            if (source >= s.top && source <= s.bottom) {
                const int from = cell_offset(c, source);
                f.shown.cells[at] = before[from];
                f.shown.cells[at + 1] = before[from + 1];
            } else {
                f.shown.cells[at] = ' ';
                f.shown.cells[at + 1] = default_attr;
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

RowPlan row_plan;

// Room for a frame composed a second way, to keep whichever is shorter.
char spare_room[frame_room];

// The frame after any scroll: the rows, the cursor, and the cursor hidden
// around it when it is long and not one write that leaves the cursor where
// it should be.
void compose(Frame& f, const Scroll& scroll, int cursor_column, int cursor_row) {
    const std::size_t start = f.out.length;
    f.out.put("\x1b[?25l"); // no cursor flickering over the screen as it is drawn
    const std::size_t body = f.out.length;
    if (scroll.amount != 0) send_scroll(f, scroll);
    const Cursor final{.column = std::clamp(cursor_column, 1, std::max(1, f.shown.columns)),
                       .row = std::clamp(cursor_row, 1, std::max(1, f.shown.rows))};
    // The first changed column of each row, for the way on from a row.
    std::array<int, screen_rows + 2> first_change{};
    const std::span<const std::uint8_t, screen_bytes> cells(f.shown.cells);
    for (int row = 1; row <= f.last_row; ++row)
        first_change[row] = first_difference(cells, row, f.image, row, f.last_column);
    Cursor ahead = final;
    std::array<Cursor, screen_rows + 2> next{};
    for (int row = f.last_row; row >= 1; --row) {
        next[row] = ahead;
        if (first_change[row] != 0) ahead = {.column = first_change[row], .row = row};
    }
    for (int row = 1; row <= f.last_row; ++row) {
        if (first_change[row] != 0 && plan_row(f, row, next[row], row_plan))
            send_row(f, row, row_plan);
    }
    send_move(f, final);
    const bool hide = f.rows_drawn > 0 && (f.rows_drawn > 1 || f.jumps > 0 || f.scrolled) &&
                      f.out.length - body > hide_from_length;
    if (hide) {
        f.out.put("\x1b[?25h");
    } else if (!f.out.overflow) {
        if (!f.out.count_only)
            std::memmove(f.out.room.data() + start, f.out.room.data() + body, f.out.length - body);
        f.out.length -= body - start;
    }
}

} // namespace

void FrameBuffer::put(std::string_view text) {
    if (count_only) {
        length += text.size();
        return;
    }
    if (text.size() > room.size() - length) {
        overflow = true;
        return;
    }
    std::memcpy(room.data() + length, text.data(), text.size());
    length += text.size();
}

bool cell_differs(std::uint8_t shown_char, std::uint8_t shown_attr, std::uint8_t ch,
                  std::uint8_t attr) {
    return !Cell{.ch = shown_char, .attr = shown_attr}.looks_like({.ch = ch, .attr = attr});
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
        style.kind.scroll_region ? find_scroll(shown, image, last_column, last_row) : Scroll{};
    auto frame = [&](ShownScreen& onto, FrameBuffer& into) {
        return Frame{.shown = onto,
                     .image = image,
                     .style = style,
                     .out = into,
                     .last_column = last_column,
                     .last_row = last_row};
    };
    if (scroll.amount == 0) {
        Frame f = frame(shown, out);
        compose(f, {}, cursor_column, cursor_row);
        return;
    }
    // Scrolled and not: whichever sends fewer bytes. Without the scroll,
    // every changed character that starts a new look costs a byte at least,
    // so when the scroll is no longer than that the other need not be made.
    ShownScreen plain = shown;
    const std::size_t start = out.length;
    Frame with = frame(shown, out);
    compose(with, scroll, cursor_column, cursor_row);
    std::size_t plain_least = 0;
    for (int row = 1; row <= last_row; ++row) {
        for (int c = 1; c <= last_column; ++c) {
            const Cell want = cell_at(image, c, row);
            if (want.blank() || cell_at(plain.cells, c, row).looks_like(want)) continue;
            if (c == 1 || !cell_at(image, c - 1, row).looks_like(want)) ++plain_least;
        }
    }
    if (out.length - start <= plain_least) return;
    FrameBuffer spare{.room = spare_room};
    Frame without = frame(plain, spare);
    compose(without, {}, cursor_column, cursor_row);
    if (!spare.overflow && spare.length < out.length - start) {
        out.length = start;
        out.overflow = false;
        out.put(spare.text());
        shown = plain;
    }
}
