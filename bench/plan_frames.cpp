// Times the presenter planning each frame of a session whose screens are read
// from a file, and prints one line a frame: its bytes, and the microseconds
// present_frame took, warm (the median of 301 runs of the same frame) and
// cold (of 21, each after a sweep that leaves nothing cached). The same file
// is built here and against the build before the planner (bench/README.md),
// so both presenters are timed by the same code, each in a process of its
// own; plan_bench and session_bench run the two in turn.
//
//   plan_frames SCREENS     # as plan_timing.cpp writes them
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if __has_include("terminal/present.h")
#include "terminal/present.h"
#include "terminal/terminal_kinds.h"
namespace {
// As the terminal end sets up xterm-256color, after it has asked whether the
// terminal repeats: the cursor is then on row 2, its column not known.
TerminalStyle planned_style() {
    return {.colours = ColourStyle::ansi16,
            .glyphs = GlyphStyle::utf8,
            .bare_line_feed = true,
            .repeat = true,
            .repeat_utf8 = true,
            .kind = terminal_kind("xterm-256color")};
}
constexpr bool after_question = true;
} // namespace
#else
// The build before the planner: its presenter lived in console/ and never
// asked whether the terminal repeats.
#include "console/present.h"
namespace {
TerminalStyle planned_style() {
    return {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true};
}
constexpr bool after_question = false;
} // namespace
#endif

namespace {

constexpr int warm_runs = 301;
constexpr int cold_runs = 21;
// Larger than every cache of the machines this runs on, so a sweep over it
// leaves none of the presenter's code or data cached.
constexpr std::size_t sweep_bytes = std::size_t{64} << 20;
constexpr std::size_t room_bytes = std::size_t{1} << 18; // more than any frame of 80 x 25

struct Screen {
    std::array<std::uint8_t, screen_bytes> image{};
    std::int32_t column = 1, row = 1;
};

double now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Its own, not bench/median.h: this file also builds in the tree before the
// planner, which has no such header.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

bool read_screens(const char* path, std::vector<Screen>& screens) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    Screen s;
    while (std::fread(s.image.data(), 1, s.image.size(), in) == s.image.size() &&
           std::fread(&s.column, sizeof s.column, 1, in) == 1 &&
           std::fread(&s.row, sizeof s.row, 1, in) == 1)
        screens.push_back(s);
    const bool whole = std::feof(in) != 0;
    std::fclose(in);
    return whole && !screens.empty();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Screen> screens;
    if (argc != 2 || !read_screens(argv[1], screens)) {
        std::fputs("usage: plan_frames SCREENS (a file of screens as plan_bench writes them)\n",
                   stderr);
        return 2;
    }
    static std::vector<char> room(room_bytes);
    std::vector<std::uint8_t> sweep(sweep_bytes);
    const TerminalStyle style = planned_style();
    ShownScreen shown;
    {
        FrameBuffer cleared{.room = room};
        present_clear(shown, screen_columns, screen_rows, cleared);
        if (after_question) {
            shown.cursor_row = 2;
            shown.cursor_column = 0;
        }
    }
    for (const Screen& e : screens) {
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
            for (std::size_t i = 0; i < sweep.size(); i += 64)
                sweep[i] = static_cast<std::uint8_t>(sweep[i] + 1);
            cold.push_back(compose());
        }
        for (int r = 0; r < warm_runs; ++r)
            warm.push_back(compose());
        std::printf("%zu %.3f %.3f\n", bytes, median(warm), median(cold));
        shown = after;
    }
    return 0;
}
