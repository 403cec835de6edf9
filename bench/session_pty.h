// Running a program in a pseudo-terminal of 80 x 25 for the session benchmark:
// started through session_launch in a folder with a plain xterm environment,
// keys written to it, its output read with the time each read came back.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/session_launch.h"

struct PtyRun {
    pid_t launcher = -1;
    int master = -1;
    int report = -1;    // the read end of session_launch's report
    bool ended = false; // the terminal's other side is closed: the program has ended
};

std::int64_t now_ns();

// Starts `program` with `arguments` in `folder` under session_launch.
bool pty_start(PtyRun& run, const std::string& launcher, const std::string& program,
               const std::vector<std::string>& arguments, const std::string& folder);

// Writes the demo file as SAVEGAME.WC2 into `folder` (empty: none could be
// made) and starts `program` there as pty_start does; what went wrong in
// words, or empty when it runs.
std::string pty_start_on_demo(PtyRun& run, const std::string& launcher, const std::string& program,
                              const std::string& folder);

// Writes the bytes to the terminal; gives the time just before the write.
std::int64_t pty_send(PtyRun& run, std::string_view bytes);

struct Received {
    std::size_t bytes = 0;
    std::int64_t last_ns = 0; // when the read that brought the last byte came back
    bool done = false;        // `done` said so before the time ran out
};

// Reads what the program sends, handing each piece to `take`, until `done`
// says so, the program ends, or `limit_ms` pass with `done` still false.
Received pty_read_until(PtyRun& run, const std::function<void(std::span<const std::uint8_t>)>& take,
                        const std::function<bool()>& done, int limit_ms);

// After the program has ended: closes the terminal, waits for session_launch
// and reads its report. False when there is no report.
bool pty_finish(PtyRun& run, LaunchReport& report);
