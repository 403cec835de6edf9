// What the fuzzing harnesses share: a check that stops the run with a message
// the fuzzer's crash report shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline void fuzz_check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A fuzzer's input as it is read: a byte at a time, or text up to a NUL.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Text up to the next NUL (which is taken) or the end.
    std::string text() {
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
        const std::size_t length = nul ? static_cast<std::size_t>(nul - data) : size;
        std::string out(reinterpret_cast<const char*>(data), length);
        const std::size_t taken = nul ? length + 1 : length;
        data += taken;
        size -= taken;
        return out;
    }
};
