// Parts of a string_view, cut without a check that throws: the standard's
// substr and copy throw when asked for a place past the end, which would
// bring the C++ exception machinery into a program that throws nothing
// (tests/check_no_throw.cmake). text_head and text_from clamp instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// At most the first `count` characters of `text`.
constexpr std::string_view text_head(std::string_view text, std::size_t count) {
    return {text.data(), std::min(count, text.size())};
}

// `text` from place `at` on; empty when `at` is past its end.
constexpr std::string_view text_from(std::string_view text, std::size_t at) {
    const std::size_t from = std::min(at, text.size());
    return {text.data() + from, text.size() - from};
}

// Copies `text` to `into`, which has room for it.
inline void copy_text(std::string_view text, char* into) {
    if (!text.empty()) std::memcpy(into, text.data(), text.size());
}
