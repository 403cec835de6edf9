// The PC keyboard's codes, as every screen reads them: a character byte, or
// 0 and then the scan code of a function or cursor key. Each end of the
// console gives its keys in these codes (the terminal's key decoder, the web
// page's key events, the tests' key scripts), so they are spelled only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/ascii.h"

inline constexpr int key_extended = 0; // the next read is a scan code
inline constexpr int key_backspace = 8;
inline constexpr int key_tab = 9;
inline constexpr int key_enter = 13;
inline constexpr int key_escape = 27;

// The keys that have no character, in the order of pc_named_keys.
// clang-format off
enum class PcKey : std::uint8_t {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    home, up, page_up, left, right, end, down, page_down, insert, del,
};
// clang-format on

// The scan codes of each such key alone and with one modifier; the PC
// gives Alt over Ctrl over Shift. Shift leaves the cursor keys as they are.
// `name` is how a key script writes the key ("<F1>", "<PgDn>").
struct PcKeyCodes {
    PcKey key;
    std::string_view name;
    std::uint8_t plain, shift, ctrl, alt;
};

// clang-format off
inline constexpr PcKeyCodes pc_named_keys[] = {
    // key            name     plain shift ctrl alt
    {PcKey::f1,        "F1",    59,   84,   94, 104},
    {PcKey::f2,        "F2",    60,   85,   95, 105},
    {PcKey::f3,        "F3",    61,   86,   96, 106},
    {PcKey::f4,        "F4",    62,   87,   97, 107},
    {PcKey::f5,        "F5",    63,   88,   98, 108},
    {PcKey::f6,        "F6",    64,   89,   99, 109},
    {PcKey::f7,        "F7",    65,   90,  100, 110},
    {PcKey::f8,        "F8",    66,   91,  101, 111},
    {PcKey::f9,        "F9",    67,   92,  102, 112},
    {PcKey::f10,       "F10",   68,   93,  103, 113},
    {PcKey::f11,       "F11",  133,  135,  137, 139},
    {PcKey::f12,       "F12",  134,  136,  138, 140},
    {PcKey::home,      "Home",  71,   71,  119, 151},
    {PcKey::up,        "Up",    72,   72,  141, 152},
    {PcKey::page_up,   "PgUp",  73,   73,  132, 153},
    {PcKey::left,      "Left",  75,   75,  115, 155},
    {PcKey::right,     "Right", 77,   77,  116, 157},
    {PcKey::end,       "End",   79,   79,  117, 159},
    {PcKey::down,      "Down",  80,   80,  145, 160},
    {PcKey::page_down, "PgDn",  81,   81,  118, 161},
    {PcKey::insert,    "Ins",   82,   82,  146, 162},
    {PcKey::del,       "Del",   83,   83,  147, 163},
};
// clang-format on

constexpr bool pc_named_keys_in_order() {
    for (std::size_t i = 0; i < std::size(pc_named_keys); ++i) {
        if (static_cast<std::size_t>(pc_named_keys[i].key) != i) return false;
    }
    return true;
}
static_assert(pc_named_keys_in_order(), "pc_named_keys is indexed by PcKey");

struct PcModifiers {
    bool shift = false, alt = false, ctrl = false;
};

constexpr std::uint8_t pc_scan_of(PcKey key, PcModifiers mods = {}) {
    const PcKeyCodes& codes = pc_named_keys[static_cast<std::size_t>(key)];
    return mods.alt ? codes.alt : mods.ctrl ? codes.ctrl : mods.shift ? codes.shift : codes.plain;
}

// The scan codes the screens act on.
inline constexpr int scan_f1 = pc_scan_of(PcKey::f1);
inline constexpr int scan_f2 = pc_scan_of(PcKey::f2);
inline constexpr int scan_f3 = pc_scan_of(PcKey::f3);
inline constexpr int scan_f4 = pc_scan_of(PcKey::f4);
inline constexpr int scan_f5 = pc_scan_of(PcKey::f5);
inline constexpr int scan_f10 = pc_scan_of(PcKey::f10);         // the code of capital D as well
inline constexpr int scan_up = pc_scan_of(PcKey::up);           // capital H
inline constexpr int scan_page_up = pc_scan_of(PcKey::page_up); // capital I
inline constexpr int scan_left = pc_scan_of(PcKey::left);
inline constexpr int scan_right = pc_scan_of(PcKey::right);
inline constexpr int scan_down = pc_scan_of(PcKey::down);           // capital P
inline constexpr int scan_page_down = pc_scan_of(PcKey::page_down); // capital Q
// Codes with no key of the table: Shift+Tab, and Ctrl+@, which the PC gives
// as 0 then 3 (a bare 0 would make the next key read as a scan code).
inline constexpr int scan_shift_tab = 15;
inline constexpr int scan_ctrl_at = 3;

// Alt with a letter or a key of the top row gives that key's scan code;
// Alt with anything else has no code on the PC.
struct PcAltRow {
    std::string_view keys;
    std::uint8_t first_scan;
};

inline constexpr PcAltRow pc_alt_rows[] = {
    {.keys = "qwertyuiop", .first_scan = 16},
    {.keys = "asdfghjkl", .first_scan = 30},
    {.keys = "zxcvbnm", .first_scan = 44},
    {.keys = "1234567890-=", .first_scan = 120},
};

// The scan code of Alt with this character (either case), or 0 when it has none.
constexpr std::uint8_t pc_alt_scan(char ch) {
    const char lower = ascii_lower(ch);
    for (const PcAltRow& row : pc_alt_rows) {
        const std::size_t at = row.keys.find(lower);
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.first_scan + at);
    }
    return 0;
}
