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
