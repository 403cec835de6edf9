// The console image and the operations on it: window, cursor, colours,
// clearing, writing with wrap and scroll, the video mode byte, teletype and
// the direct cell store. Key input, the bell and showing the image belong to
// the attached end (end.h).
#include "console/console.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "console/end.h"

namespace {

// The cursor is kept in screen coordinates; the getters give it relative to
// the window, as the screens count positions.
struct ConsoleState {
    std::array<std::uint8_t, screen_bytes> image{};
    ConsoleWindow window{1, 1, screen_columns, screen_rows};
    int column = 1; // screen column of the cursor
    int row = 1;    // screen row of the cursor
    int text = 7;   // light grey on black: the terminal's own colours
    int background = 0;
    int mode_byte = 0;                                    // nothing known until a mode is set
    std::array<std::uint8_t, screen_rows + 1> tap_keys{}; // by screen row, from 1
    const ConsoleEnd* end = nullptr;
};

ConsoleState state;

std::uint8_t current_attr() {
    return static_cast<std::uint8_t>(((state.background & 0x07) << 4) | (state.text & 0x0F));
}

void blank_row(int row, std::uint8_t attr) {
    for (int c = state.window.left; c <= state.window.right; ++c) {
        const int at = cell_offset(c, row);
        state.image[at] = ' ';
        state.image[at + 1] = attr;
    }
}

void scroll_window_up() {
    const ConsoleWindow& w = state.window;
    for (int r = w.top; r < w.bottom; ++r) {
        for (int c = w.left; c <= w.right; ++c) {
            const int to = cell_offset(c, r);
            const int from = cell_offset(c, r + 1);
            state.image[to] = state.image[from];
            state.image[to + 1] = state.image[from + 1];
        }
    }
    blank_row(w.bottom, current_attr());
}

void line_feed() {
    if (state.row < state.window.bottom) {
        ++state.row;
    } else {
        scroll_window_up();
    }
}

void advance_cursor() {
    if (state.column < state.window.right) {
        ++state.column;
        return;
    }
    state.column = state.window.left;
    line_feed();
}

// Shared by the string write and the teletype: they differ only in whether
// a shown character takes the current colours and whether BS may erase.
void write_char(std::uint8_t ch, bool keep_attr) {
    switch (ch) {
    case 7: console_bell(); return;
    case 8:
        if (state.column > state.window.left) --state.column;
        return;
    case 10: line_feed(); return;
    case 13: state.column = state.window.left; return;
    default: break;
    }
    const int at = cell_offset(state.column, state.row);
    state.image[at] = ch;
    if (!keep_attr) state.image[at + 1] = current_attr();
    advance_cursor();
}

[[noreturn]] void no_end() {
    std::fputs("quilon: the console has no end attached to read keys from\n", stderr);
    std::_Exit(125);
}

} // namespace

void console_attach_end(const ConsoleEnd* end) {
    state.end = end;
}

void console_reset() {
    for (int r = 1; r <= screen_rows; ++r) {
        for (int c = 1; c <= screen_columns; ++c) {
            const int at = cell_offset(c, r);
            state.image[at] = ' ';
            state.image[at + 1] = default_attr;
        }
    }
    state.window = {1, 1, screen_columns, screen_rows};
    state.column = 1;
    state.row = 1;
    state.text = 7;
    state.background = 0;
    state.mode_byte = 0;
    state.tap_keys = {};
}

void console_set_window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > screen_columns || bottom > screen_rows || left > right ||
        top > bottom) {
        return;
    }
    state.window = {left, top, right, bottom};
    state.column = left;
    state.row = top;
}

void console_move_cursor(int column, int row) {
    const ConsoleWindow& w = state.window;
    const int c = w.left + column - 1;
    const int r = w.top + row - 1;
    if (column < 1 || row < 1 || c > w.right || r > w.bottom) return;
    state.column = c;
    state.row = r;
}

void console_clear_window() {
    for (int r = state.window.top; r <= state.window.bottom; ++r)
        blank_row(r, current_attr());
    state.column = state.window.left;
    state.row = state.window.top;
    state.tap_keys = {};
}

void console_set_text_colour(int colour) {
    state.text = colour & 0x0F;
}
void console_set_background(int colour) {
    state.background = colour & 0x07;
}

void console_put_char(std::uint8_t ch) {
    write_char(ch, false);
}

void console_put_glyph(std::uint8_t ch) {
    const int at = cell_offset(state.column, state.row);
    state.image[at] = ch;
    state.image[at + 1] = current_attr();
    advance_cursor();
}

void console_put_text(std::string_view text) {
    for (char ch : text)
        write_char(static_cast<std::uint8_t>(ch), false);
}

int console_read_key() {
    if (!state.end) no_end();
    return state.end->read_key();
}

bool console_key_waiting() {
    return state.end && state.end->key_waiting();
}

void console_bell() {
    if (state.end) state.end->bell();
}

void console_set_video_mode(int mode) {
    // Setting a mode clears the screen, as on the PC. Only the colour text
    // mode exists here, and only where the end can show 80 x 25 cells.
    const bool usable = mode == video_mode_colour_text && state.end && state.end->display_usable();
    const ConsoleWindow window = state.window;
    state.window = {1, 1, screen_columns, screen_rows};
    for (int r = 1; r <= screen_rows; ++r)
        blank_row(r, default_attr);
    state.window = window;
    state.column = window.left;
    state.row = window.top;
    state.mode_byte = usable ? video_mode_colour_text : 0;
}

int console_video_mode() {
    return state.mode_byte;
}

// The teletype keeps to the text window like the string write; the screens
// only ever echo typed text inside the window.
void console_teletype(std::uint8_t ch) {
    if (ch == 8) {
        if (state.column > state.window.left) --state.column;
        return;
    }
    write_char(ch, true);
}

void console_store_char(int offset, std::uint8_t ch) {
    // Only character bytes (even offsets) of the image can be stored.
    if (offset < 0 || offset >= screen_bytes || offset % 2 != 0) return;
    state.image[offset] = ch;
}

void console_set_tap_key(int row, std::uint8_t key) {
    const int r = state.window.top + row - 1;
    if (row < 1 || r > state.window.bottom) return;
    state.tap_keys[static_cast<std::size_t>(r)] = key;
}

std::uint8_t console_tap_key(int screen_row) {
    if (screen_row < 1 || screen_row > screen_rows) return 0;
    return state.tap_keys[static_cast<std::size_t>(screen_row)];
}

ConsoleWindow console_window() {
    return state.window;
}
int console_cursor_column() {
    return state.column - state.window.left + 1;
}
int console_cursor_row() {
    return state.row - state.window.top + 1;
}
std::span<const std::uint8_t, screen_bytes> console_image() {
    return state.image;
}

std::uint8_t console_cell_char(int column, int row) {
    return state.image[cell_offset(column, row)];
}
std::uint8_t console_cell_attr(int column, int row) {
    return state.image[cell_offset(column, row) + 1];
}

void console_set_caption(std::string_view caption) {
    if (state.end && state.end->set_caption) state.end->set_caption(caption);
}

void console_finish(std::string_view farewell) {
    if (state.end && state.end->finish) state.end->finish(farewell);
}

void console_tell_fatal(const char* format, va_list args) {
    if (!state.end || !state.end->fatal) return;
    va_list copy;
    va_copy(copy, args);
    state.end->fatal(format, copy);
    va_end(copy);
}

void console_exit(int status, std::string_view farewell) {
    console_finish(farewell);
    std::exit(status);
}
