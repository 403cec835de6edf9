// The estimate of what a slow line still carries.
#include "terminal/line_pace.h"

#include <algorithm>

namespace {

// A row goes out when the line holds no more than this, or than what it
// carries in this long, whichever is more.
constexpr std::int64_t least_room = 32;
constexpr double room_us = 10'000;

} // namespace

void pace_sent(LinePace& pace, std::size_t bytes, std::int64_t now_us) {
    pace.sent += bytes;
    if (pace.bytes_per_us <= 0) return;
    if (pace.carried_us <= now_us) {
        pace.carried_us = now_us;
        pace.went_idle = true;
    }
    pace.carried_us += static_cast<std::int64_t>(static_cast<double>(bytes) / pace.bytes_per_us);
}

void pace_answered(LinePace& pace, std::uint64_t sent_at, std::int64_t now_us) {
    const bool after_answer =
        pace.answered_us >= 0 && sent_at > pace.answered_sent && now_us > pace.answered_us;
    const double carried = static_cast<double>(sent_at - std::min(sent_at, pace.answered_sent));
    // What is still on the line: the bytes sent after the request.
    const double left = static_cast<double>(pace.sent - std::min(pace.sent, sent_at));
    // The bytes the estimate still has on the line before the request. An
    // answer that comes before it had them carried says that the line is
    // faster than the estimate: it stood idle while rows waited for it, so
    // the time between answers, which the idle time is part of, cannot tell
    // the speed. It is at least as much faster as it carried more.
    const double owed = static_cast<double>(pace_queued(pace, now_us)) - left;
    if (after_answer && pace.bytes_per_us > 0 && owed > static_cast<double>(least_room)) {
        pace.bytes_per_us *= std::min(2.0, carried / std::max(1.0, carried - owed));
    } else {
        // The line carried the bytes between the two requests from one
        // answer to the next if they were all waiting when the first answer
        // came, or if none of what was written since found it empty.
        const bool busy =
            sent_at <= pace.queued_at_answer || (pace.bytes_per_us > 0 && !pace.went_idle);
        if (after_answer && busy) {
            const double speed = carried / static_cast<double>(now_us - pace.answered_us);
            pace.bytes_per_us = pace.bytes_per_us > 0 ? (pace.bytes_per_us + speed) / 2 : speed;
        }
    }
    pace.answered_sent = sent_at;
    pace.answered_us = now_us;
    pace.queued_at_answer = pace.sent;
    pace.went_idle = pace.sent <= sent_at;
    if (pace.bytes_per_us > 0)
        pace.carried_us = now_us + static_cast<std::int64_t>(left / pace.bytes_per_us);
}

std::int64_t pace_queued(const LinePace& pace, std::int64_t now_us) {
    if (pace.bytes_per_us <= 0 || pace.carried_us <= now_us) return 0;
    return static_cast<std::int64_t>(static_cast<double>(pace.carried_us - now_us) *
                                     pace.bytes_per_us);
}

std::int64_t pace_room(const LinePace& pace) {
    return std::max(least_room, static_cast<std::int64_t>(pace.bytes_per_us * room_us));
}

std::int64_t pace_room_at(const LinePace& pace, std::int64_t room) {
    if (pace.bytes_per_us <= 0) return pace.carried_us;
    return pace.carried_us -
           static_cast<std::int64_t>(static_cast<double>(room) / pace.bytes_per_us);
}
