// Byte-wise case folding and digit tests as the whole program uses them:
// only the letters a to z change case and only 0 to 9 are digits, so bytes
// above 127 (code page 437 letters among them) are never touched. It lives
// at the bottom of the libraries because the key decoder needs it as well.
#pragma once

#include <cstddef>
#include <string_view>

constexpr char ascii_upper(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}
constexpr char ascii_lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}
constexpr bool ascii_is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}
// A byte of a text from outside the program (a file name) as the player's
// terminal is to see it: control bytes as '?', so the text cannot drive it.
constexpr char ascii_readable(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 32 || byte == 127 ? '?' : ch;
}
// Whether two texts are the same but for the case of a to z.
constexpr bool ascii_same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}
