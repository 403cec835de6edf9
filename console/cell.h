// A cell of the console image as a value: its character byte and attribute
// byte, read from the image where they stand, with the one rule for what a
// cell shows. Every part of the program that compares cells or skips blanks
// (the terminal end, the presenter, the pictures, the benchmark's floor)
// asks it here.
#pragma once

#include <cstdint>
#include <span>

#include "console/console.h"

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = default_attr;

    // A blank shows only its background: a space, byte 0 and the no-break
    // space (255) look alike in any colours of text.
    constexpr bool blank() const { return ch == ' ' || ch == 0 || ch == 255; }

    // The background a blank shows: 0 to 7, or 8 for attribute 0x07, which
    // stands for the terminal's own colours and so for no PC colour at all.
    constexpr int shown_background() const { return attr == default_attr ? 8 : (attr >> 4) & 7; }

    // Whether the two look the same on a terminal: the same bytes, or two
    // blanks on the same background.
    constexpr bool looks_like(Cell other) const {
        if (ch == other.ch && attr == other.attr) return true;
        return blank() && other.blank() && shown_background() == other.shown_background();
    }
};

// The cell at (column, row) of the image, from 1.
constexpr Cell cell_at(std::span<const std::uint8_t, screen_bytes> image, int column, int row) {
    const int at = cell_offset(column, row);
    return {.ch = image[at], .attr = image[at + 1]};
}
