// The estimate of what a slow line still carries: its speed from two
// answers between which it was busy, never from a stretch it may have
// spent idle, and the bytes left on it after each write and each answer.
#include <gtest/gtest.h>

#include "terminal/line_pace.h"

namespace {

// A line of 1 byte a millisecond (about 9,600 bit/s): a first frame of
// 1,700 bytes written at once, its first request (the question) answered
// after 100 bytes, the one at its end after all of them.
LinePace paced_line() {
    LinePace pace;
    pace_sent(pace, 1700, 0);
    EXPECT_EQ(pace_queued(pace, 0), 0) << "no speed is known before the answers";
    pace_answered(pace, 100, 100'000);
    EXPECT_EQ(pace.bytes_per_us, 0) << "one answer tells no speed";
    pace_answered(pace, 1700, 1'700'000);
    return pace;
}

TEST(LinePace, TwoAnswersWithTheBytesBetweenThemWaitingTellTheSpeed) {
    LinePace pace = paced_line();
    EXPECT_DOUBLE_EQ(pace.bytes_per_us, 0.001);
    // 400 bytes written now are on the line for 400 ms, and come down as it
    // carries them.
    pace_sent(pace, 400, 1'700'000);
    EXPECT_EQ(pace_queued(pace, 1'700'000), 400);
    EXPECT_EQ(pace_queued(pace, 1'900'000), 200);
    EXPECT_EQ(pace_queued(pace, 2'200'000), 0);
    EXPECT_EQ(pace_room_at(pace, 32), 2'100'000 - 32'000);
    // The answer after the first 200 of them, late: what is left is counted
    // from it.
    pace_answered(pace, 1900, 2'000'000);
    EXPECT_EQ(pace_queued(pace, 2'000'000), 200);
    EXPECT_EQ(pace_room(pace), 32) << "a few bytes on a slow line";
}

TEST(LinePace, AStretchTheLineMayHaveSpentIdleTellsNoSpeed) {
    LinePace pace = paced_line();
    const double speed = pace.bytes_per_us;
    // Written after the line had carried everything: the time to the answer
    // includes how long it stood idle, and the way back.
    pace_sent(pace, 100, 5'000'000);
    pace_answered(pace, 1800, 5'300'000);
    EXPECT_DOUBLE_EQ(pace.bytes_per_us, speed);
    // Answers with the bytes between them waiting all along move the speed
    // half way to what they show: here half as fast.
    pace_sent(pace, 1000, 5'300'000);
    pace_answered(pace, 2300, 6'300'000);
    EXPECT_DOUBLE_EQ(pace.bytes_per_us, speed) << "its bytes went to an empty line";
    pace_answered(pace, 2800, 7'300'000);
    EXPECT_DOUBLE_EQ(pace.bytes_per_us, (0.001 + 0.0005) / 2);
}

// Rows held back by a speed found too low leave the line idle between
// them, so the time between answers would only confirm that speed: an
// answer that comes before the estimate had its request carried raises it.
TEST(LinePace, AnAnswerBeforeItsTimeRaisesTheSpeed) {
    LinePace pace = paced_line();
    ASSERT_DOUBLE_EQ(pace.bytes_per_us, 0.001);
    pace_sent(pace, 1000, 1'700'000);
    // Carried at 2 bytes a millisecond: the estimate still had 500 on the line.
    pace_answered(pace, 2700, 2'200'000);
    EXPECT_DOUBLE_EQ(pace.bytes_per_us, 0.002);
    EXPECT_EQ(pace_queued(pace, 2'200'000), 0);
}

TEST(LinePace, AFastLineKeepsAFrameOnItWhole) {
    LinePace pace;
    pace_sent(pace, 2000, 0);
    pace_answered(pace, 100, 50'000);
    pace_answered(pace, 2000, 50'200); // 1,900 bytes in 0.2 ms after the way back
    EXPECT_GE(pace_room(pace), 2000) << "a frame goes out in one write";
}

} // namespace
