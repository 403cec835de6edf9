// One write per frame: the real binary on a pseudo-terminal of the test's
// own, traced through its system calls while a player types a session of
// keys. Between two waits for input the program writes at most once to the
// terminal, so a frame is never sent in pieces the terminal could show half
// of. Traced on x86-64, where the system calls are told apart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/call_trace.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

using namespace std::chrono_literals;

bool is_write(long number) {
    return number == SYS_write || number == SYS_writev || number == SYS_pwrite64;
}
bool is_wait(long number) {
    return number == SYS_ppoll || number == SYS_poll || number == SYS_pselect6 ||
           number == SYS_select;
}

TEST(FrameWrites, EachWaitForAKeyFollowsAtMostOneWriteToTheTerminal) {
    if (!calls_told_apart) GTEST_SKIP() << "system calls are told apart on x86-64 only";
    TempDir dir;
    static SaveSet set;
    make_demo_set(set);
    write_file(dir.file("SAVEGAME.WC2"), set);

    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        // A build with the sanitizers: their leak check cannot run traced.
        const char* asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(97);
        execl(QUILON_BINARY, QUILON_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);

    // The player: reads everything the program sends and, once the first
    // screen is there, types a session through the summary, the pilot
    // display, an edit, the hex dump and its scrolling, and out with F10, Y.
    std::atomic<bool> done{false};
    std::string shown;
    std::thread player([&] {
        // ESC as the kitty keyboard protocol sends it, which needs no pause.
        const std::string esc = "\x1b[27u";
        const std::vector<std::string> keys = {"\x1b[B", "\x1b[B",  "\r", "\x1b[C",   "+",
                                               "+",      "\x1bOR",  "+",  "+",        "-",
                                               esc,      "\x1b[6~", esc,  "\x1b[21~", "y"};
        std::size_t requests_answered = 0;
        std::size_t next = 0;
        auto typed_at = std::chrono::steady_clock::now();
        while (!done) {
            pollfd p{.fd = master, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, 10) > 0) {
                char buffer[4096];
                const ssize_t got = read(master, buffer, sizeof buffer);
                if (got <= 0) break;
                shown.append(buffer, static_cast<std::size_t>(got));
            }
            // Every request for the cursor's place answered, as a terminal does.
            std::size_t requests = 0;
            for (std::size_t at = shown.find("\x1b[6n"); at != std::string::npos;
                 at = shown.find("\x1b[6n", at + 1))
                ++requests;
            for (; requests_answered < requests; ++requests_answered) {
                const std::string_view report = "\x1b[2;3R";
                if (write(master, report.data(), report.size()) < 0) break;
            }
            // The first screen, then a key every 120 ms.
            if (next < keys.size() && shown.find("Saved Game Summary") != std::string::npos &&
                std::chrono::steady_clock::now() - typed_at > 120ms) {
                if (write(master, keys[next].data(), keys[next].size()) < 0) break;
                ++next;
                typed_at = std::chrono::steady_clock::now();
            }
            // A program that does not end on its last key is stuck.
            if (next == keys.size() && std::chrono::steady_clock::now() - typed_at > 10s) {
                kill(pid, SIGKILL);
                break;
            }
        }
    });

    int status = 0;
    waitpid(pid, &status, 0);
    const bool traced = WIFSTOPPED(status);
    int waits = 0;
    int most_writes = 0;
    int writes = 0;
    if (traced) {
        follow_calls(pid, status, [&](pid_t traced_pid) {
            CallStop call;
            if (!call_at_stop(traced_pid, call) || !call.entry) return;
            // Standard error carries only words after the terminal is given back.
            if (is_write(call.number) && call.first_argument != 2) ++writes;
            if (is_wait(call.number)) {
                most_writes = std::max(most_writes, writes);
                writes = 0;
                ++waits;
            }
        });
    }
    done = true;
    player.join();
    close(master);
    if (!traced) GTEST_SKIP() << "tracing is not allowed here";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "F10 and Y after the edits end the session; it showed "
        << testing::PrintToString(shown.substr(shown.size() > 400 ? shown.size() - 400 : 0));
    EXPECT_GT(waits, 15) << "the session's keys were waited for";
    EXPECT_LE(most_writes, 1) << "a frame was written in more than one piece";
}

} // namespace
