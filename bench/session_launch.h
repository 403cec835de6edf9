// What session_launch reports about the program it ran, written as one
// record to the descriptor it was given once the program has ended.
#pragma once

#include <cstdint>

struct LaunchReport {
    std::int64_t start_ns = 0;    // CLOCK_MONOTONIC just before the program's fork
    std::int64_t end_ns = 0;      // CLOCK_MONOTONIC once it has been waited for
    std::int64_t peak_rss_kb = 0; // wait4's ru_maxrss
    std::int64_t user_us = 0;
    std::int64_t system_us = 0;
    std::int64_t status = 0; // as wait4 gave it
};
