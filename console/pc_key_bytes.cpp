// The PC key bytes of a named key or a typed character with its modifiers,
// shared by every end of the console that reads keys.
#include "console/pc_key_bytes.h"

#include "console/ascii.h"
#include "console/charset.h"

namespace {

PcKeyBytes one_byte(std::uint8_t b) {
    return {.bytes = {b, 0}, .count = 1};
}

PcKeyBytes scan(std::uint8_t code) {
    return {.bytes = {static_cast<std::uint8_t>(key_extended), code}, .count = 2};
}

PcKeyBytes alt_of(char ch) {
    const std::uint8_t code = pc_alt_scan(ch);
    return code != 0 ? scan(code) : PcKeyBytes{};
}

} // namespace

PcKeyBytes pc_bytes_of_named(PcKey key, PcModifiers mods) {
    return scan(pc_scan_of(key, mods));
}

PcKeyBytes pc_bytes_of_typed(char32_t code, PcModifiers mods) {
    // The code points of ESC, Enter, Tab and Backspace are the PC's codes too.
    if (code == key_escape || code == key_enter || code == key_tab || code == 127 ||
        code == key_backspace) {
        if (mods.alt || mods.ctrl) return {};
        if (code == key_tab && mods.shift) return scan(scan_shift_tab);
        return one_byte(static_cast<std::uint8_t>(code == 127 ? key_backspace : code));
    }
    if (code >= 32 && code < 127) {
        const auto ch = static_cast<char>(code);
        if (mods.alt) return alt_of(ch);
        if (mods.ctrl) {
            if (!((ch >= 'a' && ch <= 'z') || (ch >= '@' && ch <= '_'))) return {};
            // Ctrl+@ is 0 and 3 on the PC, as between keys: a bare 0 would
            // make the screens read the next key as a scan code.
            const auto control = static_cast<std::uint8_t>(ch & 0x1F);
            return control == 0 ? scan(scan_ctrl_at) : one_byte(control);
        }
        if (mods.shift && ch >= 'a' && ch <= 'z') {
            return one_byte(static_cast<std::uint8_t>(ascii_upper(ch)));
        }
        return one_byte(static_cast<std::uint8_t>(ch));
    }
    if (code >= 128 && !mods.alt && !mods.ctrl) {
        const int b = cp437_from_unicode(code);
        if (b >= 0) return one_byte(static_cast<std::uint8_t>(b));
    }
    return {};
}
