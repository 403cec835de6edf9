// Keyboard line input for the text library: read_line takes one line with its
// own echo, Backspace editing and a length limit, and the four number readers
// take up to a given number of values of their kind from one such line.
#pragma once

#include <cstdint>
#include <span>

// In a limit or count word: end the line without moving to the next row.
inline constexpr std::uint16_t no_newline = 0x4000;
// Characters a number reader's line can hold.
inline constexpr int number_line_room = 80;
// A number is at most this many characters, sign and point included.
inline constexpr int number_token_room = 9;

// Reads keys until Enter, storing printable characters (' ' to '~') up to the
// maximum, the limit word without no_newline, and never more than the buffer
// holds besides the NUL. Typed text and erasures are echoed at the cursor;
// Enter writes a newline unless the limit asks for none. A key that cannot be
// taken rings the bell; function and cursor keys are ignored. Gives the
// number of characters stored, which are followed by a NUL.
std::int16_t read_line(std::span<char> buffer, std::uint16_t limit);

// Each reads one line of up to 80 characters and stores the numbers in it, in
// order, into values: as many as the count word without no_newline asks for,
// and never more than values holds. A number is an optional sign and digits
// (and for the floating kinds one point); any other character separates
// numbers, a sign or a point that cannot continue a number ends it, and a
// number of more than 9 characters ends the reading. Gives the number of
// values stored; values after them are not touched. Integers are converted
// through 32 bits, the 16-bit kind keeping the low 16 bits; floats through a
// double, rounded to the nearest float.
std::int16_t read_ints(std::uint16_t count, std::span<std::int16_t> values);
std::int16_t read_longs(std::uint16_t count, std::span<std::int32_t> values);
std::int16_t read_doubles(std::uint16_t count, std::span<double> values);
std::int16_t read_floats(std::uint16_t count, std::span<float> values);
