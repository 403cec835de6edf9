// The floor of a frame: the least bytes an encoder could send to turn what a
// terminal shows into the next screen, with the sequences that terminal is
// known to have (cursor moves, colour changes, characters, and where it has
// them, erased and repeated characters), found exactly for the encoders that
// write each changed cell once, row by row; and beside it a lower bound for
// every encoder whatever order it writes in, the sum of three bounds on bytes
// of different kinds. bench/README.md says why each is what it claims.
// Where the terminal can scroll a region, scrolling first is weighed too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/console.h"
#include "terminal/present.h"

struct FloorScreen {
    std::span<const std::uint8_t, screen_bytes> cells;
    int column = 1, row = 1; // the cursor
    int attr = -1;           // the colours in force; -1: any (the bound takes the best)
};

struct Floor {
    // The floor: the least bytes, found exactly, of the encoders that write
    // every changed cell once, the rows from the top and each from the left.
    std::size_t least = 0;
    // A lower bound for every encoder, in three parts: the painting, the
    // colour changes, the moves.
    std::size_t paint = 0, colours = 0, moves = 0;
    std::size_t bells = 0;   // in both
    bool moves_exact = true; // the moves' part solved exactly, not bounded by its dual
    bool least_scrolled = false, bound_scrolled = false; // that of scrolling first
    std::size_t floor() const { return least + bells; }
    std::size_t bound() const { return paint + colours + moves + bells; }
};

// The floor from `before` to the image `after` with the cursor left at
// (column, row), on a terminal of 80 x 25 that does what `terminal` says.
Floor frame_floor(const FloorScreen& before, std::span<const std::uint8_t, screen_bytes> after,
                  int column, int row, int bells, const TerminalStyle& terminal);
