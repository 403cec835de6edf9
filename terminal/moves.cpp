// Cursor moves (moves.h). Each form is written by one routine over a sink
// (sequences.h): counted, it gives the form's length to choose by; written,
// the bytes. The choice keeps the first of equally short forms, in the
// order they are tried here.
#include "terminal/moves.h"

#include "console/cell.h"
#include "terminal/sequences.h"

namespace {

template <class Out> void put_down(Out& out, Down down, Cursor from, Cursor to) {
    const int n = to.row - from.row;
    switch (down) {
    case Down::none: break;
    case Down::relative: put_control(out, n > 0 ? n : -n, n > 0 ? 'B' : 'A'); break;
    case Down::to_row: put_control(out, to.row, 'd'); break;
    case Down::line_feeds:
        for (int i = 0; i < n; ++i)
            out.text("\n");
        break;
    case Down::index:
        out.text(n > 0 ? "\x1b"
                         "D"
                       : "\x1bM");
        break;
    case Down::next_line:
        out.text("\x1b"
                 "E");
        break;
    case Down::absolute:
        out.text("\x1b[");
        if (to.row != 1) out.number(to.row);
        if (to.column != 1) {
            out.text(";"); // an empty row parameter is row 1
            out.number(to.column);
        }
        out.text("H");
        break;
    }
}

// Along row `row` from column `from` (0: not known) to column `to`.
template <class Out>
void put_along(Out& out, Along along, int from, int to, int row, const ShownScreen& shown) {
    switch (along) {
    case Along::none: break;
    case Along::relative:
        put_control(out, to > from ? to - from : from - to, to > from ? 'C' : 'D');
        break;
    case Along::to_column: put_control(out, to, 'G'); break;
    case Along::return_then_right:
        out.text("\r");
        if (to > 1) put_control(out, to - 1, 'C');
        break;
    case Along::backspaces:
        for (int i = 0; i < from - to; ++i)
            out.text("\b");
        break;
    case Along::again:
        for (int c = from; c < to; ++c)
            out.glyph(shown.cells[cell_offset(c, row)]);
        break;
    }
}

// After NEL the way along starts from the first column.
int along_from(const Move& m) {
    return m.down == Down::next_line ? 1 : m.from.column;
}

int down_length(Down down, Cursor from, Cursor to) {
    Counted counted;
    put_down(counted, down, from, to);
    return counted.length;
}

int along_length(Along along, int from, int to, int row, const ShownScreen& shown,
                 GlyphStyle glyphs) {
    Counted counted{.glyphs = along == Along::again ? &glyph_table(glyphs) : nullptr};
    put_along(counted, along, from, to, row, shown);
    return counted.length;
}

// Whether the cells from `from` up to `to` of the row can be written again as
// they stand with the colours `attr` in force: in those colours, or blanks
// whose background they show.
bool writable_again(const ShownScreen& shown, int attr, int row, int from, int to) {
    const Cell blank_in_force{.ch = ' ', .attr = static_cast<std::uint8_t>(attr)};
    for (int c = from; c < to; ++c) {
        const Cell shown_cell = cell_at(shown.cells, c, row);
        if (shown_cell.attr != attr &&
            !(shown_cell.blank() && blank_in_force.looks_like(shown_cell)))
            return false;
    }
    return true;
}

// To a column of the row when the cursor's column there is not known.
Move across_from_unknown(Cursor to, const ShownScreen& shown, const TerminalStyle& style) {
    Move best{.from = {.column = 0, .row = to.row}, .to = to, .along = Along::to_column};
    best.length = along_length(Along::to_column, 0, to.column, to.row, shown, style.glyphs);
    const int cr =
        along_length(Along::return_then_right, 0, to.column, to.row, shown, style.glyphs);
    if (cr < best.length) {
        best.along = Along::return_then_right;
        best.length = cr;
    }
    return best;
}

} // namespace

int again_length(const ShownScreen& shown, int attr, int row, int from, int to,
                 const TerminalStyle& style) {
    if (!writable_again(shown, attr, row, from, to)) return -1;
    return along_length(Along::again, from, to, row, shown, style.glyphs);
}

Move plan_across(const ShownScreen& shown, int attr, int row, int from, int to,
                 const TerminalStyle& style) {
    if (to > from) return plan_right(shown, attr, row, from, to, style);
    Move best{.from = {.column = from, .row = row}, .to = {.column = to, .row = row}};
    if (to == from) return best;
    auto consider = [&](Along along) {
        const int length = along_length(along, from, to, row, shown, style.glyphs);
        if (length < best.length) {
            best.along = along;
            best.length = length;
        }
    };
    best.along = Along::relative;
    best.length = along_length(Along::relative, from, to, row, shown, style.glyphs);
    consider(Along::to_column);
    consider(Along::return_then_right);
    if (from - to <= 3) consider(Along::backspaces);
    return best;
}

RowChange plan_row_change(int from_row, int to_row, const TerminalStyle& style) {
    const Cursor from{.column = 1, .row = from_row}, to{.column = 1, .row = to_row};
    const int n = to_row - from_row;
    if (n == 0) return {};
    RowChange best{.down = Down::relative, .length = down_length(Down::relative, from, to)};
    auto consider = [&](Down down) {
        const int length = down_length(down, from, to);
        if (length < best.length) best = {.down = down, .length = length};
    };
    consider(Down::to_row);
    if (n > 0 && style.bare_line_feed && n <= 4) {
        consider(Down::line_feeds);
    } else if (n == 1 || n == -1) {
        consider(Down::index);
    }
    return best;
}

Move plan_move(const ShownScreen& shown, Cursor from, int attr, Cursor to,
               const TerminalStyle& style) {
    return plan_move(shown, from, attr, to, style, plan_row_change(from.row, to.row, style));
}

Move plan_move(const ShownScreen& shown, Cursor from, int attr, Cursor to,
               const TerminalStyle& style, const RowChange& change) {
    // Along the row to the right, the way along is shorter than CUP, which
    // takes five bytes for any column but the first.
    if (from.row == to.row && from.row != 0 && from.column != 0 && to.column > from.column)
        return plan_right(shown, attr, to.row, from.column, to.column, style);
    Move best{.from = from, .to = to, .down = Down::absolute};
    best.length = down_length(Down::absolute, from, to);
    if (from.row == 0) return best;
    if (from.row == to.row && from.column == to.column) return {.from = from, .to = to};

    // The way to the row, then the way along it; or NEL, to the start of
    // the next row in two bytes, then along it.
    const Move along = from.column == 0
                           ? across_from_unknown(to, shown, style)
                           : plan_across(shown, attr, to.row, from.column, to.column, style);
    if (change.length + along.length < best.length) {
        best = {.from = from,
                .to = to,
                .down = change.down,
                .along = along.along,
                .length = change.length + along.length};
    }
    if (to.row - from.row == 1) {
        const Along next_along = to.column > 1 ? Along::relative : Along::none;
        const int length = down_length(Down::next_line, from, to) +
                           along_length(next_along, 1, to.column, to.row, shown, style.glyphs);
        if (length < best.length)
            best = {.from = from,
                    .to = to,
                    .down = Down::next_line,
                    .along = next_along,
                    .length = length};
    }
    return best;
}

void put_move(FrameBuffer& out, const Move& move, const ShownScreen& shown,
              const TerminalStyle& style) {
    Written written{.out = out, .glyphs = &glyph_table(style.glyphs)};
    put_down(written, move.down, move.from, move.to);
    if (move.down != Down::absolute)
        put_along(written, move.along, along_from(move), move.to.column, move.to.row, shown);
}

void put_absolute_move(FrameBuffer& out, int column, int row) {
    Written written{.out = out};
    put_down(written, Down::absolute, {}, {.column = column, .row = row});
}
