// The title's sequences: XTWINOPS 22;0 and 23;0 push and pop, OSC 2 sets
// the window's title.
#include "terminal/window_title.h"

#include <array>

#include "console/utf8.h"

namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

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
            // A byte at a time: one character is at most four bytes.
            for (std::size_t i = 0; i < length; ++i)
                out.put({&character[i], 1});
        }
        length = 0;
    }
    out.put("\x1b\\");
}

void put_title_back(FrameBuffer& out) {
    out.put("\x1b[23;0t");
}
