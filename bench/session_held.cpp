// The held-key runs of the session benchmark. The line is the reading side
// of the pseudo-terminal: it takes no more of the program's output than the
// line's speed allows since the run began, so what the program sends
// beyond that waits in the kernel's terminal buffers as it would on a slow
// line. The terminal model's answers go back at once; they are a few bytes.
#include "bench/session_held.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "bench/session_folder.h"
#include "bench/session_keys.h"
#include "bench/session_pty.h"
#include "bench/session_screen.h"

namespace {

using namespace session_keys;

constexpr int reach_limit_ms = 20000;  // for each screen on the way, over the slow line
constexpr int settle_limit_ms = 60000; // after the last key
// The screen counts as settled once it has shown what the keys leave, with
// every key read and all the output carried, for this long: screens come
// back (the highlight wraps every nine games), so a screen seen early is no
// proof that the keys are done.
constexpr std::int64_t quiet_ns = 50'000'000;

double ms_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

// The reading side of a line of so many bytes a second.
struct SlowLine {
    PtyRun& pty;
    TerminalModel& model;
    std::int64_t bytes_per_second;
    std::int64_t start_ns = now_ns();
    std::int64_t taken = 0;  // bytes read since start_ns
    std::size_t counted = 0; // bytes read while counting
    bool counting = false;
    std::int64_t last_ns = 0; // when the last byte was read

    // Reads what the line has carried by now, for up to `wait_ms`. A line
    // left idle banks nothing but a UART's few bytes.
    void carry(int wait_ms) {
        constexpr std::int64_t banked = 16;
        const std::int64_t allowed = (now_ns() - start_ns) * bytes_per_second / 1'000'000'000;
        taken = std::max(taken, allowed - banked);
        const std::int64_t room = std::min<std::int64_t>(allowed - taken, 4096);
        if (room <= 0) {
            // Nothing more may arrive before the next byte's time on the line.
            const timespec pause{.tv_sec = 0, .tv_nsec = 200'000};
            nanosleep(&pause, nullptr);
            return;
        }
        pollfd p{.fd = pty.master, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, wait_ms) <= 0) return;
        std::uint8_t bytes[4096];
        const ssize_t n = read(pty.master, bytes, static_cast<std::size_t>(room));
        if (n <= 0) {
            // EIO: no process holds the terminal any more.
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) pty.ended = true;
            return;
        }
        taken += n;
        last_ns = now_ns();
        if (counting) counted += static_cast<std::size_t>(n);
        model_feed(model, {bytes, static_cast<std::size_t>(n)});
        if (!model.replies.empty()) {
            pty_send(pty, model.replies);
            model.replies.clear();
        }
    }
    bool shows(const ExpectedScreen& s) const {
        return model_shows(model, s.image, s.column, s.row);
    }
    // Carries the output until the screen shows `s`; false after the limit.
    bool carry_until(const ExpectedScreen& s, int limit_ms) {
        const std::int64_t limit = now_ns() + static_cast<std::int64_t>(limit_ms) * 1'000'000;
        while (!shows(s)) {
            if (pty.ended || now_ns() > limit) return false;
            carry(1);
        }
        return true;
    }
};

} // namespace

std::vector<HeldScreen> held_screens() {
    // In the dump + scrolls down a row until the last offset, 22 rows on,
    // and - back up: held in turn, every key moves the dump.
    std::vector<SessionKey> scrolling;
    for (int i = 0; i < held_key_count; ++i)
        scrolling.push_back(i / 22 % 2 == 0 ? plus : minus);
    return {
        {.name = "summary",
         .held = "Down x" + std::to_string(held_key_count),
         .reach = {},
         .held_keys = std::vector<SessionKey>(held_key_count, down),
         .leave = {f10}},
        {.name = "F3 primary dump",
         .held = "+ x22, - x22",
         .reach = {enter, f3},
         .held_keys = scrolling,
         .leave = {escape, escape, f10}},
    };
}

HeldExpected held_expected(const HeldScreen& screen) {
    return expected_along(screen.reach, screen.held_keys, screen.leave);
}

HeldRun run_held(const std::string& launcher, const std::string& program, const HeldScreen& screen,
                 const HeldExpected& expected, int bits_per_second) {
    HeldRun r;
    RunFolder folder;
    PtyRun pty;
    r.problem = pty_start_on_demo(pty, launcher, program, folder.path);
    if (!r.problem.empty()) return r;
    TerminalModel model;
    SlowLine line{.pty = pty, .model = model, .bytes_per_second = bits_per_second / 10};
    LaunchReport report;
    for (std::size_t i = 0; i < expected.reach.size(); ++i) {
        if (i > 0) pty_send(pty, screen.reach[i - 1].xterm);
        if (!line.carry_until(expected.reach[i], reach_limit_ms)) {
            const ExpectedScreen& s = expected.reach[i];
            r.problem = "the screen to hold the key on was never shown:\n" +
                        model_difference(model, s.image, s.column, s.row);
            pty_finish(pty, report);
            return r;
        }
    }

    // One key every 1/30 s from now, read or not, as a key held down repeats.
    line.counting = true;
    const std::int64_t start = now_ns();
    const std::int64_t step = 1'000'000'000 / held_keys_per_second;
    std::int64_t last_key = 0;
    for (std::size_t sent = 0; sent < screen.held_keys.size();) {
        if (now_ns() >= start + static_cast<std::int64_t>(sent) * step) {
            last_key = pty_send(pty, screen.held_keys[sent].xterm);
            ++sent;
            continue;
        }
        if (pty.ended) break;
        line.carry(1);
    }
    // Settled: the keys all read (the terminal's input queue, seen from a
    // descriptor of our own on its other side, is empty), nothing of the
    // output left to carry, and the screen the keys leave, for a while.
    const char* other_side = ptsname(pty.master);
    const int slave = other_side ? open(other_side, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    const std::int64_t limit = now_ns() + static_cast<std::int64_t>(settle_limit_ms) * 1'000'000;
    bool settled = false;
    while (slave >= 0 && !pty.ended && now_ns() < limit) {
        line.carry(1);
        int keys_waiting = -1, output_waiting = -1;
        if (ioctl(slave, FIONREAD, &keys_waiting) != 0 ||
            ioctl(pty.master, FIONREAD, &output_waiting) != 0)
            break;
        if (keys_waiting == 0 && output_waiting == 0 && line.shows(expected.settled) &&
            now_ns() - std::max(line.last_ns, last_key) >= quiet_ns) {
            settled = true;
            break;
        }
    }
    if (slave >= 0) close(slave);
    if (!settled) {
        const ExpectedScreen& s = expected.settled;
        r.problem = "the screen the keys leave was never shown:\n" +
                    model_difference(model, s.image, s.column, s.row);
        pty_finish(pty, report);
        return r;
    }
    r.lag_ms = ms_between(last_key, std::max(line.last_ns, last_key));
    r.bytes = line.counted;
    // Hung up, as a closed terminal window would: the editor ends.
    pty_finish(pty, report);
    r.ok = true;
    return r;
}
