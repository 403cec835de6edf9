// The option parser: the argument is uppercased, its switch character skipped,
// and each table row tried first plainly (a leading part of the keyword, up to
// an '=') and then negated ("NO" and a leading part of the keyword).
#include "textlib/options.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/ascii.h"
#include "textlib/text_view.h"

namespace {

void uppercase_in_place(char* text) {
    for (; *text != '\0'; ++text) {
        *text = ascii_upper(*text);
    }
}

// Copies text and its NUL into value, or leaves value empty and says no.
bool put_value(std::span<char> value, std::string_view text) {
    if (text.size() >= value.size()) {
        if (!value.empty()) value[0] = '\0';
        return false;
    }
    std::copy(text.begin(), text.end(), value.begin());
    value[text.size()] = '\0';
    return true;
}

std::int16_t give(std::span<char> value, std::string_view text, std::int16_t result) {
    return put_value(value, text) ? result : option_too_long;
}

std::string_view keyword_of(const OptionEntry& row) {
    // A keyword that fills all eleven bytes has no NUL; it ends at the field.
    return {row.keyword, strnlen(row.keyword, option_keyword_size)};
}

// Only the shorter of the two lengths is compared, so any leading part of a
// keyword selects it, and so does a switch text that begins with the whole
// keyword. An '=' in the switch text ends the comparison with success.
bool matches_plainly(std::string_view switch_text, std::string_view keyword) {
    const auto length = std::min(keyword.size(), switch_text.size());
    for (std::size_t k = 0; k < length; ++k) {
        if (switch_text[k] == '=') return true;
        if (switch_text[k] != keyword[k]) return false;
    }
    return true;
}

// Here an '=' is an ordinary character: /NOA=1 fails against ASSUME.
bool matches_negated(std::string_view negated_text, std::string_view keyword) {
    const auto length = std::min(keyword.size(), negated_text.size());
    return text_head(negated_text, length) == text_head(keyword, length);
}

} // namespace

std::int16_t parse_option(char* argument, std::span<const OptionEntry> table,
                          std::span<char> value) {
    uppercase_in_place(argument);
    const std::string_view whole{argument};
    if (whole.empty() || (whole[0] != '/' && whole[0] != '-')) {
        return give(value, whole, option_not_switch);
    }

    // Only one switch character is skipped: in --X the switch text is -X.
    const std::string_view switch_text = text_from(whole, 1);
    // NO alone is no negation; it is compared only plainly.
    const bool negated = switch_text.size() > 2 && switch_text.starts_with("NO");
    const std::string_view negated_text = negated ? text_from(switch_text, 2) : std::string_view{};

    for (const OptionEntry& row : table) {
        const std::string_view keyword = keyword_of(row);
        if (keyword.empty()) break;
        if (matches_plainly(switch_text, keyword)) {
            const auto equals = switch_text.find('=');
            const std::string_view after = equals == std::string_view::npos
                                               ? std::string_view{}
                                               : text_from(switch_text, equals + 1);
            return give(value, after, row.code);
        }
        if (negated && matches_negated(negated_text, keyword)) return give(value, "NO", row.code);
    }
    return give(value, {}, option_no_match);
}
