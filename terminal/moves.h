// Cursor moves: from where the cursor is to a cell, the cheapest of the forms
// a terminal has (absolute, relative, to a column or a row, carriage return,
// backspaces, line feeds, index, next line, or writing the cells on the way
// again), chosen by one routine that measures each form by the same code that
// writes it.
#pragma once

#include <cstdint>

#include "terminal/present.h"
#include "terminal/sequences.h"

// Where the cursor is, as far as the bytes sent tell: row 0 when not known at
// all, column 0 when only its row is known.
struct Cursor {
    int column = 0;
    int row = 0;
};

// The way to the row, then the way along it.
enum class Down : std::uint8_t {
    none,       // already on the row
    relative,   // CUU, CUD
    to_row,     // VPA
    line_feeds, // LF, where the line discipline leaves it bare
    index,      // IND, RI: one row down or up
    next_line,  // NEL: the start of the next row
    absolute,   // CUP: row and column at once
};
enum class Along : std::uint8_t {
    none,
    relative,          // CUF, CUB
    to_column,         // CHA
    return_then_right, // CR, then CUF
    backspaces,        // BS, up to three
    again,             // the cells on the way written again as they are
};

struct Move;
int again_length(const ShownScreen& shown, int attr, int row, int from, int to,
                 const TerminalStyle& style);

struct Move {
    Cursor from, to;
    Down down = Down::none;
    Along along = Along::none;
    int length = 0;
    // Cells written again are a write, not a jump of the cursor.
    bool writes_cells() const { return down == Down::none && along == Along::again; }
};

// The way from one row to another before the way along it: the first of
// the shortest forms, the same whatever the columns.
struct RowChange {
    Down down = Down::none;
    int length = 0;
};
RowChange plan_row_change(int from_row, int to_row, const TerminalStyle& style);

// The cheapest way from `from` to `to` with the colours `attr` in force
// (-1: not known), which writing cells again must match. The row search,
// which asks for many moves between the same two rows, gives the change of
// row it has found for them.
Move plan_move(const ShownScreen& shown, Cursor from, int attr, Cursor to,
               const TerminalStyle& style);
Move plan_move(const ShownScreen& shown, Cursor from, int attr, Cursor to,
               const TerminalStyle& style, const RowChange& change);
// Along row `row` from a known column: the part of plan_move the row search
// asks for at nearly every column it passes.
Move plan_across(const ShownScreen& shown, int attr, int row, int from, int to,
                 const TerminalStyle& style);
// To the right, the whole of plan_across: CHA and CR name a column at least
// as far off as the distance, so neither is ever shorter than CUF; only the
// cells on the way written again can be, when there are fewer of them than
// CUF has bytes.
inline Move plan_right(const ShownScreen& shown, int attr, int row, int from, int to,
                       const TerminalStyle& style) {
    Move m{.from = {.column = from, .row = row},
           .to = {.column = to, .row = row},
           .along = Along::relative,
           .length = control_length(to - from)};
    if (to - from < m.length && attr >= 0) {
        const int again = again_length(shown, attr, row, from, to, style);
        if (again >= 0 && again < m.length) {
            m.along = Along::again;
            m.length = again;
        }
    }
    return m;
}
void put_move(FrameBuffer& out, const Move& move, const ShownScreen& shown,
              const TerminalStyle& style);
// CUP to (column, row), the row and column left out where they are 1.
void put_absolute_move(FrameBuffer& out, int column, int row);
