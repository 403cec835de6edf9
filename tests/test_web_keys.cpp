// The web page's key events: each keydown must give the bytes the terminal's
// decoder gives for the same key typed in a terminal, so one table holds a
// browser event and the terminal's bytes for that key side by side. Then the
// keys the page leaves to the browser, and those it takes from it.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "console/web_keys.h"
#include "terminal/keys.h"

namespace {

using namespace std::string_view_literals;

std::vector<int> terminal_bytes(std::string_view sent) {
    KeyDecoder d;
    keys_reset(d);
    keys_feed(d, {reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()}, 1000);
    keys_end(d);
    std::vector<int> out;
    for (int b = keys_next(d); b >= 0; b = keys_next(d))
        out.push_back(b);
    return out;
}

std::vector<int> web_bytes(const WebKeyEvent& event) {
    const WebKey k = web_key_of(event);
    return {k.pc.bytes.begin(), k.pc.bytes.begin() + k.pc.count};
}

struct SameKey {
    WebKeyEvent event;
    std::string_view terminal; // what xterm sends for the key
};

const SameKey same_keys[] = {
    {{.key = "F1"}, "\x1bOP"},
    {{.key = "F5"}, "\x1b[15~"},
    {{.key = "F10"}, "\x1b[21~"},
    {{.key = "F3", .shift = true}, "\x1b[1;2R"},
    {{.key = "F2", .ctrl = true}, "\x1b[1;5Q"},
    {{.key = "F4", .alt = true}, "\x1b[1;3S"},
    {{.key = "ArrowUp"}, "\x1b[A"},
    {{.key = "ArrowDown", .shift = true}, "\x1b[1;2B"},
    {{.key = "ArrowLeft", .ctrl = true}, "\x1b[1;5D"},
    {{.key = "ArrowRight", .alt = true}, "\x1b[1;3C"},
    {{.key = "PageUp"}, "\x1b[5~"},
    {{.key = "PageDown", .ctrl = true}, "\x1b[6;5~"},
    {{.key = "Home"}, "\x1b[H"},
    {{.key = "End"}, "\x1b[F"},
    {{.key = "Insert"}, "\x1b[2~"},
    {{.key = "Delete"}, "\x1b[3~"},
    {{.key = "Enter"}, "\r"},
    {{.key = "Enter", .shift = true}, "\r"},
    {{.key = "Escape"}, "\x1b"},
    {{.key = "Backspace"}, "\x7f"},
    {{.key = "+"}, "+"},
    {{.key = "*", .shift = true}, "*"},
    {{.key = "5"}, "5"},
    {{.key = "D", .shift = true}, "D"},
    {{.key = "q"}, "q"},
    {{.key = "\xc3\xa9"}, "\xc3\xa9"},                    // é is a byte of code page 437
    {{.key = "\xe2\x82\xac"}, "\xe2\x82\xac"},            // the euro sign is not: nothing
    {{.key = "\xc1\x81"}, "\xc1\x81"},                    // an overlong "A" is no character
    {{.key = "a", .code = "KeyA", .ctrl = true}, "\x01"}, // a control code
    {{.key = "@", .code = "Digit2", .shift = true, .ctrl = true}, "\x00"sv}, // Ctrl+@: 0 and 3
    {{.key = "x", .code = "KeyX", .alt = true}, "\x1bx"}, // Alt+X: the code of '-'
    {{.key = "X", .code = "KeyX", .shift = true, .alt = true}, "\x1bX"},
    {{.key = "\xe2\x89\x88", .code = "KeyX", .alt = true},
     "\x1bx"}, // Option+X on a Mac types a sign
    {{.key = "1", .code = "Digit1", .alt = true},
     "\x1b"
     "1"},
    {{.key = "-", .code = "Minus", .alt = true}, "\x1b-"},
    {{.key = ",", .code = "Comma", .alt = true}, "\x1b,"}, // Alt with a comma has no code
    {{.key = "Enter", .alt = true}, "\x1b\r"},             // nor with Enter
    {{.key = "@", .code = "KeyQ", .ctrl = true, .alt = true, .alt_graph = true}, "@"}, // AltGr+Q
};

TEST(WebKeys, EachKeyGivesTheBytesTheTerminalDecoderGivesForIt) {
    for (const SameKey& row : same_keys) {
        EXPECT_EQ(web_bytes(row.event), terminal_bytes(row.terminal)) << "key " << row.event.key;
    }
}

TEST(WebKeys, KeysThatGiveACodeAreTakenFromTheBrowserButCtrlWithACharacter) {
    struct Taken {
        WebKeyEvent event;
        bool prevent;
    };
    const Taken rows[] = {
        {{.key = "F1"}, true},        // the browser's help
        {{.key = "F5"}, true},        // reload
        {{.key = "F3"}, true},        // find
        {{.key = "Escape"}, true},    // stop
        {{.key = "ArrowDown"}, true}, // scrolling the page
        {{.key = "PageDown"}, true},  // scrolling the page
        {{.key = "Backspace"}, true}, // once: back
        {{.key = "+"}, true},         // typed into the program
        {{.key = "x", .code = "KeyX", .alt = true}, true},
        {{.key = "r", .code = "KeyR", .ctrl = true}, false}, // sent as 18, and the browser reloads
        {{.key = "c", .code = "KeyC", .ctrl = true}, false}, // copy
        {{.key = "Tab"}, false}, // moves to the buttons; no screen reads Tab
        {{.key = "Tab", .shift = true}, false},
        {{.key = ",", .code = "Comma", .alt = true}, false},
        {{.key = "Shift", .shift = true}, false},
        {{.key = "Dead"}, false},
        {{.key = "Unidentified"}, false},
    };
    for (const Taken& row : rows) {
        EXPECT_EQ(web_key_of(row.event).prevent, row.prevent) << "key " << row.event.key;
    }
}

TEST(WebKeys, SystemKeysTabAndCompositionGiveNothing) {
    const WebKeyEvent none[] = {
        {.key = "Tab"},
        {.key = "Tab", .shift = true},
        {.key = "a", .code = "KeyA", .meta = true},
        {.key = "F1", .meta = true},
        {.key = "a", .composing = true},
        {.key = "Shift", .shift = true},
        {.key = "Dead"},
        {.key = "ab"},
        {.key = ""},
    };
    for (const WebKeyEvent& event : none) {
        EXPECT_EQ(web_key_of(event).pc.count, 0) << "key " << event.key;
    }
}

} // namespace
