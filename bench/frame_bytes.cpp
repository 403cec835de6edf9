// How lean the terminal output is: runs the editor on the demo file through a
// standard session of keys, takes the screen each time the program waits for
// a key (as the terminal end does), and prints the bytes each kind of
// terminal would be sent for the first screen and for each key, against the
// floor: the least any encoder could send there (bench/frame_floor.h).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/frame_corpus.h"
#include "bench/frame_floor.h"
#include "bench/session_expected.h"
#include "console/console.h"
#include "terminal/present.h"
#include "terminal/terminal_kinds.h"

namespace {

// One frame's cost beside the least it could have cost. replay() fills one for each screen, and
// both tables in main() are added up from them.
struct Figures {
    std::size_t sent = 0;
    Floor floor;
    int cells = 0;
    // A floor of zero cannot be divided by: a frame that sent nothing then counts as 1.0, and one
    // that sent something as 99.0, so that it shows up in the worst figure.
    double ratio() const {
        return floor.floor() ? static_cast<double>(sent) / static_cast<double>(floor.floor())
                             : (sent ? 99.0 : 1.0);
    }
};

// Walks the pairs of character and attribute, hence the step of 2. It has to run before
// present_frame() brings `shown` up to the new image, or the differences would be gone.
int changed_cells(const ShownScreen& shown, const ExpectedScreen& s) {
    int cells = 0;
    for (int at = 0; at < screen_bytes; at += 2) {
        if (cell_differs(shown.cells[at], shown.cells[at + 1], s.image[at], s.image[at + 1])) {
            ++cells;
        }
    }
    return cells;
}

// Carries one ShownScreen through all the snapshots, so each frame is composed, and its floor
// taken, against what the frame before left on the terminal. Element i of the result belongs to
// snapshot i.
std::vector<Figures> replay(const std::vector<ExpectedScreen>& snapshots,
                            const TerminalStyle& style) {
    static std::vector<char> room(frame_room);
    std::vector<Figures> figures;
    ShownScreen shown;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        FrameBuffer out{.room = room};
        if (i == 0) {
            // These bytes and those of present_clear() go into the first frame's buffer and count
            // as sent, while its floor starts from the screen already cleared. The first ratio so
            // includes set-up that the floor leaves out.
            out.put("\x1b[?7l\x1b[?1036h"); // what the terminal end sends with the first frame
            present_clear(shown, screen_columns, screen_rows, out);
        }
        Figures f;
        f.cells = changed_cells(shown, snapshots[i]);
        // Where the floor starts: the cursor is at the top left for the first frame, and
        // afterwards where the previous snapshot asked for it. This too must be taken before
        // present_frame() changes `shown`.
        const FloorScreen before{.cells = shown.cells,
                                 .column = i == 0 ? 1 : snapshots[i - 1].column,
                                 .row = i == 0 ? 1 : snapshots[i - 1].row,
                                 .attr = shown.attr};
        f.floor = frame_floor(before, snapshots[i].image, snapshots[i].column, snapshots[i].row,
                              snapshots[i].bells, style);
        present_frame(shown, snapshots[i].image, snapshots[i].column, snapshots[i].row, style, out);
        // Bells are not in the buffer, so they are added at one byte each; frame_floor() is given
        // the same number, which keeps the two sides comparable.
        f.sent = out.length + static_cast<std::size_t>(snapshots[i].bells);
        figures.push_back(f);
    }
    return figures;
}

// `term` serves only to look up the kind in style_of(). Rows of the table that leave out the two
// repeat flags get a terminal without repeats.
struct Named {
    std::string_view name;
    const char* term; // TERM: what the terminal end takes from the name
    ColourStyle colours;
    GlyphStyle glyphs;
    bool repeat = false, repeat_utf8 = false; // what the terminal answers when asked
};

// The kinds the terminal end tells apart, each as the presenter is told it.
const Named kinds[] = {
    {"xterm-like (xterm, VTE, foot...)", "xterm-256color", ColourStyle::ansi16, GlyphStyle::utf8,
     true, true},
    {"tmux (REP after ASCII only)", "tmux-256color", ColourStyle::ansi16, GlyphStyle::utf8, true,
     false},
    {"GNU screen", "screen", ColourStyle::ansi16, GlyphStyle::utf8},
    {"Linux console, its font", "linux", ColourStyle::bold, GlyphStyle::pc_font},
    {"xterm-like, 24-bit colour", "xterm-256color", ColourStyle::truecolour, GlyphStyle::utf8, true,
     true},
    {"no known kind, UTF-8", "vt100", ColourStyle::ansi16, GlyphStyle::utf8},
    {"no known kind, ASCII", "vt100", ColourStyle::ansi16, GlyphStyle::ascii},
};

// The line feed is bare for every kind here, so the floor may count a move down as one byte a row.
TerminalStyle style_of(const Named& n) {
    TerminalStyle style{.colours = n.colours,
                        .glyphs = n.glyphs,
                        .bare_line_feed = true,
                        .repeat = n.repeat,
                        .repeat_utf8 = n.repeat_utf8,
                        .kind = terminal_kind(n.term)};
    return style;
}

} // namespace

int main() {
    char folder[] = "/tmp/quilon-bench-XXXXXX";
    // mkdtemp() writes the name it chose over the X's, so `folder` has to be a writable array and
    // not a pointer to a literal.
    if (!mkdtemp(folder)) {
        std::fputs("frame_bytes: cannot make a folder in /tmp\n", stderr);
        return 2;
    }
    const std::vector<SessionKey> session = every_screen_session();
    const std::vector<ExpectedScreen> snapshots = expected_screens(session, folder);
    rmdir(folder);

    const Named& main_kind = kinds[0];
    const std::vector<Figures> figures = replay(snapshots, style_of(main_kind));
    std::printf("Bytes sent to an %s terminal (16 colours, UTF-8) for each\n"
                "screen of a standard session on the demo file, against the floor (the least\n"
                "of the encoders that write each changed cell once, row by row, found exactly)\n"
                "and the bound (below what any encoder can send): bench/README.md.\n"
                "* of scrolling first; ~ its moves bounded by the dual, not solved.\n\n",
                std::string(main_kind.name).c_str());
    std::printf("%-16s %6s %7s %7s %6s %8s   %7s %7s %7s\n", "screen", "cells", "sent", "floor",
                "ratio", "bound", "paint", "colours", "moves");
    std::size_t sent = 0, floor = 0, bound = 0;
    double worst = 0;
    bool consistent = true;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figures& f = figures[i];
        // Snapshot 0 is the screen before any key, so snapshot i follows key i - 1: snapshot 4
        // comes after session[3] and is labelled "after Enter".
        const std::string name =
            i == 0 ? "first screen" : "after " + std::string(session[i - 1].name);
        // The bound has room for one mark, and scrolling wins: a bound that was scrolled and also
        // has inexact moves shows "*" and not "~".
        std::printf("%-16s %6d %7zu %6zu%s %6.2f %7zu%s   %7zu %7zu %7zu\n", name.c_str(), f.cells,
                    f.sent, f.floor.floor(), f.floor.least_scrolled ? "*" : " ", f.ratio(),
                    f.floor.bound(),
                    f.floor.bound_scrolled ? "*" : (f.floor.moves_exact ? " " : "~"), f.floor.paint,
                    f.floor.colours, f.floor.moves);
        // The first screen stays out of the totals for the keys, since it carries the set-up
        // bytes; it does still count towards the worst ratio and the check below.
        if (i > 0) {
            sent += f.sent;
            floor += f.floor.floor();
            bound += f.floor.bound();
        }
        worst = std::max(worst, f.ratio());
        consistent = consistent && f.floor.bound() <= f.floor.floor() && f.floor.floor() <= f.sent;
    }
    std::printf("%-16s %6s %7zu %7zu %6.2f %7zu    (worst frame %.2f x its floor)\n",
                "all the keys", "", sent, floor,
                static_cast<double>(sent) / static_cast<double>(floor), bound, worst);
    // Only a printed note: the exit status stays 0, so a script has to look for the text.
    if (!consistent) std::printf("NOTE: a frame where bound <= floor <= sent does not hold\n");
    std::printf("\n");

    std::printf("%-34s %7s %7s %7s %8s %8s %8s %7s\n", "terminal", "first", "floor", "bound",
                "keys", "floor", "bound", "worst");
    for (const Named& n : kinds) {
        // The floors take most of the time: the first kind's are those above.
        const std::vector<Figures> f = &n == &main_kind ? figures : replay(snapshots, style_of(n));
        std::size_t keys_sent = 0, keys_floor = 0, keys_bound = 0;
        double kind_worst = 0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (i > 0) {
                keys_sent += f[i].sent;
                keys_floor += f[i].floor.floor();
                keys_bound += f[i].floor.bound();
            }
            kind_worst = std::max(kind_worst, f[i].ratio());
        }
        // The columns for the first screen read f[0], so there must be at least one snapshot.
        std::printf("%-34s %7zu %7zu %7zu %8zu %8zu %8zu %6.2fx\n", std::string(n.name).c_str(),
                    f[0].sent, f[0].floor.floor(), f[0].floor.bound(), keys_sent, keys_floor,
                    keys_bound, kind_worst);
    }
    return 0;
}
