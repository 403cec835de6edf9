// Faults the fuzzers found, each with the input that showed it, cut down to
// the bytes that matter.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "terminal/keys.h"

namespace {

using namespace std::string_view_literals;

std::vector<int> decode(std::string_view bytes) {
    KeyDecoder d;
    keys_reset(d);
    keys_feed(d, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 1000);
    keys_end(d);
    std::vector<int> out;
    for (int b = keys_next(d); b >= 0; b = keys_next(d))
        out.push_back(b);
    return out;
}

// A terminal that reports keys with their modifiers sends Ctrl+@ as the
// character 64 with Ctrl. The decoder gave a bare 0, which the screens then
// read as the first half of an extended key, taking the next key typed as its
// scan code: Ctrl+@ then Enter did nothing and ate the Enter.
TEST(FuzzFindings, CtrlAtReportedWithItsModifierIsZeroAndThreeLikeTheByteZero) {
    for (std::string_view report : {"\x1b[64;5u"sv, "\x1b[27;5;64~"sv}) {
        EXPECT_EQ(decode(std::string(report) + "\r"), (std::vector<int>{0, 3, 13}))
            << report.substr(1);
    }
    EXPECT_EQ(decode("\0\r"sv), (std::vector<int>{0, 3, 13}));
}

} // namespace
