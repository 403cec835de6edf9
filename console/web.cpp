// The web end: a fixed queue of PC key bytes filled by the page's key events
// and taps, the image handed to the page to paint before each wait for a key,
// and the wait itself, which returns to the browser until a key comes (the
// program's key loops stay as they are; the build suspends them with Asyncify).
//
// The page calls into it (exported to JavaScript):
//   web_key(flags)             one keydown, its key and code names put first as
//                              UTF-8 into web_key_text() and web_code_text():
//                              its bytes are queued; the result (WebKeyBits)
//                              says how many, and whether to keep the browser
//                              from acting on it
//   web_tap(row)               a tap or click on a screen row: the key the row
//                              stands for, if any, is queued; the same result
//   web_cp437_unicode(byte)    the character the page shows for a byte
//   web_palette_rgb(colour)    the VGA colour the page paints for a colour number
// It calls the page (web/library.js):
//   quilon_web_show(image, column, row, tap_rows)
//                              paint the changed cells, the cursor there; bit
//                              r - 1 of tap_rows is set where row r takes taps
//   quilon_web_wait()          return to the browser until a key is queued
//   quilon_web_bell()          sound the bell
//   quilon_web_fatal(format, length, numbers, count)
//                              the fatal message that ends the run: the format
//                              it was made from and its integer arguments
//   quilon_web_farewell(text, length)  that message as shown, as bytes
#include "console/web.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "console/charset.h"
#include "console/console.h"
#include "console/end.h"
#include "console/vga_palette.h"
#include "console/web_keys.h"

extern "C" {
void quilon_web_show(const std::uint8_t* image, int column, int row, int tap_rows);
void quilon_web_wait();
void quilon_web_bell();
void quilon_web_fatal(const char* format, int format_length, const std::int32_t* numbers,
                      int count);
void quilon_web_farewell(const char* text, int length);

char* web_key_text();
char* web_code_text();
int web_key(int flags);
int web_tap(int row);
std::uint32_t web_cp437_unicode(int byte);
std::uint32_t web_palette_rgb(int colour);
}

namespace {

struct WebState {
    // Keys typed faster than the program reads them wait here; a key that
    // finds no room for all its bytes is dropped whole.
    std::array<std::uint8_t, 64> queue{};
    int head = 0;
    int count = 0;
    bool finished = false;
    // A keydown's key and code names, NUL-terminated: the page writes them
    // here (names longer than the room are cut, and match no key).
    std::array<char, 64> key_text{};
    std::array<char, 64> code_text{};
};

WebState web;

constexpr int queue_room = static_cast<int>(std::tuple_size_v<decltype(WebState::queue)>);

int tap_rows() {
    int rows = 0;
    for (int r = 1; r <= screen_rows; ++r) {
        if (console_tap_key(r) != 0) rows |= 1 << (r - 1);
    }
    return rows;
}

void show() {
    const ConsoleWindow w = console_window();
    quilon_web_show(console_image().data(), w.left + console_cursor_column() - 1,
                    w.top + console_cursor_row() - 1, tap_rows());
}

// Queues a key's bytes, all or none (a key that finds no room is dropped
// whole); gives the count queued.
int queue_key(const PcKeyBytes& pc) {
    if (web.finished || web.count + pc.count > queue_room) return 0;
    for (int i = 0; i < pc.count; ++i)
        web.queue[(web.head + web.count + i) % queue_room] = pc.bytes[i];
    web.count += pc.count;
    return pc.count;
}

int web_read_key() {
    while (web.count == 0) {
        show();
        quilon_web_wait();
    }
    const int b = web.queue[web.head];
    web.head = (web.head + 1) % queue_room;
    --web.count;
    return b;
}

bool web_key_waiting() {
    return web.count > 0;
}

void web_bell() {
    quilon_web_bell();
}

// The page always has its 80 x 25 cells.
bool web_display_usable() {
    return true;
}

// The page says in words what a fatal end means, above the screen that shows it.
void web_finish(std::string_view farewell) {
    if (web.finished) return;
    web.finished = true;
    show();
    if (!farewell.empty()) {
        quilon_web_farewell(farewell.data(), static_cast<int>(farewell.size()));
    }
}

// The integer arguments of a printf format, in order, taken from its argument
// list by its conversions: the page words a fatal message from its format
// and these numbers (a count of games read, a size), never from its text. A
// conversion with a length modifier or of another kind than d, i, u, x, X, o,
// c and s ends the reading, since its argument's type is not known here.
int integer_arguments(const char* format, va_list args, std::span<std::int32_t> out) {
    std::size_t count = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != 0 && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        // The width, then the precision; either given as * takes an int of its own.
        for (bool width = true;; width = false) {
            if (*p == '*') {
                (void)va_arg(args, int);
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                ++p;
            if (!width || *p != '.') break;
            ++p;
        }
        if (*p == 's') {
            (void)va_arg(args, const char*);
            continue;
        }
        if (*p == 0 || std::strchr("diuxXoc", *p) == nullptr) break;
        const int value = va_arg(args, int);
        if (count < out.size()) out[count++] = value;
    }
    return static_cast<int>(count);
}

void web_fatal(const char* format, va_list args) {
    std::array<std::int32_t, 4> numbers{};
    const int count = integer_arguments(format, args, numbers);
    quilon_web_fatal(format, static_cast<int>(std::strlen(format)), numbers.data(), count);
}

constexpr ConsoleEnd web_end{
    .read_key = web_read_key,
    .key_waiting = web_key_waiting,
    .bell = web_bell,
    .display_usable = web_display_usable,
    .finish = web_finish,
    .fatal = web_fatal,
};

} // namespace

void web_start() {
    web = WebState{};
    console_attach_end(&web_end);
}

char* web_key_text() {
    return web.key_text.data();
}
char* web_code_text() {
    return web.code_text.data();
}

int web_key(int flags) {
    web.key_text.back() = 0;
    web.code_text.back() = 0;
    const WebKey k = web_key_of(web_key_event(web.key_text.data(), web.code_text.data(), flags));
    return queue_key(k.pc) | (k.prevent ? web_result_prevent : 0);
}

// A tap types the row's key as the keyboard would type it.
int web_tap(int row) {
    const std::uint8_t key = console_tap_key(row);
    if (key == 0) return 0;
    return queue_key({.bytes = {key}, .count = 1});
}

std::uint32_t web_cp437_unicode(int byte) {
    return cp437_unicode(static_cast<std::uint8_t>(byte));
}

std::uint32_t web_palette_rgb(int colour) {
    return vga_palette_rgb[static_cast<std::size_t>(colour & 0x0F)];
}
