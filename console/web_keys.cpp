// The browser's names for the keys that have no character, the places of
// the keys Alt reads on the PC, and the choice of what the page takes from
// the browser. Characters go through the same rules as the terminal's.
#include "console/web_keys.h"

#include "console/utf8.h"

namespace {

struct BrowserName {
    std::string_view name;
    PcKey key;
};

// clang-format off
constexpr BrowserName browser_names[] = {
    {"F1", PcKey::f1},   {"F2", PcKey::f2},   {"F3", PcKey::f3},   {"F4", PcKey::f4},
    {"F5", PcKey::f5},   {"F6", PcKey::f6},   {"F7", PcKey::f7},   {"F8", PcKey::f8},
    {"F9", PcKey::f9},   {"F10", PcKey::f10}, {"F11", PcKey::f11}, {"F12", PcKey::f12},
    {"Home", PcKey::home},           {"End", PcKey::end},
    {"ArrowUp", PcKey::up},          {"ArrowDown", PcKey::down},
    {"ArrowLeft", PcKey::left},      {"ArrowRight", PcKey::right},
    {"PageUp", PcKey::page_up},      {"PageDown", PcKey::page_down},
    {"Insert", PcKey::insert},       {"Delete", PcKey::del},
};
// clang-format on

struct ControlName {
    std::string_view name;
    char32_t code;
};

constexpr ControlName control_names[] = {
    {"Enter", key_enter}, {"Escape", key_escape}, {"Backspace", key_backspace}};

// The key's place on a US keyboard, for Alt: the PC gives Alt with a key as
// the scan code of its place, whatever the key would type. 0 for a place
// Alt has no code for.
char place_of(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
        return static_cast<char>(code[3] - 'A' + 'a');
    }
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
        return code[5];
    }
    if (code == "Minus") return '-';
    if (code == "Equal") return '=';
    return 0;
}

} // namespace

WebKey web_key_of(const WebKeyEvent& event) {
    // Cmd on a Mac and the Windows key belong to the system and the browser.
    if (event.composing || event.meta) return {};
    const PcModifiers mods{.shift = event.shift,
                           .alt = event.alt && !event.alt_graph,
                           .ctrl = event.ctrl && !event.alt_graph};
    for (const BrowserName& n : browser_names) {
        if (n.name == event.key) return {.pc = pc_bytes_of_named(n.key, mods), .prevent = true};
    }
    for (const ControlName& n : control_names) {
        if (n.name == event.key) {
            const PcKeyBytes pc = pc_bytes_of_typed(n.code, mods);
            return {.pc = pc, .prevent = pc.count > 0};
        }
    }
    // The one character of the name, or none: a named key, a dead key, a
    // string an input method gives, or no valid UTF-8. Tab is left to the
    // browser, so the buttons below the screen can be reached from the
    // keyboard; no screen reads it.
    const long character = utf8_single(event.key);
    if (character < 0 || character == key_tab) return {};
    if (mods.alt) {
        const char place = place_of(event.code);
        const PcKeyBytes pc =
            place != 0 ? pc_bytes_of_typed(static_cast<char32_t>(place), mods) : PcKeyBytes{};
        return {.pc = pc, .prevent = pc.count > 0};
    }
    const PcKeyBytes pc = pc_bytes_of_typed(static_cast<char32_t>(character), mods);
    // Ctrl with a character gives its control code, which no screen reads,
    // and the browser keeps its own use of it: copy, find, zoom.
    return {.pc = pc, .prevent = pc.count > 0 && !mods.ctrl};
}

WebKeyEvent web_key_event(std::string_view key, std::string_view code, int flags) {
    return {.key = key,
            .code = code,
            .shift = (flags & web_flag_shift) != 0,
            .ctrl = (flags & web_flag_ctrl) != 0,
            .alt = (flags & web_flag_alt) != 0,
            .meta = (flags & web_flag_meta) != 0,
            .alt_graph = (flags & web_flag_alt_graph) != 0,
            .composing = (flags & web_flag_composing) != 0};
}
