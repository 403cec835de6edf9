// The keys the session benchmark's runs type, as an xterm sends them and as
// the PC's key codes, written once for the standard session, the pastes and
// the held keys.
#pragma once

#include <cstdint>

#include "bench/session_expected.h"
#include "console/pc_keys.h"

namespace session_keys {

// The cast narrows without a compile error, so a code above 255 would lose its high bits: 256
// would become 0, the same as the lead byte before it.
inline constexpr std::uint8_t scan(int code) {
    return static_cast<std::uint8_t>(code);
}

// A key with no character of its own is two PC bytes, a 0 and then its scan code, hence pc_length
// 2. The xterm bytes are those of normal cursor mode; in application cursor mode an arrow has O in
// place of the bracket.
inline constexpr SessionKey down{
    .name = "Down", .xterm = "\x1b[B", .pc = {0, scan(scan_down)}, .pc_length = 2};
inline constexpr SessionKey right{
    .name = "Right", .xterm = "\x1b[C", .pc = {0, scan(scan_right)}, .pc_length = 2};
inline constexpr SessionKey enter{.name = "Enter", .xterm = "\r", .pc = {13, 0}};
inline constexpr SessionKey plus{.name = "+", .xterm = "+", .pc = {'+', 0}};
inline constexpr SessionKey minus{.name = "-", .xterm = "-", .pc = {'-', 0}};
// F1 to F4 go out as ESC O and a letter, while F5 and F10 are ESC [ with a number and a closing
// tilde, so one pattern does not cover them all.
inline constexpr SessionKey f1{
    .name = "F1", .xterm = "\x1bOP", .pc = {0, scan(scan_f1)}, .pc_length = 2};
inline constexpr SessionKey f2{
    .name = "F2", .xterm = "\x1bOQ", .pc = {0, scan(scan_f2)}, .pc_length = 2};
inline constexpr SessionKey f3{
    .name = "F3", .xterm = "\x1bOR", .pc = {0, scan(scan_f3)}, .pc_length = 2};
inline constexpr SessionKey f4{
    .name = "F4", .xterm = "\x1bOS", .pc = {0, scan(scan_f4)}, .pc_length = 2};
inline constexpr SessionKey f5{
    .name = "F5", .xterm = "\x1b[15~", .pc = {0, scan(scan_f5)}, .pc_length = 2};
inline constexpr SessionKey page_up{
    .name = "PgUp", .xterm = "\x1b[5~", .pc = {0, scan(scan_page_up)}, .pc_length = 2};
inline constexpr SessionKey page_down{
    .name = "PgDn", .xterm = "\x1b[6~", .pc = {0, scan(scan_page_down)}, .pc_length = 2};
// This lone byte also begins the sequences of the arrows, function keys and page keys above, so
// the xterm bytes alone do not show where the key ends; the flag marks it out.
inline constexpr SessionKey escape{.name = "ESC", .xterm = "\x1b", .pc = {27, 0}, .escape = true};
inline constexpr SessionKey f10{
    .name = "F10", .xterm = "\x1b[21~", .pc = {0, scan(scan_f10)}, .pc_length = 2};
inline constexpr SessionKey yes{.name = "y", .xterm = "y", .pc = {'y', 0}};

} // namespace session_keys
