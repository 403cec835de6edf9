// What to send a terminal so that it shows the console image: only the
// cells that differ from what it shows, each row drawn the cheapest way the
// terminal allows (characters, repeats of one character, erased runs of
// blanks, cursor moves and colour changes), whole rows moved by scrolling
// where that is shorter, then the cursor put where the console's cursor is.
// It only writes bytes into a buffer and keeps its record of what the
// terminal shows; the terminal end (terminal.cpp) does the writing and
// decides what the terminal can do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "console/console.h"
#include "terminal/glyphs.h"
#include "terminal/terminal_style.h"

// What the terminal shows, as far as the bytes sent to it tell.
struct ShownScreen {
    std::array<std::uint8_t, screen_bytes> cells{};
    int columns = screen_columns; // the terminal's size; cells beyond it are not sent
    int rows = screen_rows;
    // The cursor: row 0 when not known at all, column 0 when only its row is
    // known (after a character in the last column, where terminals differ).
    int cursor_column = 0;
    int cursor_row = 0;
    int attr = -1; // the colours in force, -1 when not known
    // Hidden by a frame cut short (present_cut): the next frame shows it.
    bool cursor_hidden = false;
};

// Room for a frame at its costliest, and the modes the terminal end sends
// around it. No row's plan costs more than writing each changed cell by
// itself, so a cell takes at most a colour change (37 bytes, 24-bit colours
// both ways), its character (3) and a move along the row (5); a row is
// entered by a move of 8 at most.
inline constexpr std::size_t frame_room =
    screen_columns * screen_rows * (37 + 3 + 5) + screen_rows * 8 + 1024;

struct FrameBuffer {
    std::span<char> room;
    std::size_t length = 0;
    bool overflow = false;   // something did not fit and was left out
    bool count_only = false; // only counts what it is given: a frame measured, not made
    void put(std::string_view text) {
        if (count_only) {
            length += text.size();
        } else if (text.size() > room.size() - length) {
            overflow = true;
        } else if (text.size() <= 4) {
            // Most of what a frame is made of: a character, a short sequence.
            for (const char c : text)
                room[length++] = c;
        } else {
            std::memcpy(room.data() + length, text.data(), text.size());
            length += text.size();
        }
    }
    void put_number(int n); // in decimal
    std::string_view text() const { return {room.data(), length}; }
};

// Where a long frame may be cut short, as over a slow line when keys come
// while it is on its way: after each row it draws. What went before a cut
// shows the image, what comes after it still shows what it showed before
// the frame; the cursor is left hidden.
struct FrameCut {
    std::size_t length = 0; // where the cut falls in the frame buffer
    int row = 0;            // the last row that shows the image
    int cursor_column = 0, cursor_row = 0, attr = -1;
};
struct FrameCuts {
    int count = 0; // 0: the frame is to be sent whole (short, or nothing drawn)
    std::array<FrameCut, screen_rows> at{};
};

// Clears the terminal of that size and notes it as blank in its own colours.
void present_clear(ShownScreen& shown, int columns, int rows, FrameBuffer& out);
// The cells of the image that differ from what is shown, then the cursor to
// (column, row) of the screen. Sends nothing when nothing differs.
// With `cuts`, notes where the frame may be cut.
void present_frame(ShownScreen& shown, std::span<const std::uint8_t, screen_bytes> image,
                   int cursor_column, int cursor_row, const TerminalStyle& style, FrameBuffer& out,
                   FrameCuts* cuts = nullptr);
// What the terminal shows when the last frame went out only up to cut
// `index` of its `cuts`.
void present_cut(ShownScreen& shown, const FrameCuts& cuts, int index);
// Whether a cell of the image looks different from the shown cell.
bool cell_differs(std::uint8_t shown_char, std::uint8_t shown_attr, std::uint8_t ch,
                  std::uint8_t attr);
