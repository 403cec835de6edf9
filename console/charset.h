// Code page 437, the PC's character set, as a terminal can show it: the
// Unicode character of every byte (glyphs for the control codes too), its
// UTF-8 bytes, a printable ASCII stand-in for terminals that show neither,
// and the way back from a typed character to its byte.
#pragma once

#include <cstdint>
#include <string_view>

// The character byte shows; byte 0 shows as a blank, as on the PC.
char32_t cp437_unicode(std::uint8_t byte);
// The UTF-8 bytes of cp437_unicode(byte): one to three, never a control code.
std::string_view cp437_utf8(std::uint8_t byte);
// A printable ASCII character (32 to 126) that looks most like the byte.
char cp437_ascii(std::uint8_t byte);
// The byte of a typed character: printable ASCII as it is, the characters of
// bytes 128 to 255 their byte, -1 for any other. The glyphs of the control codes give
// -1, so typing an arrow glyph can never act as ESC or another control key.
int cp437_from_unicode(char32_t character);
