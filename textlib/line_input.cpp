// Line input and the number readers. Typed characters and erasures are echoed
// through the console's teletype at the cursor, the closing newline goes
// through con_write and the bell through the console's bell; the four number
// readers share one token walk, parameterised by the kind of value.
#include "textlib/line_input.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "console/ascii.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "textlib/output.h"

namespace {

constexpr std::size_t count_most = 0x7FFF; // what the 16-bit counts can give back

std::size_t without_no_newline(std::uint16_t word) {
    return static_cast<std::size_t>(word & ~no_newline);
}

bool is_printable(int key) {
    return key >= ' ' && key <= '~';
}
template <typename Value> constexpr bool takes_point = std::is_floating_point_v<Value>;

// A token is an optional sign, digits and (floating kinds) one point, so the
// conversions never see an exponent; one without digits stays 0. Nine
// characters cannot leave 32 bits, so only the 16-bit kind wraps.
template <typename Value> Value convert_token(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if constexpr (takes_point<Value>) {
        // strtod rather than from_chars: the C++ library of the web build has
        // no floating from_chars. The token holds no exponent, and the program
        // never sets a locale, so the point is always '.'.
        std::array<char, number_token_room + 1> text{};
        const std::size_t length = std::min(token.size(), text.size() - 1);
        std::copy_n(token.data(), length, text.begin());
        return static_cast<Value>(std::strtod(text.data(), nullptr));
    } else {
        std::int32_t number = 0;
        std::from_chars(token.data(), token.data() + token.size(), number);
        return static_cast<Value>(number);
    }
}

template <typename Value> std::int16_t read_numbers(std::uint16_t count, std::span<Value> values) {
    std::array<char, number_line_room + 1> line{};
    const auto length = static_cast<std::size_t>(
        read_line(line, static_cast<std::uint16_t>(number_line_room | (count & no_newline))));
    // A span shorter than the count bounds the reading: nothing past it is written.
    const std::size_t wanted = std::min(without_no_newline(count), values.size());

    std::array<char, number_token_room> token{};
    std::size_t token_length = 0;
    bool sign_allowed = true;
    bool point_allowed = takes_point<Value>;
    std::size_t stored = 0;
    // The terminating NUL is walked too: it ends the last number.
    for (std::size_t at = 0; at <= length && stored < wanted; ++at) {
        const char ch = line[at];
        const bool sign = (ch == '+' || ch == '-') && sign_allowed;
        const bool point = ch == '.' && point_allowed;
        if (ascii_is_digit(ch) || sign || point) {
            sign_allowed = false;
            if (point) point_allowed = false;
            // A number too long to hold ends the line's reading, not just
            // the number, so no value is taken from the middle of it.
            if (token_length == token.size()) break;
            token[token_length++] = ch;
        } else if (token_length > 0) {
            values[stored++] = convert_token<Value>({token.data(), token_length});
            token_length = 0;
            sign_allowed = true;
            point_allowed = takes_point<Value>;
        }
    }
    return static_cast<std::int16_t>(stored);
}

} // namespace

std::int16_t read_line(std::span<char> buffer, std::uint16_t limit) {
    const bool newline = (limit & no_newline) == 0;
    const std::size_t room = buffer.empty() ? 0 : buffer.size() - 1;
    const std::size_t maximum = std::min({without_no_newline(limit), room, count_most});
    std::size_t length = 0;
    for (;;) {
        const int key = console_read_key();
        if (key == key_extended) {
            console_read_key();
            continue;
        }
        if (key == key_backspace) {
            if (length > 0) {
                --length;
                // The teletype's backspace only moves left; the blank erases.
                console_teletype(8);
                console_teletype(' ');
                console_teletype(8);
            }
            continue;
        }
        if (key == key_enter) {
            if (!buffer.empty()) buffer[length] = '\0';
            if (newline) con_write("\n\r");
            return static_cast<std::int16_t>(length);
        }
        if (length < maximum && is_printable(key)) {
            buffer[length++] = static_cast<char>(key);
            console_teletype(static_cast<std::uint8_t>(key));
        } else {
            console_bell();
        }
    }
}

std::int16_t read_ints(std::uint16_t count, std::span<std::int16_t> values) {
    return read_numbers(count, values);
}
std::int16_t read_longs(std::uint16_t count, std::span<std::int32_t> values) {
    return read_numbers(count, values);
}
std::int16_t read_doubles(std::uint16_t count, std::span<double> values) {
    return read_numbers(count, values);
}
std::int16_t read_floats(std::uint16_t count, std::span<float> values) {
    return read_numbers(count, values);
}
