// The scripted end: keys from a list, each key press arriving when the
// program reads (only the second byte of an extended key counts as waiting),
// bells counted, and a run that asks for more keys than the list holds ended
// at once with the screen on standard error, or given the tail over and over.
#include "console/script.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/end.h"

namespace {

struct ScriptState {
    std::span<const std::uint8_t> keys;
    std::span<const std::uint8_t> tail; // typed after keys, repeating; empty: end the run
    std::size_t next = 0;
    std::size_t typed_until = 0; // bytes before this index have been typed
    int bells = 0;
    bool usable = true;
    std::size_t capture_at = SIZE_MAX;
    std::size_t paste_at = SIZE_MAX;
    std::size_t paste_count = 0;
    std::span<std::uint8_t> capture_into;
    int presses = 0; // key presses begun
    void (*before_key)(int) = nullptr;
    void (*at_finish)() = nullptr;
    std::array<char, 256> caption{}; // the last caption named, cut to the room
    std::size_t caption_length = 0;
};

ScriptState script;

void dump_screen() {
    for (int r = 1; r <= screen_rows; ++r) {
        char line[screen_columns + 2];
        for (int c = 1; c <= screen_columns; ++c) {
            const std::uint8_t ch = console_cell_char(c, r);
            line[c - 1] = ch >= 32 && ch < 127 ? static_cast<char>(ch) : '.';
        }
        line[screen_columns] = '\n';
        line[screen_columns + 1] = 0;
        std::fputs(line, stderr);
    }
}

// Key byte at index of the list followed by the repeating tail.
std::uint8_t key_at(std::size_t index) {
    if (index < script.keys.size()) return script.keys[index];
    return script.tail[(index - script.keys.size()) % script.tail.size()];
}

int script_read_key() {
    if (script.next == script.capture_at) {
        const auto image = console_image();
        const std::size_t count = std::min(image.size(), script.capture_into.size());
        std::copy_n(image.begin(), count, script.capture_into.begin());
    }
    if (script.next >= script.keys.size() && script.tail.empty()) {
        std::fprintf(stderr, "scripted console: out of keys after %zu keys; the screen:\n",
                     script.next);
        dump_screen();
        std::fflush(stderr);
        std::_Exit(script_out_of_keys_status);
    }
    if (script.next == script.paste_at) script.typed_until = script.next + script.paste_count;
    if (script.next >= script.typed_until) {
        // A new key press: an extended key brings its scan code along.
        const bool extended = key_at(script.next) == 0;
        script.typed_until = script.next + (extended ? 2 : 1);
        if (script.before_key) script.before_key(script.presses);
        ++script.presses;
    }
    return key_at(script.next++);
}

bool script_key_waiting() {
    return script.next < script.typed_until &&
           (script.next < script.keys.size() || !script.tail.empty());
}

void script_bell() {
    ++script.bells;
}
bool script_display_usable() {
    return script.usable;
}
void script_finish(std::string_view) {
    if (script.at_finish) script.at_finish();
}
void script_set_caption(std::string_view caption) {
    script.caption_length = std::min(caption.size(), script.caption.size());
    std::copy_n(caption.begin(), script.caption_length, script.caption.begin());
}

constexpr ConsoleEnd script_end{
    .read_key = script_read_key,
    .key_waiting = script_key_waiting,
    .bell = script_bell,
    .display_usable = script_display_usable,
    .set_caption = script_set_caption,
    .finish = script_finish,
};

} // namespace

void script_start(std::span<const std::uint8_t> keys, bool display_usable) {
    script.keys = keys;
    script.tail = {};
    script.next = 0;
    script.typed_until = 0;
    script.bells = 0;
    script.usable = display_usable;
    script.capture_at = SIZE_MAX;
    script.paste_at = SIZE_MAX;
    script.presses = 0;
    script.before_key = nullptr;
    script.at_finish = nullptr;
    script.caption_length = 0;
    console_attach_end(&script_end);
}

void script_set_tail(std::span<const std::uint8_t> tail) {
    script.tail = tail;
}

void script_type_ahead(int count) {
    const std::size_t until = script.next + static_cast<std::size_t>(count);
    const bool endless = !script.tail.empty();
    script.typed_until = endless || until < script.keys.size() ? until : script.keys.size();
}

void script_paste_at(int from, int count) {
    script.paste_at = static_cast<std::size_t>(from);
    script.paste_count = static_cast<std::size_t>(count);
}

void script_capture_before(int key_index, std::span<std::uint8_t> into) {
    script.capture_at = static_cast<std::size_t>(key_index);
    script.capture_into = into;
}

void script_watch(void (*before_key)(int key_press), void (*at_finish)()) {
    script.before_key = before_key;
    script.at_finish = at_finish;
}

int script_keys_used() {
    return static_cast<int>(script.next);
}
int script_bell_count() {
    return script.bells;
}
std::string_view script_caption() {
    return {script.caption.data(), script.caption_length};
}
