// One changed row of a frame: planned as the cheapest way to draw it from
// where the cursor is (plan_row, a shortest-path search along the row over
// the column and the colours in force), then sent (send_row). A row whose
// changes show more colour pairs than the search keeps is sent cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "terminal/moves.h"
#include "terminal/present.h"

// What composing a frame carries from row to row.
struct Frame {
    ShownScreen& shown; // what the terminal shows, noted as each row is sent
    std::span<const std::uint8_t, screen_bytes> image;
    const TerminalStyle& style;
    FrameBuffer& out;
    const GlyphTable& glyphs;
    int last_column, last_row; // the part of the image that fits on the terminal
    int rows_drawn = 0;
    int jumps = 0; // moves of the cursor after the first row is entered, the last one among them
    bool scrolled = false;
};

Cursor cursor_of(const ShownScreen& shown);
// The cheapest move there, written, and the cursor noted there.
void send_move(Frame& frame, Cursor to);
// The colours `attr` put in force, where they are not.
void send_colours(Frame& frame, int attr);

inline constexpr int max_row_states = 24;

enum class Step : std::uint8_t {
    enter,  // the move into the row
    skip,   // a move over unchanged cells
    print,  // one cell's character
    repeat, // one character, then REP for the rest of its cells
    erase,  // ECH over a run of blanks, then a move on unless the row ends there
};

struct PlannedStep {
    Step step;
    std::uint8_t column; // where the cursor stands after it (after an erase: where it goes on to)
    std::uint8_t count;  // repeat, erase: the cells it covers
    std::uint8_t state;  // the colours it is sent in, in the plan's attrs
};

struct RowPlan {
    bool cell_by_cell = false;
    int step_count = 0;
    std::array<std::int16_t, max_row_states> attrs{}; // the colours of the search's states
    std::array<PlannedStep, screen_columns + 3> steps{};
};

// Plans row `row` as the frame stands. `ahead` is where the cursor goes
// next: the first change of a row below, or where the frame leaves it.
// False when nothing in the row changes.
bool plan_row(const Frame& frame, int row, Cursor ahead, RowPlan& plan);
// Sends the plan and notes what the row shows now.
void send_row(Frame& frame, int row, const RowPlan& plan);
