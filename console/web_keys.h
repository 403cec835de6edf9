// The web page's key events as PC key bytes: a browser's keydown (its `key`
// and `code` names and its modifier flags) becomes the bytes the terminal end
// gives for the same key, through pc_key_bytes.h, together with whether the
// page keeps the browser from acting on the key itself.
#pragma once

#include <string_view>

#include "console/pc_key_bytes.h"

struct WebKeyEvent {
    std::string_view key = {};  // KeyboardEvent.key: "a", "A", "F1", "ArrowUp", "Escape", ...
    std::string_view code = {}; // KeyboardEvent.code, the key's place: "KeyA", "Digit1", ...
    bool shift = false, ctrl = false, alt = false, meta = false;
    bool alt_graph = false; // AltGr held: the character is typed as it is
    bool composing = false; // part of an input method's composition
};

struct WebKey {
    PcKeyBytes pc;
    bool prevent = false; // the browser does not act on the key
};

WebKey web_key_of(const WebKeyEvent& event);

// The bits that pass between the page and the web end with each key: the
// flags the page sets from the event, and what web_key gives back. The page
// takes the same values from here: build_page.mjs copies this enum into it.
enum WebKeyBits : int {
    web_flag_shift = 1,
    web_flag_ctrl = 2,
    web_flag_alt = 4,
    web_flag_meta = 8,
    web_flag_alt_graph = 16,
    web_flag_composing = 32,
    web_result_count = 3,   // the key bytes queued, 0 to 2, under this mask
    web_result_prevent = 4, // the page keeps the browser from acting on the key
};

// A keydown as the page gives it: its key and code names and its flags.
WebKeyEvent web_key_event(std::string_view key, std::string_view code, int flags);
