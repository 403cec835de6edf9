// Planning time per frame, warm and cold, timed by plan_frames in turn with the build before's
// (plan_timing.h).
#include "bench/plan_timing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/median.h"

namespace {

// Saves the expected screens to a temporary file, runs one or two plan_frames programs on it in
// child processes, and prints a table, totals and goals from the figures they write back. Data
// goes from write_screens to the file, through run_plan_frames' pipe into time_rounds, which
// reduces the rounds to one FrameTimes per program, and on to print_plan_timing. The vectors here
// are indexed by frame, 0 being the first screen. The programs open the file by its path, so it
// has to be complete before the first run and stay in place until the last.
struct FrameTimes {
    std::vector<double> warm_us, cold_us; // each frame's median over the rounds
    std::vector<std::size_t> bytes;
};

// Writes the screens back to back with no header or count: the image's bytes, then column and row
// as 32-bit integers in the machine's own byte order. A reader has to know the image size and rely
// on this order.
bool write_screens(const char* path, const std::vector<ExpectedScreen>& screens) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    bool ok = true;
    for (const ExpectedScreen& e : screens) {
        const std::int32_t column = e.column, row = e.row;
        // Once a write fails, ok short-circuits the rest, but the loop still runs to its end.
        ok = ok && std::fwrite(e.image.data(), 1, e.image.size(), out) == e.image.size() &&
             std::fwrite(&column, sizeof column, 1, out) == 1 &&
             std::fwrite(&row, sizeof row, 1, out) == 1;
    }
    // fclose comes first so that the file is closed even after a failed write, and so that an
    // error in flushing the last buffered bytes counts too.
    return std::fclose(out) == 0 && ok;
}

// One run of a plan_frames on the screens: a line a frame.
bool run_plan_frames(const std::string& program, const char* screens, std::size_t frames,
                     std::vector<double>& warm, std::vector<double>& cold,
                     std::vector<std::size_t>& bytes) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child's standard output becomes the pipe; both original descriptors are then
        // surplus.
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        // The argument list is variadic, so its end must be a null of pointer type, hence the
        // cast.
        execl(program.c_str(), program.c_str(), screens, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, so pending output is not printed twice.
        _exit(127);
    }
    // The parent must drop its own write end, or the reading below would never see the end of the
    // file.
    close(pipe_fds[1]);
    std::FILE* in = fdopen(pipe_fds[0], "r");
    warm.clear();
    cold.clear();
    bytes.clear();
    std::size_t b = 0;
    double w = 0, c = 0;
    // Stops at the end of the output or at the first line that is not three numbers; the count of
    // lines is checked at the return.
    while (in && std::fscanf(in, "%zu %lf %lf", &b, &w, &c) == 3) {
        bytes.push_back(b);
        warm.push_back(w);
        cold.push_back(c);
    }
    // Closed before the wait: a child still writing after a malformed line then gets a broken pipe
    // instead of blocking on a full one.
    if (in) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && bytes.size() == frames;
}

// Runs each program `rounds` times, in turn (the one that goes first changes
// from round to round), and keeps each frame's median over the rounds.
bool time_rounds(const std::vector<std::string>& programs, const char* screens, std::size_t frames,
                 int rounds, std::vector<FrameTimes>& times) {
    // Indexed [program][frame][round].
    std::vector<std::vector<std::vector<double>>> warm(programs.size()), cold(programs.size());
    times.assign(programs.size(), {});
    for (std::size_t p = 0; p < programs.size(); ++p) {
        warm[p].assign(frames, {});
        cold[p].assign(frames, {});
    }
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            // With two programs, round 0 runs 0 then 1, and round 1 runs 1 then 0, so neither
            // always has the first place.
            const std::size_t p = (k + static_cast<std::size_t>(r)) % programs.size();
            std::vector<double> w, c;
            std::vector<std::size_t> b;
            if (!run_plan_frames(programs[p], screens, frames, w, c, b)) {
                std::fprintf(stderr, "plan timing: %s did not time the %zu frames\n",
                             programs[p].c_str(), frames);
                // One failed run gives up the whole timing; the medians are not filled in by then.
                return false;
            }
            for (std::size_t i = 0; i < frames; ++i) {
                warm[p][i].push_back(w[i]);
                cold[p][i].push_back(c[i]);
            }
            // Each round overwrites the byte counts, so the last round's stand.
            times[p].bytes = b;
        }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        for (std::size_t i = 0; i < frames; ++i) {
            times[p].warm_us.push_back(median(warm[p][i]));
            times[p].cold_us.push_back(median(cold[p][i]));
        }
    }
    return true;
}

// The goals: no frame planned slower than 1.2 x the build before, and the
// session's planning no more than that build's. (Its peak memory and CPU
// time the session benchmark measures beside the program, in the same runs.)
constexpr double frame_over_before = 1.2;

void print_goal(const char* what, bool met, const char* detail) {
    std::printf("%-46s %s%s\n", what, met ? "met" : "MISSED", detail);
}

} // namespace

// Screen 0 precedes any key and screen i follows keys[i - 1], so keys needs at least one entry
// fewer than screens. A missed goal is only printed: false means that the timing itself failed.
bool print_plan_timing(const std::vector<SessionKey>& keys,
                       const std::vector<ExpectedScreen>& screens, const PlanRounds& plan) {
    const std::size_t frames = screens.size();
    char path[] = "/tmp/quilon-plan-screens-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    // mkstemp has created the file and filled in its name; write_screens opens it again by path.
    close(fd);
    std::vector<std::string> programs = {plan.now};
    const bool have_before = !plan.before.empty();
    // The order matters below: times[0] is this build, times[1] the build before.
    if (have_before) programs.push_back(plan.before);
    std::vector<FrameTimes> times;
    const bool timed = write_screens(path, screens) &&
                       time_rounds(programs, path, frames, std::max(1, plan.rounds), times);
    // Removed whether or not the timing succeeded, and only after the last run has used it.
    unlink(path);
    if (!timed) return false;
    const FrameTimes& t = times[0];
    std::printf("Planning each frame: present_frame for xterm-256color as the terminal end sets\n"
                "it up, from what the terminal showed after the frame before, timed by\n"
                "plan_frames in a process of its own. Warm: the median of 301 runs of the same\n"
                "frame; cold: of 21, each after the processor's caches are emptied; each the\n"
                "median of %d rounds%s.\n",
                std::max(1, plan.rounds),
                have_before ? ", in turn with the build before the planner's plan_frames" : "");
    std::printf("%-14s %6s %9s %9s", "frame", "bytes", "warm us", "cold us");
    if (have_before) std::printf(" %9s %9s %7s %7s", "before w", "before c", "warm x", "cold x");
    std::printf("\n");
    // The session's figures are sums of the frames' medians, not medians of whole sessions.
    double warm = 0, cold = 0, warm_before = 0, cold_before = 0;
    double worst_warm = 0, worst_cold = 0;
    std::size_t worst_warm_at = 0, worst_cold_at = 0;
    int warm_over = 0, cold_over = 0;
    auto name = [&keys](std::size_t i) {
        return i == 0 ? std::string("first screen")
                      : std::to_string(i) + " " + std::string(keys[i - 1].name);
    };
    for (std::size_t i = 0; i < frames; ++i) {
        warm += t.warm_us[i];
        cold += t.cold_us[i];
        std::printf("%-14s %6zu %9.2f %9.2f", name(i).c_str(), t.bytes[i], t.warm_us[i],
                    t.cold_us[i]);
        if (have_before) {
            const double bw = times[1].warm_us[i], bc = times[1].cold_us[i];
            warm_before += bw;
            cold_before += bc;
            // Above 1 means slower than before: 30 us against 24 gives 1.25, which is over the
            // limit of 1.2; a ratio equal to the limit passes.
            const double wx = t.warm_us[i] / bw, cx = t.cold_us[i] / bc;
            std::printf(" %9.2f %9.2f %6.2fx %6.2fx", bw, bc, wx, cx);
            if (wx > frame_over_before) ++warm_over;
            if (cx > frame_over_before) ++cold_over;
            // On a tie the earlier frame keeps the place.
            if (wx > worst_warm) {
                worst_warm = wx;
                worst_warm_at = i;
            }
            if (cx > worst_cold) {
                worst_cold = cx;
                worst_cold_at = i;
            }
        }
        std::printf("\n");
    }
    std::printf("%-14s %6s %9.1f %9.1f", "the session", "", warm, cold);
    if (have_before)
        std::printf(" %9.1f %9.1f %6.2fx %6.2fx", warm_before, cold_before, warm / warm_before,
                    cold / cold_before);
    std::printf("\n");
    // The largest frames, by their warm time.
    std::vector<std::size_t> order(frames);
    // Frame numbers are sorted rather than the times, so that t stays in frame order and name()
    // still fits.
    for (std::size_t i = 0; i < frames; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&t](std::size_t a, std::size_t b) { return t.warm_us[a] > t.warm_us[b]; });
    std::printf("largest frames, warm:");
    for (std::size_t k = 0; k < std::min<std::size_t>(5, frames); ++k)
        std::printf("%s %s %.1f us", k ? "," : "", name(order[k]).c_str(), t.warm_us[order[k]]);
    std::printf("\n\n");

    char detail[120];
    std::printf("Goals for the planning\n");
    if (have_before) {
        std::snprintf(detail, sizeof detail, " (%d of %zu over; worst %s, %.2f x)", warm_over,
                      frames, name(worst_warm_at).c_str(), worst_warm);
        // The 1.2 in these labels is plain text, to be changed together with frame_over_before.
        print_goal("every frame, warm, <= 1.2 x before", warm_over == 0, detail);
        std::snprintf(detail, sizeof detail, " (%d of %zu over; worst %s, %.2f x)", cold_over,
                      frames, name(worst_cold_at).c_str(), worst_cold);
        print_goal("every frame, cold, <= 1.2 x before", cold_over == 0, detail);
        std::snprintf(detail, sizeof detail, " (%.1f us against %.1f warm, %.1f against %.1f cold)",
                      warm, warm_before, cold, cold_before);
        // Both sums must hold: a session faster warm but slower cold misses the goal.
        print_goal("the session's planning <= before", warm <= warm_before && cold <= cold_before,
                   detail);
    } else {
        std::printf("(no build before the planner given: no goals weighed)\n");
    }
    std::printf("\n");
    return true;
}
