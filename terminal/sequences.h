// Where the presenter's sequences go: counted, to measure a form before it is
// chosen, or written into the frame. Each form of a move or a colour change
// is spelled once, as a routine over either of these, so what is measured is
// always what is sent.
#pragma once

#include <cstdint>
#include <string_view>

#include "terminal/glyphs.h"
#include "terminal/present.h"

// The decimal digits of n (0 or more); the numbers sent are nearly all
// columns and rows.
constexpr int digits(int n) {
    if (n < 10) return 1;
    if (n < 100) return 2;
    int count = 3;
    for (n /= 1000; n > 0; n /= 10)
        ++count;
    return count;
}

// The length of CSI n final, n left out when it is 1 as the standard allows.
constexpr int control_length(int n) {
    return n == 1 ? 3 : 3 + digits(n);
}

// Only the length of what would be sent. Characters are counted from the
// style's glyph table, where there are any to count.
struct Counted {
    const GlyphTable* glyphs = nullptr;
    int length = 0;
    void text(std::string_view s) { length += static_cast<int>(s.size()); }
    void number(int n) { length += digits(n); }
    void glyph(std::uint8_t ch) { length += glyphs->length[ch]; }
};

// The bytes themselves, into the frame.
struct Written {
    FrameBuffer& out;
    const GlyphTable* glyphs = nullptr; // where there are characters to write
    void text(std::string_view s) { out.put(s); }
    void number(int n) { out.put_number(n); }
    void glyph(std::uint8_t ch) { out.put(glyphs->of(ch)); }
};

// CSI n final, n left out when it is 1.
template <class Out> [[gnu::always_inline]] inline void put_control(Out& out, int n, char final) {
    const char text[] = {'\x1b', '[', final};
    out.text({text, 2});
    if (n != 1) out.number(n);
    out.text({text + 2, 1});
}
