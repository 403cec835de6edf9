// How far behind a slow line is: of the bytes sent to the terminal, how many
// it has not shown yet. The answers to the requests that follow frames tell
// when it has shown each; between two answers the line was busy all along
// when the bytes it carried were waiting already, and their number over the
// time between the answers is its speed. From the speed, each write, and
// each answer (which sets the estimate right), what is still on the line.
#pragma once

#include <cstddef>
#include <cstdint>

struct LinePace {
    double bytes_per_us = 0; // the line's speed; 0 until two answers tell it
    std::uint64_t sent = 0;  // bytes sent in all
    std::int64_t carried_us =
        0; // when the line will have carried them all, once its speed is known
    std::uint64_t answered_sent = 0;    // the bytes sent up to the last answered request
    std::int64_t answered_us = -1;      // when its answer came
    std::uint64_t queued_at_answer = 0; // the bytes sent by then
    bool went_idle =
        true; // since that answer the line has been empty (as far as the estimate tells)
};

// `bytes` written at `now_us`.
void pace_sent(LinePace& pace, std::size_t bytes, std::int64_t now_us);
// The answer to a request sent after `sent_at` bytes came at `now_us`.
void pace_answered(LinePace& pace, std::uint64_t sent_at, std::int64_t now_us);
// The bytes still on the line; 0 while its speed is not known.
std::int64_t pace_queued(const LinePace& pace, std::int64_t now_us);
// How much a frame keeps on the line as it goes out row by row: enough to
// keep it busy while the next row is written, a few bytes on a slow line.
std::int64_t pace_room(const LinePace& pace);
// When the bytes on the line will have come down to `room`.
std::int64_t pace_room_at(const LinePace& pace, std::int64_t room);
