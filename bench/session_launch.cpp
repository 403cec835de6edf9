// Runs one program for the session benchmark and reports on it: the time
// just before its fork, its end, and wait4's peak resident memory and CPU
// time. It stands between the benchmark and the program because a process's
// peak memory counts what it held before exec: a child forked straight from
// the benchmark would carry the benchmark's own pages into the figure. This
// program is linked statically and touches almost nothing, so what it hands
// on is a few pages.
//
//   session_launch FD PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "bench/session_launch.h"

namespace {

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t microseconds(const timeval& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    const int report_fd = std::atoi(argv[1]);
    // The program itself must not hold the report's pipe open.
    if (fcntl(report_fd, F_SETFD, FD_CLOEXEC) != 0) return 127;

    LaunchReport report;
    report.start_ns = now_ns();
    const pid_t child = fork();
    if (child < 0) return 127;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage use{};
    while (wait4(child, &status, 0, &use) < 0) {
        if (errno != EINTR) return 127;
    }
    report.end_ns = now_ns();
    report.peak_rss_kb = use.ru_maxrss;
    report.user_us = microseconds(use.ru_utime);
    report.system_us = microseconds(use.ru_stime);
    report.status = status;
    const ssize_t written = write(report_fd, &report, sizeof report);
    if (written != static_cast<ssize_t>(sizeof report)) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
