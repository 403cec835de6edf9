// UTF-8 read one byte at a time, by the one set of rules every reader of
// typed text uses: the terminal's key decoder on a byte stream and the web
// page on a key's name. Overlong forms, surrogates and values above U+10FFFF
// are refused, as are bytes no character begins with.
#pragma once

#include <cstdint>
#include <string_view>

struct Utf8Reader {
    char32_t value = 0; // the character so far
    int left = 0;       // continuation bytes still to come
    char32_t least = 0; // the smallest value a character of this length may have
};

enum class Utf8Step : std::uint8_t {
    done,    // `value` holds a whole character
    more,    // a continuation byte is still to come
    invalid, // no character: a byte no character begins with, or a refused value
    cut,     // the byte is no continuation byte: the character ends unfinished
             // and the byte belongs to what follows
};

// The first byte of a character: done for ASCII, more for the lead byte of a
// longer form, invalid for any other byte.
Utf8Step utf8_begin(Utf8Reader& reader, std::uint8_t byte);
// A byte after the first.
Utf8Step utf8_next(Utf8Reader& reader, std::uint8_t byte);
// The text's character when it is exactly one valid character, else -1.
long utf8_single(std::string_view text);
