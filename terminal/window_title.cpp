// The kinds that keep a title stack and the title's sequences: XTWINOPS 22;0
// and 23;0 push and pop, OSC 2 sets the window's title.
#include "terminal/window_title.h"

#include <array>

#include "console/utf8.h"

namespace {

// Each name alone, or followed by "-" or "." and anything. xterm has kept
// the stack since patch 251; tmux 3.3a was tried here (the pane's title
// comes back after a push, a set and a pop); VTE's terminals push and pop
// on 22 and 23 with 0 or 2 in its sources. GNU screen, rxvt and the Linux
// console keep none, and a name not here is left alone.
constexpr std::string_view stack_keepers[] = {"xterm", "tmux", "vte", "gnome"};

bool names_kind(std::string_view term, std::string_view kind) {
    if (!term.starts_with(kind)) return false;
    return term.size() == kind.size() || term[kind.size()] == '-' || term[kind.size()] == '.';
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

bool keeps_title_stack(const char* term) {
    if (!term) return false;
    for (const std::string_view kind : stack_keepers) {
        if (names_kind(term, kind)) return true;
    }
    return false;
}

void put_title(FrameBuffer& out, std::string_view name, bool utf8) {
    out.put("\x1b[22;0t\x1b]2;");
    std::array<char, 4> character{}; // the bytes of the character being read
    std::size_t length = 0;
    Utf8Reader reader;
    for (const char ch : name) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (!utf8) {
            if (b >= 0x20 && b < 0x7F) out.put({&ch, 1});
            continue;
        }
        Utf8Step step = length == 0 ? utf8_begin(reader, b) : utf8_next(reader, b);
        if (step == Utf8Step::cut) {
            length = 0; // the character before was cut short: this byte begins anew
            step = utf8_begin(reader, b);
        }
        character[length++] = ch;
        if (step == Utf8Step::more) continue;
        if (step == Utf8Step::done && !is_control(reader.value)) {
            out.put({character.data(), length});
        }
        length = 0;
    }
    out.put("\x1b\\");
}

void put_title_back(FrameBuffer& out) {
    out.put("\x1b[23;0t");
}
