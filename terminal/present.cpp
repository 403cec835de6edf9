// Turning the console image into terminal output, frame by frame: which rows
// changed, whether a block of rows moved as a whole is better scrolled into
// place first, each changed row planned and sent (row_plan.h), then the
// cursor put where the console's is, hidden meanwhile when the frame is long.
#include "terminal/present.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/cell.h"
#include "terminal/colours.h"
#include "terminal/moves.h"
#include "terminal/row_plan.h"
#include "terminal/sequences.h"

namespace {

// The first column where the row of cells at x looks different from the
// one at y, or 0: four cells at a time, each cell only where their bytes
// differ.
int first_look_difference(const std::uint8_t* x, const std::uint8_t* y, int last_column) {
    for (int c = 1; c <= last_column; c += 4, x += 8, y += 8) {
        const int cells = std::min(4, last_column - c + 1);
        if (cells == 4) {
            std::uint64_t p = 0, q = 0;
            std::memcpy(&p, x, 8);
            std::memcpy(&q, y, 8);
            if (p == q) continue;
        }
        for (int k = 0; k < cells; ++k) {
            const Cell p{.ch = x[2 * k], .attr = x[2 * k + 1]};
            if (!p.looks_like({.ch = y[2 * k], .attr = y[2 * k + 1]})) return c + k;
        }
    }
    return 0;
}

// The first column where row `row_a` of `a` looks different from row
// `row_b` of `b`, or 0. The bytes of the whole row are compared first, since
// cells that look alike are nearly always the same bytes.
int first_difference(std::span<const std::uint8_t, screen_bytes> a, int row_a,
                     std::span<const std::uint8_t, screen_bytes> b, int row_b, int last_column) {
    const std::uint8_t* x = a.data() + cell_offset(1, row_a);
    const std::uint8_t* y = b.data() + cell_offset(1, row_b);
    if (std::memcmp(x, y, static_cast<std::size_t>(2 * last_column)) == 0) return 0;
    return first_look_difference(x, y, last_column);
}

// The first changed column of each row as the frame starts, 0 where the row
// has not changed: found once, for the scroll search and for each way the
// frame is composed.
using FirstChanges = std::array<int, screen_rows + 2>;

// The rows from `from_row` to `to_row` that changed, and their number.
int find_first_changes(const ShownScreen& shown, std::span<const std::uint8_t, screen_bytes> image,
                       int last_column, int from_row, int to_row, FirstChanges& first) {
    const std::span<const std::uint8_t, screen_bytes> cells(shown.cells);
    int changed = 0;
    for (int row = from_row; row <= to_row; ++row) {
        first[row] = first_difference(cells, row, image, row, last_column);
        if (first[row] != 0) ++changed;
    }
    return changed;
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
                   const FirstChanges& first_change, int changed_rows, int last_column,
                   int last_row) {
    const std::span<const std::uint8_t, screen_bytes> cells(shown.cells);
    auto changed = [&first_change](int r) { return first_change[r] != 0; };
    Scroll best;
    if (changed_rows < 3) return best;
    // Image row r shows what row source shows now. Rows of other screens
    // nearly always differ, and early in the row: compared look by look
    // from the start, not first as bytes.
    auto moved = [&](int r, int source) {
        return source >= 1 && source <= last_row &&
               first_look_difference(image.data() + cell_offset(1, r),
                                     cells.data() + cell_offset(1, source), last_column) == 0;
    };
    int best_saved = 2;
    constexpr int furthest = 12;
    for (int amount = -furthest; amount <= furthest; ++amount) {
        if (amount == 0) continue;
        // Only the changed rows count as saved, so an amount that moves no
        // more of them in all than the best block saves cannot save more in
        // one block: its unchanged rows need not be compared.
        std::array<bool, screen_rows + 2> moved_row{};
        int moved_changed = 0;
        for (int r = 1; r <= last_row; ++r) {
            if (!changed(r)) continue;
            moved_row[r] = moved(r, r + amount);
            if (moved_row[r]) ++moved_changed;
        }
        if (moved_changed <= best_saved) continue;
        int run_start = 0, saved = 0;
        for (int r = 1; r <= last_row + 1; ++r) {
            const bool row_moved =
                r <= last_row && (changed(r) ? moved_row[r] : moved(r, r + amount));
            if (row_moved) {
                if (run_start == 0) {
                    run_start = r;
                    saved = 0;
                }
                if (changed(r)) ++saved;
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
    Written written{.out = f.out};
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

    // What the terminal shows now: the region's rows moved by the amount,
    // those that came into it blank in the terminal's own colours.
    const int n_rows = s.bottom - s.top + 1 - n;
    const int row_bytes = 2 * screen_columns;
    std::uint8_t* cells = f.shown.cells.data();
    const int kept_from = s.amount > 0 ? s.top + n : s.top;
    const int kept_to = s.amount > 0 ? s.top : s.top + n;
    if (n_rows > 0) {
        std::memmove(cells + cell_offset(1, kept_to), cells + cell_offset(1, kept_from),
                     static_cast<std::size_t>(n_rows * row_bytes));
    }
    const int blank_from = s.amount > 0 ? s.bottom - std::min(n, s.bottom - s.top + 1) + 1 : s.top;
    const int blank_rows = std::min(n, s.bottom - s.top + 1);
    for (int at = cell_offset(1, blank_from); at < cell_offset(1, blank_from + blank_rows);
         at += 2) {
        cells[at] = ' ';
        cells[at + 1] = default_attr;
    }
}

// A frame longer than this, drawn in more than one write, has the cursor
// hidden while it is drawn. A shorter one is shown by a terminal in one go
// as a rule, and where it is not (a slow line) the cursor seen for a moment
// in another place is no worse than seen to go out and come back, which the
// hiding itself would cost in time as well as in 12 bytes.
constexpr std::size_t hide_from_length = 160;

// A frame with a scroll to weigh is made the way that nearly always sends
// less, and the other way is only measured, while it could still be chosen;
// only where it sends less is the frame made again that way. The row plans
// made are kept, to be sent as they are when the frame is made again, and
// for the other way where a row's plan cannot differ: the same cells, the
// cursor and the colours where it enters, the same place it goes next and
// what that row shows.
enum class Way : std::uint8_t { plain, scrolled };

// What a kept plan was made for, and where it is.
struct KeptFor {
    Cursor cursor;
    int attr = 0;
    Cursor ahead;
    std::uint8_t cells = 0, ahead_cells = 0; // which of the ways' screens they show
    std::uint8_t plan = 0;                   // in the plans, one more than its place; 0: none
};

// By row, then by way; the plans themselves in the order they are made, so
// a frame touches the memory of only the plans it makes.
struct KeptPlans {
    Scroll scroll;
    std::array<std::array<KeptFor, 2>, screen_rows + 1> made_for{};
    int plans_made = 0;
    std::array<RowPlan, 2 * screen_rows> plans{};
};

constinit KeptPlans kept;
constinit RowPlan row_plan;     // a row's plan where none is kept
constinit ShownScreen measured; // the terminal as a frame being measured would leave it
constinit ShownScreen made;     // as the way made first leaves it, until that way is chosen
constinit ShownScreen cut_base; // after the scroll of the frame whose cuts were noted

// Which screen row `row` shows while the frame is composed `way`: the same
// as the other way's outside the scroll region.
std::uint8_t cells_of(int row, Way way) {
    const bool moved = way == Way::scrolled && row >= kept.scroll.top && row <= kept.scroll.bottom;
    return moved ? 1 : 0;
}

// The plan for the row: kept from measuring where it fits, else made (and
// kept when there is a scroll to weigh).
const RowPlan* plan_for(const Frame& f, int row, Cursor ahead, const Way* way) {
    if (!way) return plan_row(f, row, ahead, row_plan) ? &row_plan : nullptr;
    const Cursor cursor = cursor_of(f.shown);
    // A row above this one has been drawn this frame, so what it shows may
    // depend on the way.
    const std::uint8_t ahead_cells = ahead.row < row
                                         ? static_cast<std::uint8_t>(2 + static_cast<int>(*way))
                                         : cells_of(ahead.row, *way);
    const std::uint8_t cells = cells_of(row, *way);
    const KeptFor wanted{.cursor = cursor,
                         .attr = f.shown.attr,
                         .ahead = ahead,
                         .cells = cells,
                         .ahead_cells = ahead_cells};
    auto same = [&wanted](const KeptFor& k) {
        return k.cells == wanted.cells && k.ahead_cells == wanted.ahead_cells &&
               k.cursor.column == wanted.cursor.column && k.cursor.row == wanted.cursor.row &&
               k.attr == wanted.attr && k.ahead.column == wanted.ahead.column &&
               k.ahead.row == wanted.ahead.row;
    };
    for (const KeptFor& k : kept.made_for[row]) {
        if (k.plan != 0 && same(k)) return &kept.plans[k.plan - 1u];
    }
    // Each way plans a row once, so there is always room; were there none,
    // the plan would only go unkept.
    if (kept.plans_made == static_cast<int>(kept.plans.size()))
        return plan_row(f, row, ahead, row_plan) ? &row_plan : nullptr;
    KeptFor& k = kept.made_for[row][static_cast<std::size_t>(*way)];
    k = wanted;
    RowPlan& plan = kept.plans[static_cast<std::size_t>(kept.plans_made)];
    if (!plan_row(f, row, ahead, plan)) return nullptr;
    k.plan = static_cast<std::uint8_t>(++kept.plans_made);
    return &plan;
}

// The least bytes a row can be drawn in: every run of one look in it with a
// changed cell takes a character, a repeat or an erase of that look, so its
// character's bytes at least (a blank's one).
std::size_t least_row_bytes(const Frame& f, int row, int first_change) {
    std::size_t least = 0;
    Cell run{.ch = 0, .attr = 0}; // the look of the run whose change has been counted
    bool counted = false;
    for (int c = first_change; c <= f.last_column; ++c) {
        const Cell want = cell_at(f.image, c, row);
        if (counted && want.looks_like(run)) continue;
        counted = false;
        if (cell_at(f.shown.cells, c, row).looks_like(want)) continue;
        least += f.glyphs.length[want.ch];
        run = want;
        counted = true;
    }
    return least;
}

// The least the changed rows from each row down can be drawn in, added up
// from the top only until they pass `bound`: false when they do.
bool find_least_from(const Frame& f, const FirstChanges& first_change, std::size_t bound,
                     std::array<std::size_t, screen_rows + 2>& least_from) {
    std::size_t all = 0;
    for (int row = 1; row <= f.last_row; ++row) {
        least_from[row] = first_change[row] != 0 ? least_row_bytes(f, row, first_change[row]) : 0;
        all += least_from[row];
        if (all > bound) return false;
    }
    for (int row = f.last_row - 1; row >= 1; --row)
        least_from[row] += least_from[row + 1];
    return true;
}

constexpr std::size_t no_limit = SIZE_MAX;

// The frame after any scroll: the rows, the cursor, and the cursor hidden
// around it when it is long and not one write that leaves the cursor where
// it should be (or shown again after a frame cut short). `way` is given
// where there is a scroll to weigh; `cuts`, where the frame made is to note
// its cuts. A frame measured against a `limit` is measured only while it
// could still send no more: false once it cannot, with only some of it
// counted.
bool compose(Frame& f, const Scroll& scroll, FirstChanges first_change, int cursor_column,
             int cursor_row, const Way* way, FrameCuts* cuts, std::size_t limit = no_limit) {
    const std::size_t start = f.out.length;
    const bool was_hidden = f.shown.cursor_hidden;
    // No cursor flickering over the screen as it is drawn.
    if (!was_hidden) f.out.put("\x1b[?25l");
    const std::size_t body = f.out.length;
    if (scroll.amount != 0) {
        send_scroll(f, scroll);
        find_first_changes(f.shown, f.image, f.last_column, scroll.top, scroll.bottom,
                           first_change);
    }
    if (cuts) {
        cuts->count = 0;
        cut_base = f.shown;
    }
    std::array<std::size_t, screen_rows + 2> least_from{};
    if (limit != no_limit) {
        const std::size_t sent = f.out.length - body;
        if (sent > limit || !find_least_from(f, first_change, limit - sent, least_from))
            return false;
    }
    const Cursor final{.column = std::clamp(cursor_column, 1, std::max(1, f.shown.columns)),
                       .row = std::clamp(cursor_row, 1, std::max(1, f.shown.rows))};
    // The first change of the next changed row is the way on from a row.
    Cursor ahead = final;
    std::array<Cursor, screen_rows + 2> next{};
    for (int row = f.last_row; row >= 1; --row) {
        next[row] = ahead;
        if (first_change[row] != 0) ahead = {.column = first_change[row], .row = row};
    }
    for (int row = 1; row <= f.last_row; ++row) {
        if (first_change[row] == 0) continue;
        if (limit != no_limit && f.out.length - body + least_from[row] > limit) return false;
        if (const RowPlan* plan = plan_for(f, row, next[row], way)) send_row(f, row, *plan);
        if (cuts) {
            cuts->at[static_cast<std::size_t>(cuts->count++)] = {.length = f.out.length,
                                                                 .row = row,
                                                                 .cursor_column =
                                                                     f.shown.cursor_column,
                                                                 .cursor_row = f.shown.cursor_row,
                                                                 .attr = f.shown.attr};
        }
    }
    send_move(f, final);
    const bool hide =
        was_hidden || (f.rows_drawn > 0 && (f.rows_drawn > 1 || f.jumps > 0 || f.scrolled) &&
                       f.out.length - body > hide_from_length);
    f.shown.cursor_hidden = false;
    if (hide) {
        f.out.put("\x1b[?25h");
    } else if (!f.out.overflow) {
        // A short frame goes whole, and its cuts would have moved.
        if (cuts) cuts->count = 0;
        if (!f.out.count_only)
            std::memmove(f.out.room.data() + start, f.out.room.data() + body, f.out.length - body);
        f.out.length -= body - start;
    }
    return true;
}

// The rows a way leaves to draw: a scroll moves the rows of its block into
// place and brings in blank ones in the terminal's own colours, to be drawn
// unless the image shows them so.
int rows_to_draw(std::span<const std::uint8_t, screen_bytes> image,
                 const FirstChanges& first_change, const Scroll& scroll, int last_column,
                 int last_row) {
    const int n = scroll.amount > 0 ? scroll.amount : -scroll.amount;
    int rows = 0;
    for (int row = 1; row <= last_row; ++row) {
        if (scroll.amount == 0 || row < scroll.top || row > scroll.bottom) {
            if (first_change[row] != 0) ++rows;
            continue;
        }
        const bool brought_in = scroll.amount > 0 ? row > scroll.bottom - n : row < scroll.top + n;
        if (!brought_in) continue;
        constexpr Cell own_blank{};
        for (int c = 1; c <= last_column; ++c) {
            if (!own_blank.looks_like(cell_at(image, c, row))) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

} // namespace

void FrameBuffer::put_number(int n) {
    char digits[12];
    int count = 0;
    do {
        digits[11 - count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < 12);
    put({digits + 12 - count, static_cast<std::size_t>(count)});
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
                   int cursor_column, int cursor_row, const TerminalStyle& style, FrameBuffer& out,
                   FrameCuts* cuts) {
    const int last_column = std::min(screen_columns, shown.columns);
    const int last_row = std::min(screen_rows, shown.rows);
    FirstChanges first_change{};
    const int changed_rows =
        find_first_changes(shown, image, last_column, 1, last_row, first_change);
    const Scroll scroll =
        style.kind.scroll_region
            ? find_scroll(shown, image, first_change, changed_rows, last_column, last_row)
            : Scroll{};
    auto frame = [&](ShownScreen& onto, FrameBuffer& into) {
        return Frame{.shown = onto,
                     .image = image,
                     .style = style,
                     .out = into,
                     .glyphs = glyph_table(style.glyphs),
                     .last_column = last_column,
                     .last_row = last_row};
    };
    if (scroll.amount == 0) {
        Frame f = frame(shown, out);
        compose(f, {}, first_change, cursor_column, cursor_row, nullptr, cuts);
        return;
    }
    // Scrolled unless the frame sends fewer bytes without the scroll. The way
    // with fewer rows to draw, nearly always the shorter, is made first; the
    // other is measured without being made, and only while it could still be
    // chosen.
    kept.scroll = scroll;
    for (auto& row : kept.made_for)
        row = {};
    kept.plans_made = 0;
    auto measure = [&](Way way, std::size_t limit) {
        measured = shown;
        FrameBuffer counted{.room = {}, .count_only = true};
        Frame f = frame(measured, counted);
        const bool whole = compose(f, way == Way::scrolled ? scroll : Scroll{}, first_change,
                                   cursor_column, cursor_row, &way, nullptr, limit);
        return whole ? counted.length : limit + 1;
    };
    auto make = [&](ShownScreen& onto, Way way) {
        Frame f = frame(onto, out);
        compose(f, way == Way::scrolled ? scroll : Scroll{}, first_change, cursor_column,
                cursor_row, &way, cuts);
    };
    const bool scrolled_first = rows_to_draw(image, first_change, scroll, last_column, last_row) <=
                                rows_to_draw(image, first_change, {}, last_column, last_row);
    const Way first = scrolled_first ? Way::scrolled : Way::plain;
    const std::size_t start = out.length;
    const bool overflow = out.overflow;
    made = shown;
    make(made, first);
    // The room holds the costliest frame, so nothing made is left uncounted.
    const std::size_t first_length = out.length - start;
    // Of two ways that send as much, the scrolled one is taken.
    const bool keep_first = scrolled_first ? !(measure(Way::plain, first_length - 1) < first_length)
                                           : measure(Way::scrolled, first_length) > first_length;
    if (keep_first) {
        shown = made;
        return;
    }
    out.length = start;
    out.overflow = overflow;
    make(shown, scrolled_first ? Way::plain : Way::scrolled);
}

void present_cut(ShownScreen& shown, const FrameCuts& cuts, int index) {
    if (cuts.count <= 0) return; // the frame went whole
    const FrameCut& cut = cuts.at[static_cast<std::size_t>(std::clamp(index, 0, cuts.count - 1))];
    // The rows below the cut show what they showed after the frame's scroll.
    const int from = cell_offset(1, cut.row + 1);
    std::memcpy(shown.cells.data() + from, cut_base.cells.data() + from,
                static_cast<std::size_t>(screen_bytes - from));
    shown.cursor_column = cut.cursor_column;
    shown.cursor_row = cut.cursor_row;
    shown.attr = cut.attr;
    shown.cursor_hidden = true;
}
