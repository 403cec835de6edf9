// The session benchmark: runs the real editor in a pseudo-terminal like a
// player, through a standard session on the demo file, and prints the median
// of several runs of the time to the first complete screen (from a terminal
// that answers the editor's question and from one that answers nothing),
// each key's latency and bytes, the time ESC takes to act, peak resident
// memory and CPU time, beside floors measured in the same runs and the
// goals. Then the time a paste of 10,000 keys takes to settle on each screen
// a player can paste into (session_paste.h), the lag after keys held down
// over a slow line (session_held.h), and the bytes the editor and its peers,
// hex editors that are optional Debian packages, send for the same few keys
// (session_peers.h).
//
//   session_bench [--runs N] [--pause MS] [--before PROGRAM]
//                 [--before-planner PLAN_FRAMES] [PROGRAM...]
//
// Without programs it runs the editor as built (quilon, wholly static), the
// same sources with only the C++ runtime linked statically (quilon_static),
// and with every runtime shared (quilon_shared). --before adds a program to
// measure the others against, labelled "before": a build of the editor
// before the presenter planned rows (commit 5084dfa); --before-planner the
// planning timer built against it (bench/README.md). The floors: a process
// that only starts and writes the same first screen; a raw echo of each key;
// and each key answered with the bytes the editor sent for it, without
// computing them.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/frame_floor.h"
#include "bench/median.h"
#include "bench/plan_timing.h"
#include "bench/session_held.h"
#include "bench/session_paste.h"
#include "bench/session_peers.h"
#include "bench/session_pty.h"
#include "bench/session_runs.h"
#include "terminal/present.h"
#include "terminal/terminal_kinds.h"

namespace {

// The goals, against the floors measured in the same runs.
constexpr double first_screen_over_floor_ms = 0.3;
constexpr double frame_over_floor = 1.25;
constexpr double key_median_over_echo_ms = 0.1;
constexpr double key_over_echo_ms = 0.3;
constexpr std::size_t first_screen_limit = 1500;
constexpr double keys_over_before = 0.75;
constexpr std::size_t hex_dump_plus_limit = 700;
// The bytes of this session before the presenter planned its rows (each
// changed run of cells sent with an absolute move), measured by replaying the
// session through that presenter (commit 5084dfa) for this terminal.
constexpr std::size_t first_screen_before = 2492;
constexpr std::size_t keys_before = 18192;
constexpr std::size_t hex_dump_plus_before = 1608; // the largest + frame in the primary dump
constexpr double escape_limit_ms = 60;
constexpr double peak_memory_limit_kb = 852; // the build before the presenter planned rows
constexpr double silent_over_answering_ms = 0.1;
constexpr int held_runs_at_most = 3; // each held run takes some 7 s and more
constexpr int held_lines_bps[] = {9600, 56000};
constexpr double paste_settle_limit_ms = 150;
constexpr int paste_give_up_ms = 10000;
constexpr int peer_quiet_ms = 100; // a step of a peer ends when its output is this quiet
constexpr int peer_runs = 2;       // bytes, not times: two runs show whether they hold

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The keys a figure of per-key latency covers: all but ESC, whose wait is
// its own figure, and the last, which ends the program.
struct KeyFigures {
    double median_ms = 0, largest_ms = 0, escape_median_ms = 0, escape_largest_ms = 0;
};

KeyFigures key_figures(const std::vector<SessionKey>& keys, const std::vector<double>& ms) {
    std::vector<double> plain, escapes;
    for (std::size_t i = 0; i + 1 < keys.size() && i < ms.size(); ++i)
        (keys[i].escape ? escapes : plain).push_back(ms[i]);
    return {median(plain), largest(plain), median(escapes), largest(escapes)};
}

// One program's figures over its runs: each vector holds one value a run.
struct Figures {
    std::string label;
    std::vector<double> first_ms, key_median_ms, key_largest_ms, escape_median_ms,
        escape_largest_ms, end_ms, peak_kb, cpu_ms;
    std::vector<double> answered_first_ms, silent_first_ms; // the first screen alone
    std::vector<std::vector<double>> per_key_ms;            // [key][run]
    std::vector<std::string> frames;                        // the first good run's bytes
    std::vector<ByteCounts> kinds;
    bool bytes_steady = true; // every run sent the same bytes for every frame
    int failed = 0;
    std::string problem;

    explicit Figures(std::size_t keys) : per_key_ms(keys) {}
};

void add_run(Figures& f, const std::vector<SessionKey>& keys, const EditorRun& r) {
    if (!r.ok) {
        if (f.failed++ == 0) f.problem = r.problem;
        return;
    }
    const KeyFigures k = key_figures(keys, r.key_ms);
    f.first_ms.push_back(r.first_ms);
    f.key_median_ms.push_back(k.median_ms);
    f.key_largest_ms.push_back(k.largest_ms);
    f.escape_median_ms.push_back(k.escape_median_ms);
    f.escape_largest_ms.push_back(k.escape_largest_ms);
    f.end_ms.push_back(r.key_ms.back());
    f.peak_kb.push_back(static_cast<double>(r.report.peak_rss_kb));
    f.cpu_ms.push_back(static_cast<double>(r.report.user_us + r.report.system_us) / 1000);
    for (std::size_t i = 0; i < keys.size(); ++i)
        f.per_key_ms[i].push_back(r.key_ms[i]);
    if (f.frames.empty()) {
        f.frames = r.frames;
        f.kinds = r.kinds;
    } else if (f.frames != r.frames) {
        f.bytes_steady = false;
    }
}

// A floor's figures over its runs.
struct FloorFigures {
    std::vector<double> first_ms, peak_kb, cpu_ms;
    std::vector<double> key_median_ms, key_largest_ms;
    std::vector<std::vector<double>> per_key_ms;
    int failed = 0;
    explicit FloorFigures(std::size_t keys) : per_key_ms(keys) {}
};

void add_key_run(FloorFigures& f, const std::vector<SessionKey>& keys, const KeyRun& r) {
    if (!r.ok) {
        ++f.failed;
        return;
    }
    const KeyFigures k = key_figures(keys, r.key_ms);
    f.key_median_ms.push_back(k.median_ms);
    f.key_largest_ms.push_back(k.largest_ms);
    for (std::size_t i = 0; i < keys.size(); ++i)
        f.per_key_ms[i].push_back(r.key_ms[i]);
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The load averages: other work on the machine shows in every time figure.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

struct Frame {
    std::size_t sent = 0;  // all the bytes received for the frame
    std::size_t drawn = 0; // of them, the frame's own: not the modes set or given back
    std::size_t floor = 0; // the least of the row-by-row encoders (frame_floor.h)
    std::size_t bound = 0; // below any encoder
    int cells = 0;
    ByteCounts kinds{};
    double ratio() const {
        return floor ? static_cast<double>(drawn) / static_cast<double>(floor) : 0.0;
    }
    std::size_t kind(ByteKind k) const { return kinds[static_cast<std::size_t>(k)]; }
};

// The key that is slowest when each key counts by its median over the runs:
// a key the editor is always slow on, where a run's largest is as often a
// moment the machine was busy elsewhere.
double slowest_key(const std::vector<SessionKey>& keys,
                   const std::vector<std::vector<double>>& per_key_ms) {
    double slowest = 0;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (!keys[i].escape) slowest = std::max(slowest, median(per_key_ms[i]));
    }
    return slowest;
}

// One row of the time table: a value for each program, then the floors'
// (a negative one shows as "-").
void print_time_row(const char* name, const std::vector<Figures>& programs,
                    const std::function<double(const Figures&)>& figure, const char* format,
                    double start, double echo, double replay) {
    std::printf("%-30s", name);
    char cell[32];
    for (const Figures& f : programs) {
        std::snprintf(cell, sizeof cell, format, figure(f));
        std::printf("%19s", cell);
    }
    for (const double floor : {start, echo, replay}) {
        if (floor < 0) {
            std::printf("%13s", "-");
        } else {
            std::snprintf(cell, sizeof cell, format, floor);
            std::printf("%13s", cell);
        }
    }
    std::printf("\n");
}

// "met" with the margin left, or "MISSED by" the amount over.
void print_goal(double value, double limit, const char* unit) {
    char text[48];
    if (value <= limit) {
        std::snprintf(text, sizeof text, "met, %.3f %s left", limit - value, unit);
    } else {
        std::snprintf(text, sizeof text, "MISSED by %.3f %s", value - limit, unit);
    }
    std::printf("%24s", text);
}

// What composing each frame costs inside the editor's process, and its bytes:
// present_frame alone, from what the terminal showed before, as the terminal
// end runs it on xterm (16 colours, UTF-8, line feeds that only move down,
// repeats, erases and a scrolled region), the first frame after the question
// whether the terminal repeats a character and without repeats, since it
// does not wait for the answer, and with the request after it whose answer
// tells how long the terminal took to show it.
struct Composed {
    std::vector<double> us;
    std::vector<std::size_t> bytes;
    std::vector<std::size_t> prefix; // bytes before the frame proper: modes, clearing, question
    std::vector<std::size_t> suffix; // bytes after it: the first frame's request
    std::vector<Floor> floors;
};

Composed compose_frames(const std::vector<ExpectedScreen>& expected) {
    constexpr int repeats = 200;
    TerminalStyle answered{.colours = ColourStyle::ansi16,
                           .glyphs = GlyphStyle::utf8,
                           .bare_line_feed = true,
                           .repeat = true,
                           .repeat_utf8 = true,
                           .kind = terminal_kind("xterm-256color")};
    TerminalStyle first_style = answered;
    first_style.repeat = first_style.repeat_utf8 = false;
    static std::vector<char> room(frame_room);
    Composed c;
    ShownScreen shown;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedScreen& e = expected[i];
        std::vector<double> times;
        const TerminalStyle& style = i == 0 ? first_style : answered;
        ShownScreen after;
        std::size_t length = 0, prefix = 0, suffix = 0;
        // The floor from what the terminal shows: for the first screen, a
        // cleared one with the cursor at the top.
        ShownScreen before = shown;
        if (i == 0) {
            std::vector<char> scratch(frame_room);
            FrameBuffer cleared{.room = scratch};
            present_clear(before, screen_columns, screen_rows, cleared);
        }
        c.floors.push_back(frame_floor({.cells = before.cells,
                                        .column = i == 0 ? 1 : expected[i - 1].column,
                                        .row = i == 0 ? 1 : expected[i - 1].row,
                                        .attr = before.attr},
                                       e.image, e.column, e.row, e.bells, style));
        for (int r = 0; r < repeats; ++r) {
            ShownScreen s = shown;
            FrameBuffer out{.room = room};
            const std::int64_t t0 = now_ns();
            if (i == 0) {
                out.put("\x1b[?7l\x1b[?1036h"); // the modes the terminal end sets first
                present_clear(s, screen_columns, screen_rows, out);
                out.put(repeat_question_utf8.text); // the question, on row 2
                s.cursor_row = 2;
                s.cursor_column = 0; // as the answer tells
            }
            prefix = out.length;
            present_frame(s, e.image, e.column, e.row, style, out);
            times.push_back(static_cast<double>(now_ns() - t0) / 1000);
            const std::size_t frame_end = out.length;
            if (i == 0) out.put("\x1b[6n");
            suffix = out.length - frame_end;
            after = s;
            length = out.length;
        }
        c.us.push_back(median(times));
        c.bytes.push_back(length);
        c.prefix.push_back(prefix);
        c.suffix.push_back(suffix);
        shown = after;
    }
    return c;
}

// One screen's paste over the runs.
struct PasteFigures {
    std::vector<double> settle_ms, written_ms;
    std::vector<int> writes;
    int unsettled = 0;
    std::string problem; // of the first run that did not settle
};

void add_paste_run(PasteFigures& f, const PasteRun& r) {
    if (!r.settled) {
        if (f.unsettled++ == 0) f.problem = r.problem;
        return;
    }
    f.settle_ms.push_back(r.settle_ms);
    f.written_ms.push_back(r.written_ms);
    f.writes.push_back(r.writes);
}

void print_paste(const std::vector<PasteScreen>& screens, const std::vector<PasteFigures>& figures,
                 int runs) {
    std::printf(
        "Paste: %d keys written at once on each screen, in as many writes as the\n"
        "terminal takes, to the editor as built. Settled: every key read by the program\n"
        "(its terminal's input queue empty) and the screen the one those keys leave,\n"
        "composed in this process; timed from the first byte written. Medians of %d runs.\n",
        paste_key_count, runs);
    std::printf("%-24s %-26s %9s %9s %9s %6s  %s\n", "screen", "keys pasted", "written", "settled",
                "slowest", "writes", "settled within 150 ms (slowest)");
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const PasteFigures& f = figures[i];
        std::printf("%-24s %-26s", screens[i].name.c_str(), screens[i].pasted.c_str());
        if (f.settle_ms.empty()) {
            std::printf(" %9s %9s %9s %6s  %s\n", "-", "-", "-", "-", "MISSED: never settled");
        } else {
            std::vector<double> writes(f.writes.begin(), f.writes.end());
            std::printf(" %6.2f ms %6.2f ms %6.2f ms %6.0f", median(f.written_ms),
                        median(f.settle_ms), largest(f.settle_ms), median(writes));
            print_goal(largest(f.settle_ms), paste_settle_limit_ms, "ms");
            std::printf("\n");
        }
        if (f.unsettled > 0) {
            std::printf("  %d of %d runs did not settle within %d ms; the first: %s\n", f.unsettled,
                        runs, paste_give_up_ms, f.problem.c_str());
        }
    }
    std::printf("\n");
}

// Each program's bytes through the peer steps; the first good run stands,
// and a second run that sent other bytes is noted.
struct PeerFigures {
    PeerProgram program;
    std::string version;
    PeerRun run;
    bool steady = true;
    int failed = 0;
    std::string problem;
};

std::vector<PeerFigures> run_peers(const std::string& launcher, const std::string& editor) {
    std::vector<PeerFigures> figures;
    for (const PeerProgram& p : peer_programs(editor)) {
        PeerFigures f{.program = p, .version = "as built", .run = {}, .problem = {}};
        if (!p.package.empty())
            f.version = p.path.empty() ? "not installed" : package_version(p.package);
        for (int i = 0; !p.path.empty() && i < peer_runs; ++i) {
            const PeerRun r = run_peer(launcher, p, peer_quiet_ms);
            if (!r.ok) {
                if (f.failed++ == 0) f.problem = r.problem;
            } else if (!f.run.ok) {
                f.run = r;
            } else if (r.first != f.run.first || r.reach != f.run.reach || r.keys != f.run.keys ||
                       r.quit != f.run.quit) {
                f.steady = false;
            }
        }
        figures.push_back(f);
    }
    return figures;
}

void print_peers(const std::vector<PeerFigures>& figures) {
    const std::vector<PeerStep> steps = peer_steps();
    std::printf("Peers: the same pseudo-terminal, the first screen, then");
    for (const PeerStep& s : steps)
        std::printf(" %s", std::string(s.name).c_str());
    std::printf(
        ",\nthen each program's own quit key, on a copy of the demo file; a step ends when\n"
        "its output has been quiet for %d ms. Bytes each step made the program send.\n",
        peer_quiet_ms);
    std::printf("%-18s %-15s %6s", "program", "version", "first");
    for (const PeerStep& s : steps)
        std::printf(" %5s", std::string(s.name).c_str());
    std::printf(" %6s %7s  %s\n", "keys", "per key", "quit");
    for (const PeerFigures& f : figures) {
        std::printf("%-18s %-15s", f.program.label.c_str(), f.version.c_str());
        if (f.program.path.empty()) {
            std::printf(" %6s\n", "-");
            continue;
        }
        if (!f.run.ok) {
            std::printf(" did not run through: %s\n", f.problem.c_str());
            continue;
        }
        std::size_t keys = 0;
        std::printf(" %6zu", f.run.first);
        for (const std::size_t k : f.run.keys) {
            std::printf(" %5zu", k);
            keys += k;
        }
        std::printf(" %6zu %7.1f  %zu (%s%s)\n", keys,
                    static_cast<double>(keys) / static_cast<double>(f.run.keys.size()), f.run.quit,
                    std::string(f.program.quit_name).c_str(),
                    f.run.asked ? ", then \"no save\"" : "");
        if (f.run.reach > 0)
            std::printf("  (Enter to the pilot display first: %zu bytes, not counted above)\n",
                        f.run.reach);
        if (!f.steady) std::printf("  NOTE: its bytes differed between runs; the first run's\n");
        if (f.failed > 0)
            std::printf("  %d of %d runs did not run through: %s\n", f.failed, peer_runs,
                        f.problem.c_str());
    }
    std::printf("\n");
}

// The held keys of one program: for each screen and line, the lag of each run.
struct HeldFigures {
    std::vector<double> lag_ms;
    std::vector<double> bytes;
    int failed = 0;
    std::string problem;
};

void print_held(const std::vector<HeldScreen>& screens, const std::vector<Figures>& programs,
                const std::vector<std::size_t>& measured,
                const std::vector<std::vector<HeldFigures>>& figures, std::size_t largest_frame,
                int runs) {
    std::printf("Held keys: %d keys written %d a second (as a key held down repeats) on each\n"
                "screen, over a line that carries the program's output at the speed given (ten\n"
                "bits a byte); lag: from the last key written until the terminal shows the\n"
                "screen those keys leave. Medians of %d runs. Goal: at most the time the largest\n"
                "frame of the session (%zu bytes, the first screen) takes on the line.\n",
                held_key_count, held_keys_per_second, runs, largest_frame);
    std::printf("%-16s %-13s %11s", "screen", "held", "line");
    for (const std::size_t p : measured)
        std::printf(" %16s %9s", (programs[p].label + " lag").c_str(), "bytes");
    std::printf(" %10s  %s\n", "one frame", "goal");
    std::size_t row = 0;
    for (const HeldScreen& screen : screens) {
        for (const int bps : held_lines_bps) {
            const double frame_ms =
                static_cast<double>(largest_frame) * 10.0 * 1000.0 / static_cast<double>(bps);
            std::printf("%-16s %-13s %5d bit/s", screen.name.c_str(), screen.held.c_str(), bps);
            for (std::size_t m = 0; m < measured.size(); ++m) {
                const HeldFigures& f = figures[m][row];
                if (f.lag_ms.empty()) {
                    std::printf(" %16s %9s", "-", "-");
                } else {
                    std::printf(" %13.0f ms %9.0f", median(f.lag_ms), median(f.bytes));
                }
            }
            std::printf(" %7.0f ms", frame_ms);
            const HeldFigures& now = figures[0][row];
            if (!now.lag_ms.empty()) print_goal(median(now.lag_ms), frame_ms, "ms");
            std::printf("\n");
            for (std::size_t m = 0; m < measured.size(); ++m) {
                const HeldFigures& f = figures[m][row];
                if (f.failed > 0)
                    std::printf("  %s: %d of %d runs failed; the first: %s\n",
                                programs[measured[m]].label.c_str(), f.failed, runs,
                                f.problem.c_str());
            }
            ++row;
        }
    }
    std::printf("\n");
}

int usage() {
    std::fprintf(stderr, "usage: session_bench [--runs N] [--pause MS] [--before PROGRAM]\n"
                         "                     [--before-planner PLAN_FRAMES] [PROGRAM...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 11;
    RunContext c{.launcher = SESSION_LAUNCH,
                 .floor = SESSION_FLOOR,
                 .echo = SESSION_ECHO,
                 .replay = SESSION_REPLAY};
    std::vector<std::string> paths;
    std::string before_path;
    PlanRounds plan;
    plan.now = PLAN_FRAMES;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--pause" && i + 1 < argc) {
            c.pause_ms = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--before" && i + 1 < argc) {
            before_path = argv[++i];
        } else if (a == "--before-planner" && i + 1 < argc) {
            plan.before = argv[++i];
        } else if (a.starts_with("-")) {
            return usage();
        } else {
            paths.emplace_back(a);
        }
    }
    if (paths.empty()) paths = {QUILON_AS_BUILT, QUILON_STATIC, QUILON_SHARED};
    // The build before is measured like the others, last, and kept out of
    // the byte figures, which are the first program's.
    const std::size_t before = paths.size();
    if (!before_path.empty()) paths.push_back(before_path);
    const bool have_before = before < paths.size();

    const std::vector<SessionKey> keys = standard_session();
    char replay_folder[] = "/tmp/quilon-session-XXXXXX";
    if (!mkdtemp(replay_folder)) return 2;
    const std::vector<ExpectedScreen> expected = expected_screens(keys, replay_folder);
    rmdir(replay_folder);
    if (expected.size() != keys.size() + 1) {
        std::fprintf(stderr, "session_bench: the replay gave %zu screens for %zu keys\n",
                     expected.size(), keys.size());
        return 2;
    }
    c.keys = &keys;
    c.expected = &expected;
    const Composed composed = compose_frames(expected);
    const std::string load_before = load_average();

    // One run of each first, not counted: files in the cache, pages in memory.
    const EditorRun warm = run_editor_session(c, paths[0]);
    if (!warm.ok) {
        std::fprintf(stderr, "session_bench: %s: %s\n", paths[0].c_str(), warm.problem.c_str());
        return 1;
    }
    for (std::size_t p = 1; p < paths.size(); ++p)
        run_editor_session(c, paths[p]);
    run_start_floor(c, warm.frames[0]);
    run_echo_floor(c);
    run_replay_floor(c, warm.frames);

    std::vector<Figures> programs;
    for (const std::string& path : paths) {
        programs.emplace_back(keys.size());
        programs.back().label = base_name(path);
    }
    if (have_before) programs[before].label = "before";
    FloorFigures start(keys.size()), echo(keys.size()), replay(keys.size());
    // The kinds of run take turns, so a slow spell of the machine falls on all.
    for (int run = 0; run < runs; ++run) {
        const FloorRun floor = run_start_floor(c, warm.frames[0]);
        if (floor.ok) {
            start.first_ms.push_back(floor.first_ms);
            start.peak_kb.push_back(static_cast<double>(floor.report.peak_rss_kb));
            start.cpu_ms.push_back(
                static_cast<double>(floor.report.user_us + floor.report.system_us) / 1000);
        } else {
            ++start.failed;
        }
        for (std::size_t p = 0; p < programs.size(); ++p) {
            add_run(programs[p], keys, run_editor_session(c, paths[p]));
            for (const bool answering : {true, false}) {
                const FirstRun first = run_first_screen(c, paths[p], answering);
                if (first.ok) {
                    (answering ? programs[p].answered_first_ms : programs[p].silent_first_ms)
                        .push_back(first.first_ms);
                }
            }
        }
        add_key_run(echo, keys, run_echo_floor(c));
        add_key_run(replay, keys, run_replay_floor(c, warm.frames));
    }

    // The pastes, by the editor as built, each screen in turn in every run.
    const std::vector<PasteScreen> pastes = paste_screens();
    std::vector<PasteExpected> paste_wants;
    for (const PasteScreen& p : pastes)
        paste_wants.push_back(paste_expected(p));
    std::vector<PasteFigures> paste_figures(pastes.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < pastes.size(); ++i) {
            PasteRun r;
            if (paste_wants[i].ok) {
                r = run_paste(c.launcher, paths[0], pastes[i], paste_wants[i], paste_give_up_ms);
            } else {
                r.problem = "the editor in this process ended before the paste was over";
            }
            add_paste_run(paste_figures[i], r);
        }
    }

    // Held keys over slow lines, by the editor as built and the build before.
    const std::vector<HeldScreen> held = held_screens();
    std::vector<HeldExpected> held_wants;
    for (const HeldScreen& h : held)
        held_wants.push_back(held_expected(h));
    std::vector<std::size_t> held_programs = {0};
    if (have_before) held_programs.push_back(before);
    const int held_runs = std::min(runs, held_runs_at_most);
    std::vector<std::vector<HeldFigures>> held_figures(
        held_programs.size(), std::vector<HeldFigures>(held.size() * std::size(held_lines_bps)));
    for (int run = 0; run < held_runs; ++run) {
        for (std::size_t m = 0; m < held_programs.size(); ++m) {
            std::size_t row = 0;
            for (std::size_t h = 0; h < held.size(); ++h) {
                for (const int bps : held_lines_bps) {
                    HeldFigures& f = held_figures[m][row++];
                    HeldRun r;
                    if (held_wants[h].ok) {
                        r = run_held(c.launcher, paths[held_programs[m]], held[h], held_wants[h],
                                     bps);
                    } else {
                        r.problem = "the editor in this process ended before the keys were over";
                    }
                    if (r.ok) {
                        f.lag_ms.push_back(r.lag_ms);
                        f.bytes.push_back(static_cast<double>(r.bytes));
                    } else if (f.failed++ == 0) {
                        f.problem = r.problem;
                    }
                }
            }
        }
    }

    const std::vector<PeerFigures> peers = run_peers(c.launcher, paths[0]);

    utsname system{};
    uname(&system);
    std::printf("QUILON session benchmark\n");
    std::printf("  session:  first screen, Down x20, Enter, Right, + x10, F3, + x5, ESC, PgDn x5,\n"
                "            ESC, F10, y (%zu keys) on the demo file\n",
                keys.size());
    std::printf("  terminal: pseudo-terminal 80 x 25, TERM=xterm-256color, LANG=C.UTF-8;\n"
                "            the next key %d ms after a frame is complete\n",
                c.pause_ms);
    std::printf("  figures:  medians of %d runs\n", runs);
    std::printf("  machine:  %ld CPUs, %s; %s %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                cpu_model().c_str(), system.sysname, system.release);
    std::printf("  load:     %s before, %s after (1, 5, 15 minutes)\n\n", load_before.c_str(),
                load_average().c_str());

    bool all_ran = start.failed == 0 && echo.failed == 0 && replay.failed == 0;
    for (const Figures& f : programs) {
        if (f.failed > 0) {
            std::printf("%s: %d of %d runs failed; the first: %s\n", f.label.c_str(), f.failed,
                        runs, f.problem.c_str());
            all_ran = false;
        }
    }
    if (start.failed) std::printf("start floor: %d of %d runs failed\n", start.failed, runs);
    if (echo.failed) std::printf("echo floor: %d of %d runs failed\n", echo.failed, runs);
    if (replay.failed) std::printf("frame replay: %d of %d runs failed\n", replay.failed, runs);
    for (const Figures& f : programs) {
        if (f.first_ms.empty()) return 1;
    }
    if (start.first_ms.empty() || echo.key_median_ms.empty() || replay.key_median_ms.empty()) {
        return 1;
    }

    auto by = [](std::vector<double> Figures::*figure) {
        return [figure](const Figures& f) { return median(f.*figure); };
    };
    auto slowest = [&keys](const Figures& f) { return slowest_key(keys, f.per_key_ms); };
    std::printf("%-30s", "Time and memory");
    for (const Figures& f : programs)
        std::printf("%19s", f.label.c_str());
    std::printf("%13s%13s%13s\n", "start floor", "echo floor", "frame replay");
    print_time_row("first complete screen, ms", programs, by(&Figures::first_ms), "%.3f",
                   median(start.first_ms), -1, -1);
    print_time_row("  alone, terminal answers, ms", programs, by(&Figures::answered_first_ms),
                   "%.3f", -1, -1, -1);
    print_time_row("  alone, terminal silent, ms", programs, by(&Figures::silent_first_ms), "%.3f",
                   -1, -1, -1);
    print_time_row("per key, median, ms", programs, by(&Figures::key_median_ms), "%.3f", -1,
                   median(echo.key_median_ms), median(replay.key_median_ms));
    print_time_row("per key, largest, ms", programs, by(&Figures::key_largest_ms), "%.3f", -1,
                   median(echo.key_largest_ms), median(replay.key_largest_ms));
    print_time_row("slowest key by its median, ms", programs, slowest, "%.3f", -1,
                   slowest_key(keys, echo.per_key_ms), slowest_key(keys, replay.per_key_ms));
    print_time_row("ESC acts in, median, ms", programs, by(&Figures::escape_median_ms), "%.3f", -1,
                   -1, -1);
    print_time_row("ESC acts in, largest, ms", programs, by(&Figures::escape_largest_ms), "%.3f",
                   -1, -1, -1);
    print_time_row("y to the program's end, ms", programs, by(&Figures::end_ms), "%.3f", -1, -1,
                   -1);
    print_time_row("peak resident memory, kB", programs, by(&Figures::peak_kb), "%.0f",
                   median(start.peak_kb), -1, -1);
    print_time_row("CPU time, user+system, ms", programs, by(&Figures::cpu_ms), "%.3f",
                   median(start.cpu_ms), -1, -1);
    std::printf("\n");

    // The bytes do not depend on the program's linking: the first program's stand,
    // and the others are checked against them.
    const Figures& shown = programs[0];
    bool bytes_agree = true;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        if (p == before) continue; // other bytes, by design
        bytes_agree = bytes_agree && programs[p].bytes_steady && programs[p].frames == shown.frames;
    }
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < shown.frames.size(); ++i) {
        const Floor& floor = composed.floors[i];
        frames.push_back({.sent = shown.frames[i].size(),
                          .drawn = composed.bytes[i] - composed.prefix[i] - composed.suffix[i] +
                                   static_cast<std::size_t>(expected[i].bells),
                          .floor = floor.floor(),
                          .bound = floor.bound(),
                          .cells = expected[i].cells,
                          .kinds = shown.kinds[i]});
    }

    std::printf("%-14s %6s %6s %6s %6s %6s", "Per key", "cells", "sent", "frame", "floor", "ratio");
    for (const Figures& f : programs)
        std::printf(" %18s", f.label.c_str());
    std::printf(" %10s %10s\n", "echo", "replay");
    std::printf("%-14s %6d %6zu %6zu %6zu %6.2f\n", "   first", frames[0].cells, frames[0].sent,
                frames[0].drawn, frames[0].floor, frames[0].ratio());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Frame& fr = frames[i + 1];
        std::printf("%3zu %-10s %6d %6zu %6zu %6zu %6.2f", i + 1, std::string(keys[i].name).c_str(),
                    fr.cells, fr.sent, fr.drawn, fr.floor, fr.ratio());
        for (const Figures& f : programs)
            std::printf(" %15.3f ms", median(f.per_key_ms[i]));
        std::printf(" %7.3f ms %7.3f ms%s\n", median(echo.per_key_ms[i]),
                    median(replay.per_key_ms[i]),
                    i + 1 == keys.size() ? "  (the editor's: to its end)" : "");
    }
    std::printf("(sent: all the bytes received; frame: of them the frame's own, without the\n"
                "modes set with the first screen, the clearing, the question whether the\n"
                "terminal repeats and the request after the first screen, and the modes given\n"
                "back with the last; floor: the least bytes of the encoders that write row by\n"
                "row, found exactly; bench/README.md)\n\n");

    std::vector<double> key_sent, key_floor;
    std::size_t largest_at = 1, hex_dump_plus = 0;
    Frame all_keys;
    bool in_primary_dump = false;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        key_sent.push_back(static_cast<double>(frames[i].sent));
        key_floor.push_back(static_cast<double>(frames[i].floor));
        all_keys.sent += frames[i].sent;
        all_keys.drawn += frames[i].drawn;
        all_keys.floor += frames[i].floor;
        all_keys.bound += frames[i].bound;
        for (std::size_t k = 0; k < all_keys.kinds.size(); ++k)
            all_keys.kinds[k] += frames[i].kinds[k];
        if (frames[i].sent > frames[largest_at].sent) largest_at = i;
        // F3 opens the primary hex dump, ESC leaves it.
        const std::string_view name = keys[i - 1].name;
        if (name == "F3") in_primary_dump = true;
        if (name == "ESC") in_primary_dump = false;
        if (in_primary_dump && name == "+") hex_dump_plus = std::max(hex_dump_plus, frames[i].sent);
    }
    std::printf("%-30s %10s %10s %10s %10s %8s\n", "Bytes", "sent", "frame", "floor", "bound",
                "ratio");
    std::printf("%-30s %10zu %10zu %10zu %10zu %8.2f\n", "first screen", frames[0].sent,
                frames[0].drawn, frames[0].floor, frames[0].bound, frames[0].ratio());
    std::printf("%-30s %10.0f %10s %10.0f %10s %8.2f\n", "per key, median", median(key_sent), "",
                median(key_floor), "", median(key_sent) / std::max(1.0, median(key_floor)));
    std::printf("%-30s %10zu %10zu %10zu %10zu %8.2f  (key %zu, %s)\n", "per key, largest",
                frames[largest_at].sent, frames[largest_at].drawn, frames[largest_at].floor,
                frames[largest_at].bound, frames[largest_at].ratio(), largest_at,
                std::string(keys[largest_at - 1].name).c_str());
    std::printf("%-30s %10zu %10zu %10zu %10zu %8.2f\n", "all the keys", all_keys.sent,
                all_keys.drawn, all_keys.floor, all_keys.bound, all_keys.ratio());
    std::printf("%-30s %10zu %10s %10s %10s %8s\n", "+ in the hex dump, largest", hex_dump_plus, "",
                "", "", "");
    std::printf("%-30s %10zu %10s %10s %10s %8s\n", "before: first screen", first_screen_before, "",
                "", "", "");
    std::printf("%-30s %10zu %10s %10s %10s %8s\n", "before: all the keys", keys_before, "", "", "",
                "");
    std::printf("%-30s %10zu %10s %10s %10s %8s\n", "before: + in the hex dump",
                hex_dump_plus_before, "", "", "", "");
    std::printf("%s\n\n", bytes_agree ? "(the same bytes in every run of every program)"
                                      : "NOTE: the bytes differed between runs or programs");

    // The terminal end must send what present_frame composes; the last frame
    // carries the modes given back at the end as well.
    int composed_differ = 0;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        if (composed.bytes[i] != frames[i].sent) ++composed_differ;
    }
    std::vector<double> composed_keys(composed.us.begin() + 1, composed.us.end());
    std::printf("%-30s %10.1f us\n", "composing the first screen", composed.us[0]);
    std::printf("%-30s %10.1f us\n", "composing a key's frame, median", median(composed_keys));
    std::printf("%-30s %10.1f us\n", "composing a key's frame, largest", largest(composed_keys));
    std::printf("(present_frame in this process; its bytes %s)\n\n",
                composed_differ == 0 ? "are those received for every frame but the last"
                                     : "DIFFER from those received");
    if (!print_plan_timing(keys, expected, plan))
        std::printf("(the planning could not be timed)\n\n");

    struct KindName {
        ByteKind kind;
        const char* name;
    };
    constexpr KindName kind_names[] = {
        {ByteKind::changed_text, "characters of changed cells"},
        {ByteKind::same_text, "unchanged cells written again"},
        {ByteKind::moves, "cursor moves"},
        {ByteKind::colours, "colour changes"},
        {ByteKind::cursor_shown, "cursor hidden and shown"},
        {ByteKind::other, "modes, clearing, bells"},
    };
    std::printf("%-30s %12s %12s\n", "Where the bytes go", "first screen", "the keys");
    for (const KindName& k : kind_names) {
        std::printf("%-30s %12zu %12zu\n", k.name, frames[0].kind(k.kind), all_keys.kind(k.kind));
    }
    std::printf("\n");

    int over = 0;
    double worst = 0;
    for (const Frame& fr : frames) {
        if (static_cast<double>(fr.drawn) > frame_over_floor * static_cast<double>(fr.floor))
            ++over;
        worst = std::max(worst, fr.ratio());
    }

    std::printf("%-44s", "Goals");
    for (const Figures& f : programs)
        std::printf("%24s", f.label.c_str());
    std::printf("\n%-44s", "first screen <= start floor + 0.3 ms");
    for (const Figures& f : programs)
        print_goal(median(f.first_ms) - median(start.first_ms), first_screen_over_floor_ms, "ms");
    std::printf("\n%-44s", "per key, median <= echo + 0.1 ms");
    for (const Figures& f : programs)
        print_goal(median(f.key_median_ms) - median(echo.key_median_ms), key_median_over_echo_ms,
                   "ms");
    std::printf("\n%-44s", "per key, largest <= echo's largest + 0.3 ms");
    for (const Figures& f : programs)
        print_goal(median(f.key_largest_ms) - median(echo.key_largest_ms), key_over_echo_ms, "ms");
    std::printf("\n%-44s", "slowest key <= echo's slowest + 0.3 ms");
    for (const Figures& f : programs)
        print_goal(slowest(f) - slowest_key(keys, echo.per_key_ms), key_over_echo_ms, "ms");
    std::printf("\n%-44s", "first screen, silent <= answering + 0.1 ms");
    for (const Figures& f : programs)
        print_goal(median(f.silent_first_ms) - median(f.answered_first_ms),
                   silent_over_answering_ms, "ms");
    std::printf("\n%-44s", "ESC acts within 60 ms (largest)");
    for (const Figures& f : programs)
        print_goal(median(f.escape_largest_ms), escape_limit_ms, "ms");
    std::printf("\n%-44s", "peak resident memory <= 852 kB");
    for (const Figures& f : programs)
        print_goal(median(f.peak_kb), peak_memory_limit_kb, "kB");
    if (have_before) {
        std::printf("\n%-44s", "CPU per session <= before's");
        for (const Figures& f : programs)
            print_goal(median(f.cpu_ms), median(programs[before].cpu_ms), "ms");
    }
    std::printf("\n\n%-44s", "Goals for the bytes (the terminal above)");
    auto byte_goal = [](const char* what, double value, double limit) {
        std::printf(
            "\n%-44s%24s", what,
            value <= limit
                ? ("met, " + std::to_string(static_cast<long>(limit - value)) + " bytes left")
                      .c_str()
                : ("MISSED by " + std::to_string(static_cast<long>(value - limit)) + " bytes")
                      .c_str());
    };
    byte_goal("first screen <= 1,500 bytes", static_cast<double>(frames[0].sent),
              static_cast<double>(first_screen_limit));
    byte_goal("first screen <= before (2,492)", static_cast<double>(frames[0].sent),
              static_cast<double>(first_screen_before));
    byte_goal("all the keys <= 0.75 x before (18,192)", static_cast<double>(all_keys.sent),
              keys_over_before * static_cast<double>(keys_before));
    byte_goal("+ in the primary hex dump <= 700 bytes", static_cast<double>(hex_dump_plus),
              static_cast<double>(hex_dump_plus_limit));
    std::printf("\n%-44s", "every frame <= 1.25 x its floor");
    if (over == 0) {
        std::printf("met, worst %.2f x\n", worst);
    } else {
        std::printf("MISSED in %d of %zu frames, worst %.2f x\n", over, frames.size(), worst);
    }
    std::printf("\n");
    print_paste(pastes, paste_figures, runs);
    std::size_t largest_frame = 0;
    for (const Frame& fr : frames)
        largest_frame = std::max(largest_frame, fr.sent);
    print_held(held, programs, held_programs, held_figures, largest_frame, held_runs);
    print_peers(peers);
    return all_ran && bytes_agree ? 0 : 1;
}
