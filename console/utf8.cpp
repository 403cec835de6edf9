// The UTF-8 rules of utf8.h: the lead bytes C2 to F4 and their lengths, and
// the check of a finished character's value.
#include "console/utf8.h"

Utf8Step utf8_begin(Utf8Reader& r, std::uint8_t b) {
    r.left = 0;
    if (b < 0x80) {
        r.value = b;
        return Utf8Step::done;
    }
    // C0 and C1 could only begin overlong forms; F5 and above values past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        r = {.value = b & 0x1Fu, .left = 1, .least = 0x80};
    } else if (b >= 0xE0 && b <= 0xEF) {
        r = {.value = b & 0x0Fu, .left = 2, .least = 0x800};
    } else if (b >= 0xF0 && b <= 0xF4) {
        r = {.value = b & 0x07u, .left = 3, .least = 0x10000};
    } else {
        return Utf8Step::invalid;
    }
    return Utf8Step::more;
}

Utf8Step utf8_next(Utf8Reader& r, std::uint8_t b) {
    if ((b & 0xC0) != 0x80) {
        r.left = 0;
        return Utf8Step::cut;
    }
    r.value = (r.value << 6) | (b & 0x3Fu);
    if (--r.left > 0) return Utf8Step::more;
    const char32_t c = r.value;
    const bool valid = c >= r.least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    return valid ? Utf8Step::done : Utf8Step::invalid;
}

long utf8_single(std::string_view text) {
    if (text.empty()) return -1;
    Utf8Reader r;
    Utf8Step step = utf8_begin(r, static_cast<std::uint8_t>(text[0]));
    std::size_t at = 1;
    while (step == Utf8Step::more && at < text.size())
        step = utf8_next(r, static_cast<std::uint8_t>(text[at++]));
    if (step != Utf8Step::done || at != text.size()) return -1;
    return static_cast<long>(r.value);
}
