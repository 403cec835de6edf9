// The paste runs of the session benchmark. The keys go out in as few writes
// as the pseudo-terminal takes, with the program's output read in between so
// neither side waits on the other. Whether the program has read every key is
// seen from a descriptor of our own on the terminal's other side: its input
// queue is empty.
#include "bench/session_paste.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bench/session_folder.h"
#include "bench/session_keys.h"
#include "bench/session_pty.h"
#include "bench/session_screen.h"

namespace {

using namespace session_keys;

// The output must stay quiet this long, with the screen and the queue as
// they were, before a paste counts as settled.
constexpr std::int64_t quiet_ns = 50'000'000;
constexpr int screen_limit_ms = 5000; // for each screen on the way to the paste

// paste_key_count keys: `first` `times` times and `second` as often, in turn.
std::vector<SessionKey> in_turn(const SessionKey& first, const SessionKey& second, int times) {
    std::vector<SessionKey> keys;
    while (keys.size() < paste_key_count) {
        for (int i = 0; i < 2 * times && keys.size() < paste_key_count; ++i)
            keys.push_back(i < times ? first : second);
    }
    return keys;
}

std::vector<SessionKey> repeated(const SessionKey& key) {
    return std::vector<SessionKey>(paste_key_count, key);
}

// The games move back and forth, so every key changes what the view shows.
std::string in_turn_words(const SessionKey& first, const SessionKey& second, int times) {
    return std::string(first.name) + " x" + std::to_string(times) + ", " +
           std::string(second.name) + " x" + std::to_string(times) + " in turn";
}

double ms_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

bool has_ended(pid_t launcher) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(launcher), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

} // namespace

std::vector<PasteScreen> paste_screens() {
    // Each view is left with ESC to the pilot display and ESC to the summary,
    // which quits with F10 (y where something was changed).
    const std::vector<SessionKey> from_view = {escape, escape, f10};
    const SessionKey* views[] = {&f1, &f2, &f3, &f4, &f5};
    const char* view_names[] = {"F1 help", "F2 recap", "F3 primary dump", "F4 secondary dump",
                                "F5 fixed values"};
    std::vector<PasteScreen> screens;
    screens.push_back({.name = "summary",
                       .pasted = "Down x10000",
                       .reach = {},
                       .paste = repeated(down),
                       .leave = {f10}});
    screens.push_back({.name = "pilot display, Missions",
                       .pasted = "+ x10000",
                       .reach = {enter, right},
                       .paste = repeated(plus),
                       .leave = {escape, f10, yes}});
    for (std::size_t v = 0; v < std::size(views); ++v) {
        PasteScreen s{.name = view_names[v],
                      .pasted = {},
                      .reach = {enter, *views[v]},
                      .paste = {},
                      .leave = from_view};
        if (views[v] == &f1) {
            // The help screen takes no key but ESC: the screen stays as it is.
            s.paste = repeated(down);
            s.pasted = "Down x10000 (ignored)";
        } else if (views[v] == &f3) {
            // 22 rows of scrolling from the top to the last offset.
            s.paste = in_turn(plus, minus, 22);
            s.pasted = in_turn_words(plus, minus, 22);
        } else {
            s.paste = in_turn(page_down, page_up, 6);
            s.pasted = in_turn_words(page_down, page_up, 6);
        }
        screens.push_back(s);
    }
    return screens;
}

PasteExpected paste_expected(const PasteScreen& screen) {
    return expected_along(screen.reach, screen.paste, screen.leave);
}

PasteRun run_paste(const std::string& launcher, const std::string& program,
                   const PasteScreen& screen, const PasteExpected& expected, int limit_ms) {
    PasteRun r;
    RunFolder folder;
    PtyRun pty;
    r.problem = pty_start_on_demo(pty, launcher, program, folder.path);
    if (!r.problem.empty()) return r;
    TerminalModel model;
    auto take = [&](std::span<const std::uint8_t> bytes) {
        model_feed(model, bytes);
        if (!model.replies.empty()) {
            pty_send(pty, model.replies);
            model.replies.clear();
        }
    };
    LaunchReport report;
    for (std::size_t i = 0; i < expected.reach.size(); ++i) {
        if (i > 0) pty_send(pty, screen.reach[i - 1].xterm);
        const ExpectedScreen& s = expected.reach[i];
        const Received got = pty_read_until(
            pty, take, [&] { return model_shows(model, s.image, s.column, s.row); },
            screen_limit_ms);
        if (!got.done) {
            r.problem = "the screen to paste into was never shown:\n" +
                        model_difference(model, s.image, s.column, s.row);
            pty_finish(pty, report);
            return r;
        }
    }

    const char* other_side = ptsname(pty.master);
    const int slave = other_side ? open(other_side, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    const int flags = fcntl(pty.master, F_GETFL);
    if (slave < 0 || flags < 0 || fcntl(pty.master, F_SETFL, flags | O_NONBLOCK) != 0) {
        r.problem = "cannot watch the terminal's input queue";
        if (slave >= 0) close(slave);
        pty_finish(pty, report);
        return r;
    }

    std::string bytes;
    for (const SessionKey& k : screen.paste)
        bytes += k.xterm;
    const ExpectedScreen& want = expected.settled;
    auto matches = [&] { return model_shows(model, want.image, want.column, want.row); };

    const std::int64_t start = now_ns();
    const std::int64_t limit = start + static_cast<std::int64_t>(limit_ms) * 1'000'000;
    std::size_t written = 0;
    int queued = -1; // what the queue held when last asked
    bool ended = false;
    std::int64_t match_since = matches() ? start : -1;
    std::int64_t drained_since = -1, last_output = start;
    std::uint8_t buffer[16384];
    for (;;) {
        if (written < bytes.size()) {
            const ssize_t n = write(pty.master, bytes.data() + written, bytes.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                ++r.writes;
                if (written == bytes.size()) r.written_ms = ms_between(start, now_ns());
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                r.problem = std::string("writing the keys failed: ") + std::strerror(errno);
                break;
            }
        }
        pollfd p{.fd = pty.master,
                 .events = static_cast<short>(POLLIN | (written < bytes.size() ? POLLOUT : 0)),
                 .revents = 0};
        const timespec wait{.tv_sec = 0, .tv_nsec = 200'000};
        if (ppoll(&p, 1, &wait, nullptr) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(pty.master, buffer, sizeof buffer);
            const std::int64_t t = now_ns();
            if (n > 0) {
                take({buffer, static_cast<std::size_t>(n)});
                last_output = t;
                if (!matches()) {
                    match_since = -1;
                } else if (match_since < 0) {
                    match_since = t;
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ended = true;
            }
        }
        if (written == bytes.size()) {
            if (ioctl(slave, FIONREAD, &queued) != 0) queued = -1;
            if (queued != 0) {
                drained_since = -1;
            } else if (drained_since < 0) {
                drained_since = now_ns();
            }
        }
        const std::int64_t t = now_ns();
        if (match_since >= 0 && drained_since >= 0) {
            const std::int64_t since = std::max(match_since, drained_since);
            if (t - std::max(since, last_output) >= quiet_ns) {
                r.settled = true;
                r.settle_ms = ms_between(start, since);
                break;
            }
        }
        if (ended || t > limit || has_ended(pty.launcher)) {
            if (written < bytes.size()) {
                r.problem = std::to_string(written) + " of " + std::to_string(bytes.size()) +
                            " bytes of keys were taken";
            } else if (queued > 0) {
                r.problem = std::to_string(queued) + " bytes of keys were never read";
            } else {
                r.problem = "the screen was not as expected:\n" +
                            model_difference(model, want.image, want.column, want.row);
            }
            if (ended || has_ended(pty.launcher)) r.problem = "the program ended; " + r.problem;
            break;
        }
    }
    close(slave);
    fcntl(pty.master, F_SETFL, flags);
    // Hung up, as a closed terminal window would: the editor gives the
    // terminal back and ends, and no key is spent on leaving.
    pty_finish(pty, report);
    return r;
}
