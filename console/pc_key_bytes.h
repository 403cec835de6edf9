// One key press as the PC key bytes the screens read: a named key with its
// modifiers, or a typed character with its modifiers. The terminal's key
// decoder (keys.cpp) and the web page's key events (web_keys.cpp) both give
// their keys through these, so the same key is the same bytes on every end.
#pragma once

#include <array>
#include <cstdint>

#include "console/pc_keys.h"

// The bytes of one key press: none, one character byte, or 0 and a scan code.
struct PcKeyBytes {
    std::array<std::uint8_t, 2> bytes{};
    int count = 0;
};

// 0 and the key's scan code for the modifiers.
PcKeyBytes pc_bytes_of_named(PcKey key, PcModifiers mods = {});

// A character typed with these modifiers. Enter, ESC, Tab and Backspace (8
// or 127) are their control codes, with nothing for Alt or Ctrl and Shift+Tab
// its scan code; Alt with a character is its scan code on the PC (none for
// most punctuation); Ctrl with a letter or one of @ [ \ ] ^ _ is its control
// code (Ctrl+@ is 0 and 3); Shift makes a letter capital; a character of code
// page 437 beyond ASCII is its byte; anything else gives nothing.
PcKeyBytes pc_bytes_of_typed(char32_t code, PcModifiers mods = {});
