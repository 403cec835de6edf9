// The command-line option parser: an argument that begins with '/' or '-' is
// matched against a caller's table of keywords, with abbreviations, a "NO"
// negation and a value after '='; any other argument is handed back whole for
// the caller to take as a file name. It knows nothing of the editor's options.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int option_keyword_size = 11; // 10 characters and the NUL

// One row of an option table. A table lists its rows in priority order and
// ends with a row whose keyword is empty.
struct OptionEntry {
    char keyword[option_keyword_size]; // upper case, NUL-padded
    std::int16_t code;                 // the result when this row matches
};

// The parser's own results; a row must not use these as its code.
inline constexpr std::int16_t option_no_match = -1;   // a switch no row matches
inline constexpr std::int16_t option_not_switch = -2; // no '/' or '-' in front: a file name
inline constexpr std::int16_t option_too_long = -3;   // the value does not fit the buffer

// Uppercases the argument in place (a-z only), then gives option_not_switch
// with the whole argument in value, or the code of the first matching row with
// the text after '=' (or "NO" for a negated match) in value, or option_no_match
// with empty value. The table ends at its empty row or at the span's end. When
// the value would not fit, nothing is cut: the result is option_too_long and
// value is empty text (if it has room for the NUL at all).
std::int16_t parse_option(char* argument, std::span<const OptionEntry> table,
                          std::span<char> value);
