// Planning time per frame, warm and cold, in this process (plan_timing.h).
#include "bench/plan_timing.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "terminal/terminal_kinds.h"

namespace {

constexpr int warm_runs = 301;
constexpr int cold_runs = 21;
// Larger than every cache of the machines this runs on (32 MB of L3 on the
// one the figures below come from), so a sweep over it leaves none of the
// presenter's code or data cached.
constexpr std::size_t sweep_bytes = std::size_t{64} << 20;

double now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Writes over the whole sweep, so what was cached before is gone.
void empty_caches(std::vector<std::uint8_t>& sweep) {
    for (std::size_t i = 0; i < sweep.size(); i += 64)
        sweep[i] = static_cast<std::uint8_t>(sweep[i] + 1);
}

} // namespace

PlanTiming time_planning(const std::vector<ExpectedScreen>& screens, const TerminalStyle& style,
                         bool after_question) {
    static std::vector<char> room(frame_room);
    std::vector<std::uint8_t> sweep(sweep_bytes);
    PlanTiming t;
    ShownScreen shown;
    {
        FrameBuffer cleared{.room = room};
        present_clear(shown, screen_columns, screen_rows, cleared);
        if (after_question) {
            shown.cursor_row = 2;
            shown.cursor_column = 0;
        }
    }
    for (const ExpectedScreen& e : screens) {
        ShownScreen after;
        std::size_t bytes = 0;
        auto compose = [&] {
            ShownScreen s = shown;
            FrameBuffer out{.room = room};
            const double start = now_us();
            present_frame(s, e.image, e.column, e.row, style, out);
            const double us = now_us() - start;
            after = s;
            bytes = out.length;
            return us;
        };
        std::vector<double> cold, warm;
        for (int r = 0; r < cold_runs; ++r) {
            empty_caches(sweep);
            cold.push_back(compose());
        }
        for (int r = 0; r < warm_runs; ++r)
            warm.push_back(compose());
        t.cold_us.push_back(median(cold));
        t.warm_us.push_back(median(warm));
        t.bytes.push_back(bytes);
        shown = after;
    }
    return t;
}

namespace {

// The build before the planner (commit 5084dfa, which wrote each changed
// run of cells with an absolute move): time_planning built against it, on
// the same session from a cleared terminal (it never asked whether the
// terminal repeats), the median of ten runs for each frame, on the machine
// bench/README.md names, which other work shared: its figures varied by a
// third from run to run. Its peak memory and CPU time are session_bench's
// figures for its quilon there.
struct BeforeFrame {
    double warm_us, cold_us;
};
constexpr BeforeFrame before_frames[] = {
    // clang-format off
    {.warm_us = 53.88, .cold_us = 59.37}, // 0 first
    {.warm_us = 6.43, .cold_us = 12.13}, // 1 Down
    {.warm_us = 6.66, .cold_us = 12.14}, // 2 Down
    {.warm_us = 6.78, .cold_us = 12.14}, // 3 Down
    {.warm_us = 6.96, .cold_us = 12.22}, // 4 Down
    {.warm_us = 6.55, .cold_us = 12.25}, // 5 Down
    {.warm_us = 5.97, .cold_us = 10.63}, // 6 Down
    {.warm_us = 5.84, .cold_us = 10.98}, // 7 Down
    {.warm_us = 6.75, .cold_us = 11.48}, // 8 Down
    {.warm_us = 6.43, .cold_us = 11.64}, // 9 Down
    {.warm_us = 6.36, .cold_us = 11.30}, // 10 Down
    {.warm_us = 6.42, .cold_us = 11.41}, // 11 Down
    {.warm_us = 6.53, .cold_us = 11.41}, // 12 Down
    {.warm_us = 6.66, .cold_us = 11.73}, // 13 Down
    {.warm_us = 6.79, .cold_us = 12.21}, // 14 Down
    {.warm_us = 5.84, .cold_us = 11.43}, // 15 Down
    {.warm_us = 5.75, .cold_us = 11.39}, // 16 Down
    {.warm_us = 6.74, .cold_us = 11.99}, // 17 Down
    {.warm_us = 6.54, .cold_us = 12.63}, // 18 Down
    {.warm_us = 6.52, .cold_us = 11.81}, // 19 Down
    {.warm_us = 6.56, .cold_us = 11.97}, // 20 Down
    {.warm_us = 25.25, .cold_us = 30.35}, // 21 Enter
    {.warm_us = 2.99, .cold_us = 7.12}, // 22 Right
    {.warm_us = 2.75, .cold_us = 6.56}, // 23 +
    {.warm_us = 2.76, .cold_us = 6.00}, // 24 +
    {.warm_us = 2.81, .cold_us = 6.13}, // 25 +
    {.warm_us = 2.88, .cold_us = 6.56}, // 26 +
    {.warm_us = 2.88, .cold_us = 6.61}, // 27 +
    {.warm_us = 2.72, .cold_us = 6.38}, // 28 +
    {.warm_us = 2.75, .cold_us = 6.26}, // 29 +
    {.warm_us = 2.72, .cold_us = 6.46}, // 30 +
    {.warm_us = 2.75, .cold_us = 5.59}, // 31 +
    {.warm_us = 2.74, .cold_us = 6.08}, // 32 +
    {.warm_us = 43.89, .cold_us = 50.01}, // 33 F3
    {.warm_us = 50.77, .cold_us = 55.59}, // 34 +
    {.warm_us = 42.15, .cold_us = 54.60}, // 35 +
    {.warm_us = 49.47, .cold_us = 56.09}, // 36 +
    {.warm_us = 48.89, .cold_us = 53.81}, // 37 +
    {.warm_us = 49.55, .cold_us = 53.92}, // 38 +
    {.warm_us = 50.75, .cold_us = 56.98}, // 39 ESC
    {.warm_us = 5.29, .cold_us = 11.81}, // 40 PgDn
    {.warm_us = 4.90, .cold_us = 10.89}, // 41 PgDn
    {.warm_us = 5.30, .cold_us = 11.30}, // 42 PgDn
    {.warm_us = 8.13, .cold_us = 15.30}, // 43 PgDn
    {.warm_us = 8.24, .cold_us = 14.98}, // 44 PgDn
    {.warm_us = 24.73, .cold_us = 31.76}, // 45 ESC
    {.warm_us = 3.60, .cold_us = 8.89}, // 46 F10
    {.warm_us = 3.48, .cold_us = 7.93}, // 47 y
    // clang-format on
};
// The goals: no frame planned slower than 1.2 x the build before, and the
// session's planning no more than that build's. (Its peak memory and CPU
// time the session benchmark measures beside the program, in the same runs.)
constexpr double frame_over_before = 1.2;

void print_goal(const char* what, bool met, const char* detail) {
    std::printf("%-46s %s%s\n", what, met ? "met" : "MISSED", detail);
}

} // namespace

void print_plan_timing(const std::vector<SessionKey>& keys,
                       const std::vector<ExpectedScreen>& screens) {
    const TerminalStyle style{.colours = ColourStyle::ansi16,
                              .glyphs = GlyphStyle::utf8,
                              .bare_line_feed = true,
                              .repeat = true,
                              .repeat_utf8 = true,
                              .kind = terminal_kind("xterm-256color")};
    const PlanTiming t = time_planning(screens, style, true);
    const std::size_t frames = screens.size();
    const bool have_before = frames == std::size(before_frames);
    std::printf("Planning each frame in this process: present_frame for xterm-256color as the\n"
                "terminal end sets it up, from what the terminal showed after the frame before.\n"
                "Warm: the median of %d runs of the same frame; cold: of %d, each after the\n"
                "processor's caches are emptied. Before: the build before the planner (5084dfa).\n",
                warm_runs, cold_runs);
    std::printf("%-14s %6s %9s %9s %9s %9s %7s %7s\n", "frame", "bytes", "warm us", "cold us",
                "before w", "before c", "warm x", "cold x");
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
            const BeforeFrame& b = before_frames[i];
            warm_before += b.warm_us;
            cold_before += b.cold_us;
            const double wx = t.warm_us[i] / b.warm_us, cx = t.cold_us[i] / b.cold_us;
            std::printf(" %9.2f %9.2f %6.2fx %6.2fx", b.warm_us, b.cold_us, wx, cx);
            if (wx > frame_over_before) ++warm_over;
            if (cx > frame_over_before) ++cold_over;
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
        print_goal("every frame, warm, <= 1.2 x before", warm_over == 0, detail);
        std::snprintf(detail, sizeof detail, " (%d of %zu over; worst %s, %.2f x)", cold_over,
                      frames, name(worst_cold_at).c_str(), worst_cold);
        print_goal("every frame, cold, <= 1.2 x before", cold_over == 0, detail);
        std::snprintf(detail, sizeof detail, " (%.1f us against %.1f warm, %.1f against %.1f cold)",
                      warm, warm_before, cold, cold_before);
        print_goal("the session's planning <= before", warm <= warm_before && cold <= cold_before,
                   detail);
    } else {
        std::printf("(no figures of the build before for a session of %zu frames)\n", frames);
    }
    std::printf("\n");
}
