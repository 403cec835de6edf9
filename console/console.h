// The text console every screen draws on: an image of PC colour text memory
// (80 x 25 cells, a character byte and an attribute byte each) with a text
// window, a cursor and current colours, and the operations the screens use on
// it. The image is the one truth of what is on screen; the ends (the real
// terminal in terminal/, the web page in web.h, the scripted end for tests in
// script.h) only show it and supply keys.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr int screen_bytes = screen_columns * screen_rows * 2;

// PC text colour numbers the program uses.
inline constexpr int colour_blue = 1;
inline constexpr int colour_magenta = 5;
inline constexpr int colour_light_green = 10;
inline constexpr int colour_yellow = 14;
inline constexpr int colour_white = 15;

// The attribute of a cell in the terminal's own colours, as at start.
inline constexpr std::uint8_t default_attr = 0x07;

// Where cell (column, row) of the screen, from 1, starts in the image:
// its character byte, then its attribute byte, as in colour text memory.
constexpr int cell_offset(int column, int row) {
    return 2 * (screen_columns * (row - 1) + (column - 1));
}

// Video modes of the mode byte.
inline constexpr int video_mode_colour_text = 3;
inline constexpr int video_mode_mono_text = 7;

struct ConsoleWindow {
    int left, top, right, bottom; // screen columns and rows, from 1, inclusive
};

// Set the text window; an invalid rectangle is ignored. Cursor to its top left.
void console_set_window(int left, int top, int right, int bottom);
// Move the cursor to (column, row) of the window, from 1; outside is ignored.
void console_move_cursor(int column, int row);
// Blank the window in the current colours; cursor to (1,1).
void console_clear_window();
// Current colours: text 0..15, background 0..7.
void console_set_text_colour(int colour);
void console_set_background(int colour);
// Write at the cursor in the current colours, with wrap and scroll; LF, CR,
// BS and BEL act and are not shown.
void console_put_char(std::uint8_t ch);
void console_put_text(std::string_view text);
// Shows the byte's glyph whatever it is: control bytes take a cell like any other.
void console_put_glyph(std::uint8_t ch);
// Wait for a key, no echo: 0..255; an extended key gives 0, then its scan code.
int console_read_key();
// True when a read would not wait (also before the second byte of an extended key).
bool console_key_waiting();
// Sound the bell; nothing is shown.
void console_bell();
// Set a video mode (clears the screen) and read the mode byte that is in force.
void console_set_video_mode(int mode);
int console_video_mode();
// Teletype: show the character at the cursor and move right, the cell keeping
// the colours it has (the PC's teletype takes none in text modes); BS moves
// left without erasing; LF, CR and BEL act as for a write.
void console_teletype(std::uint8_t ch);
// Store a character byte straight into the image, keeping the cell's attribute.
void console_store_char(int offset, std::uint8_t ch);
// Names what the screen shows (the file being edited), for an end that can
// show the name in a window's title when the screen's own line for it is
// out of sight.
void console_set_caption(std::string_view caption);

// Taps: a row of the window may stand for a key, which an end with a pointer
// types when the player taps or clicks that row (the summary's game lines
// type their digits). Clearing the window forgets every row's key, so no
// screen's taps outlive its drawing.
void console_set_tap_key(int row, std::uint8_t key); // row of the window; 0 for none
std::uint8_t console_tap_key(int screen_row);        // 0 where the row stands for no key

// Reading the state back (for the ends and for tests).
ConsoleWindow console_window();
int console_cursor_column(); // within the window, from 1
int console_cursor_row();    // within the window, from 1
std::span<const std::uint8_t, screen_bytes> console_image();
std::uint8_t console_cell_char(int column, int row); // screen position, from 1
std::uint8_t console_cell_attr(int column, int row);

// Sets up the image, window and colours at start. The starting colours are
// the terminal's own defaults (shown as attribute 0x07 in the image).
void console_reset();

// Ends the run: shows the last screen, gives the terminal back, exits. The
// farewell (a fatal message) is told again below the screen where the end
// has one the player's shell goes on from.
[[noreturn]] void console_exit(int status, std::string_view farewell = {});
// Shows the last screen and gives the terminal back; safe to call twice.
void console_finish(std::string_view farewell = {});
// Tells the end which fatal message is ending the run, as its format and
// arguments, for an end that says in its own words what happened.
void console_tell_fatal(const char* format, va_list args);
