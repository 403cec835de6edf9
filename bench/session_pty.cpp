// The pseudo-terminal side of the session benchmark: forkpty, the child's
// folder and environment, and reads timed on CLOCK_MONOTONIC.
#include "bench/session_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "bench/session_expected.h"

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool pty_start(PtyRun& run, const std::string& launcher, const std::string& program,
               const std::vector<std::string>& arguments, const std::string& folder) {
    // The launcher sends its report back through this pipe. Both ends start close-on-exec, and the
    // child lifts that from the write end alone.
    int report_pipe[2];
    if (pipe2(report_pipe, O_CLOEXEC) != 0) return false;
    // Everything the child needs is made before the fork.
    const std::string report_fd = std::to_string(report_pipe[1]);
    // The launcher becomes argv[0], then come the descriptor's number as text, the program and its
    // arguments. execve searches no PATH, and chdir comes before it, so a relative launcher path
    // would be looked up from `folder`.
    std::vector<std::string> words = {launcher, report_fd, program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv and envp hold pointers into words and env_words, so those strings must stay as they are
    // until execve.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // A plain xterm in a UTF-8 locale, 16 colours: nothing of the caller's
    // terminal (COLORTERM, LC_ALL) may change what the editor sends.
    std::string env_words[] = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                               "HOME=" + folder};
    std::vector<char*> envp;
    for (std::string& w : env_words)
        envp.push_back(w.data());
    envp.push_back(nullptr);

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // The child gets the terminal as its standard input, output and error, with the size already
    // set before it runs.
    const pid_t pid = forkpty(&run.master, nullptr, nullptr, &size);
    if (pid < 0) {
        close(report_pipe[0]);
        close(report_pipe[1]);
        return false;
    }
    if (pid == 0) {
        // Only the launcher's copy of the write end stays open across exec.
        if (fcntl(report_pipe[1], F_SETFD, 0) != 0 || chdir(folder.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        // _exit leaves the buffers and exit handlers copied from the parent alone. No report is
        // written then, so pty_finish returns false.
        _exit(127);
    }
    // While the parent held a write end, pty_finish would never see the end of the pipe if the
    // launcher died without a report.
    close(report_pipe[1]);
    fcntl(run.master, F_SETFD, FD_CLOEXEC);
    run.launcher = pid;
    run.report = report_pipe[0];
    run.ended = false;
    return true;
}

std::string pty_start_on_demo(PtyRun& run, const std::string& launcher, const std::string& program,
                              const std::string& folder) {
    if (folder.empty() || !write_demo_file((folder + "/SAVEGAME.WC2").c_str())) {
        return "cannot make the demo file";
    }
    if (!pty_start(run, launcher, program, {}, folder))
        return "cannot start it in a pseudo-terminal";
    return {};
}

std::int64_t pty_send(PtyRun& run, std::string_view bytes) {
    // Taken once, ahead of the loop, so partial writes and retries fall within the measured time.
    // An error leaves the rest unsent, and the caller sees only that the expected output is
    // missing.
    const std::int64_t t = now_ns();
    while (!bytes.empty()) {
        const ssize_t n = write(run.master, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return t;
}

Received pty_read_until(PtyRun& run, const std::function<void(std::span<const std::uint8_t>)>& take,
                        const std::function<bool()>& done, int limit_ms) {
    Received got;
    const std::int64_t limit = now_ns() + static_cast<std::int64_t>(limit_ms) * 1000000;
    std::uint8_t bytes[8192];
    while (!run.ended) {
        // Asked before every wait, so nothing is waited for when the bytes already taken are
        // enough.
        if (done()) {
            got.done = true;
            return got;
        }
        const std::int64_t left_ms = (limit - now_ns()) / 1000000;
        if (left_ms < 0) return got;
        pollfd p{.fd = run.master, .events = POLLIN, .revents = 0};
        // left_ms is rounded down, so one is added: with 0.4 ms left it is 0, and poll waits 1 ms
        // instead of spinning.
        const int ready = poll(&p, 1, static_cast<int>(left_ms) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = read(run.master, bytes, sizeof bytes);
        // Read before `take` runs, so the time spent on handling the bytes is not in the figure.
        const std::int64_t t = now_ns();
        if (n > 0) {
            got.bytes += static_cast<std::size_t>(n);
            got.last_ns = t;
            take({bytes, static_cast<std::size_t>(n)});
        } else if (n == 0 || errno != EINTR) {
            run.ended = true; // EIO: no process holds the terminal any more
        }
    }
    // The loop ends here only when the program has ended, and its last bytes may have completed
    // what `done` looks for.
    got.done = done();
    return got;
}

bool pty_finish(PtyRun& run, LaunchReport& report) {
    // Closed before the wait: a program still running gets a hangup, where it might otherwise sit
    // waiting for keys and hold up waitpid.
    if (run.master >= 0) close(run.master);
    run.master = -1;
    int status = 0;
    if (run.launcher > 0) {
        while (waitpid(run.launcher, &status, 0) < 0 && errno == EINTR) {
        }
    }
    run.launcher = -1;
    std::size_t have = 0;
    auto* into = reinterpret_cast<char*>(&report);
    // The struct comes as raw bytes, so the launcher must be built with the same LaunchReport
    // layout. A short report gives false, with `report` perhaps partly overwritten.
    while (run.report >= 0 && have < sizeof report) {
        const ssize_t n = read(run.report, into + have, sizeof report - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (run.report >= 0) close(run.report);
    run.report = -1;
    return have == sizeof report;
}
