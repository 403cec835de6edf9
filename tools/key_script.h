// Key scripts: keys written as text, "<Down><Down><Enter>+<Esc>", turned into
// the PC key bytes the scripted console gives the program. The tests, the
// screen printer and the browser tests all write their keys this way.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Names in angle brackets: Enter, Esc, Bs, Tab and the PC's named keys (F1 to
// F12, Up, Down, Left, Right, PgUp, PgDn, Home, End, Ins, Del); anything else,
// an unknown name in brackets too, is taken as the characters themselves.
std::vector<std::uint8_t> key_script_bytes(std::string_view script);
