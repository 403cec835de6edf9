// The scripted console's tail: after the list, its bytes come over and over,
// so a run of any keys can be brought back to its end; the extended-key rule
// holds across the seam between list and tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "console/script.h"

namespace {

TEST(ScriptTail, FollowsTheListOverAndOver) {
    static const std::vector<std::uint8_t> list{'a', 0};
    static const std::vector<std::uint8_t> tail{72, 27, 0};
    console_reset();
    script_start(list);
    script_set_tail(tail);
    std::vector<int> read;
    for (int i = 0; i < 8; ++i)
        read.push_back(console_read_key());
    EXPECT_EQ(read, (std::vector<int>{'a', 0, 72, 27, 0, 72, 27, 0}));
    EXPECT_EQ(script_keys_used(), 8);
    // The 0 just read opened an extended key: its scan code is waiting.
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 72);
    EXPECT_FALSE(console_key_waiting());
}

TEST(ScriptTail, AStartWithoutOneEndsTheRunWhenTheListRunsOut) {
    static const std::vector<std::uint8_t> list{'a'};
    static const std::vector<std::uint8_t> tail{27};
    console_reset();
    script_start(list);
    script_set_tail(tail);
    script_start(list); // a new start forgets the tail
    EXPECT_EXIT(
        {
            console_read_key();
            console_read_key();
        },
        testing::ExitedWithCode(script_out_of_keys_status), "out of keys after 1 keys");
}

} // namespace
