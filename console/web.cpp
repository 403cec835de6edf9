// The web end: a fixed queue of PC key bytes filled by the page's key events,
// the image handed to the page to paint before each wait for a key, and the
// wait itself, which returns to the browser until a key comes (the program's
// key loops stay as they are; the build suspends them with Asyncify).
//
// The page calls into it (exported to JavaScript):
//   web_key(flags)             one keydown, its key and code names put first as
//                              UTF-8 into web_key_text() and web_code_text():
//                              its bytes are queued; the result says how many,
//                              and whether to keep the browser from acting on it
//   web_cp437_unicode(byte)    the character the page shows for a byte
//   web_palette_rgb(colour)    the VGA colour the page paints for a colour number
// It calls the page (web/library.js):
//   quilon_web_show(image, column, row)  paint the changed cells, the cursor there
//   quilon_web_wait()                    return to the browser until a key is queued
//   quilon_web_bell()                    sound the bell
//   quilon_web_farewell(text, length)    the fatal message the run ends with, as bytes
#include "console/web.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "console/charset.h"
#include "console/console.h"
#include "console/end.h"
#include "console/vga_palette.h"
#include "console/web_keys.h"

extern "C" {
void quilon_web_show(const std::uint8_t* image, int column, int row);
void quilon_web_wait();
void quilon_web_bell();
void quilon_web_farewell(const char* text, int length);

char* web_key_text();
char* web_code_text();
int web_key(int flags);
std::uint32_t web_cp437_unicode(int byte);
std::uint32_t web_palette_rgb(int colour);
}

namespace {

// Flags of web_key, as the page sets them from the event.
constexpr int flag_shift = 1, flag_ctrl = 2, flag_alt = 4, flag_meta = 8, flag_alt_graph = 16,
              flag_composing = 32;
// Bits of web_key's result above the byte count.
constexpr int result_prevent = 4;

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

void show() {
    const ConsoleWindow w = console_window();
    quilon_web_show(console_image().data(), w.left + console_cursor_column() - 1,
                    w.top + console_cursor_row() - 1);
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

constexpr ConsoleEnd web_end{
    .read_key = web_read_key,
    .key_waiting = web_key_waiting,
    .bell = web_bell,
    .display_usable = web_display_usable,
    .finish = web_finish,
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
    const WebKeyEvent event{.key = web.key_text.data(),
                            .code = web.code_text.data(),
                            .shift = (flags & flag_shift) != 0,
                            .ctrl = (flags & flag_ctrl) != 0,
                            .alt = (flags & flag_alt) != 0,
                            .meta = (flags & flag_meta) != 0,
                            .alt_graph = (flags & flag_alt_graph) != 0,
                            .composing = (flags & flag_composing) != 0};
    const WebKey k = web_key_of(event);
    if (web.finished || web.count + k.pc.count > queue_room) {
        return k.prevent ? result_prevent : 0;
    }
    for (int i = 0; i < k.pc.count; ++i)
        web.queue[(web.head + web.count + i) % queue_room] = k.pc.bytes[i];
    web.count += k.pc.count;
    return k.pc.count | (k.prevent ? result_prevent : 0);
}

std::uint32_t web_cp437_unicode(int byte) {
    return cp437_unicode(static_cast<std::uint8_t>(byte));
}

std::uint32_t web_palette_rgb(int colour) {
    return vga_palette_rgb[static_cast<std::size_t>(colour & 0x0F)];
}
