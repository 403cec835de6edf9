// Key scripts as PC key bytes: the one-byte keys by name, the named keys
// from the PC key table, every other character as itself.
#include "tools/key_script.h"

#include "console/pc_keys.h"

namespace {

// Keys of one byte that a script names; the others are the PC's named keys.
struct ByteKey {
    std::string_view name;
    std::uint8_t code;
};

constexpr ByteKey byte_keys[] = {
    {"Enter", key_enter}, {"Esc", key_escape}, {"Bs", key_backspace}, {"Tab", key_tab}};

// The bytes of a named key, or none.
std::vector<std::uint8_t> named_key(std::string_view name) {
    for (const ByteKey& k : byte_keys)
        if (k.name == name) return {k.code};
    for (const PcKeyCodes& k : pc_named_keys)
        if (k.name == name) return {key_extended, k.plain};
    return {};
}

} // namespace

std::vector<std::uint8_t> key_script_bytes(std::string_view script) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '<') {
            const std::size_t close = script.find('>', i);
            if (close != std::string_view::npos) {
                const auto bytes = named_key(script.substr(i + 1, close - i - 1));
                if (!bytes.empty()) {
                    out.insert(out.end(), bytes.begin(), bytes.end());
                    i = close;
                    continue;
                }
            }
        }
        out.push_back(static_cast<std::uint8_t>(script[i]));
    }
    return out;
}
