// How lean the terminal output is: runs the editor on the demo file through a
// standard session of keys, takes the screen each time the program waits for
// a key (as the terminal end does), and prints the bytes a terminal would be
// sent for the first screen and for each key, against the least possible:
// the characters of the cells that changed, with no cursor move and no colour.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/session_expected.h"
#include "console/console.h"
#include "console/present.h"

namespace {

// PC key bytes only: the screens are composed in this process, so no
// terminal's bytes are needed.
constexpr SessionKey pc_key(std::string_view name, std::uint8_t first, std::uint8_t scan = 0) {
    return {.name = name, .xterm = {}, .pc = {first, scan}, .pc_length = first == 0 ? 2u : 1u};
}

const std::vector<SessionKey> session = {
    pc_key("Down", 0, 80), pc_key("Down", 0, 80), pc_key("Up", 0, 72), pc_key("Enter", 13),
    pc_key("Down", 0, 80), pc_key("+", '+'),      pc_key("+", '+'),    pc_key("Right", 0, 77),
    pc_key("*", '*'),      pc_key("Left", 0, 75), pc_key("F1", 0, 59), pc_key("Esc", 27),
    pc_key("F2", 0, 60),   pc_key("PgDn", 0, 81), pc_key("Esc", 27),   pc_key("F3", 0, 61),
    pc_key("+", '+'),      pc_key("+", '+'),      pc_key("Esc", 27),   pc_key("F4", 0, 62),
    pc_key("Esc", 27),     pc_key("F5", 0, 63),   pc_key("Esc", 27),   pc_key("PgDn", 0, 81),
    pc_key("PgUp", 0, 73), pc_key("5", '5'),      pc_key("Esc", 27),   pc_key("Down", 0, 80),
    pc_key("Down", 0, 80), pc_key("F10", 0, 68),  pc_key("N", 'N'),    pc_key("F10", 0, 68),
    pc_key("Y", 'Y'),
};

struct Figures {
    std::size_t sent = 0, least = 0;
    int cells = 0;
};

// The least possible for a frame: the characters of the cells that changed.
Figures least_for(const ShownScreen& shown, const ExpectedScreen& s, GlyphStyle glyphs) {
    Figures f;
    for (int at = 0; at < screen_bytes; at += 2) {
        if (!cell_differs(shown.cells[at], shown.cells[at + 1], s.image[at], s.image[at + 1])) {
            continue;
        }
        ++f.cells;
        f.least += present_glyph(s.image[at], glyphs).size();
    }
    return f;
}

std::vector<Figures> replay(const std::vector<ExpectedScreen>& snapshots,
                            const TerminalStyle& style) {
    static std::vector<char> room(frame_room);
    std::vector<Figures> figures;
    ShownScreen shown;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        FrameBuffer out{.room = room};
        if (i == 0) {
            out.put("\x1b[?7l\x1b[?1036h"); // what the terminal end sends with the first frame
            present_clear(shown, screen_columns, screen_rows, out);
        }
        Figures f = least_for(shown, snapshots[i], style.glyphs);
        present_frame(shown, snapshots[i].image, snapshots[i].column, snapshots[i].row, style, out);
        f.sent = out.length;
        figures.push_back(f);
    }
    return figures;
}

} // namespace

int main() {
    char folder[] = "/tmp/quilon-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fputs("frame_bytes: cannot make a folder in /tmp\n", stderr);
        return 2;
    }
    const std::vector<ExpectedScreen> snapshots = expected_screens(session, folder);
    rmdir(folder);

    const TerminalStyle standard{
        .colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true};
    const std::vector<Figures> figures = replay(snapshots, standard);
    std::printf("Bytes sent to an xterm-like terminal (16 colours, UTF-8) for each screen of a\n"
                "standard session on the demo file, against the least possible: the characters\n"
                "of the cells that changed, with no cursor move and no colour change.\n\n");
    std::printf("%-16s %7s %9s %9s %7s\n", "screen", "cells", "sent", "least", "ratio");
    Figures total;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figures& f = figures[i];
        const std::string name =
            i == 0 ? "first screen" : "after " + std::string(session[i - 1].name);
        std::printf("%-16s %7d %9zu %9zu %7.2f\n", name.c_str(), f.cells, f.sent, f.least,
                    f.least ? static_cast<double>(f.sent) / static_cast<double>(f.least) : 0.0);
        if (i > 0) {
            total.cells += f.cells;
            total.sent += f.sent;
            total.least += f.least;
        }
    }
    std::printf("%-16s %7d %9zu %9zu %7.2f\n\n", "all the keys", total.cells, total.sent,
                total.least, static_cast<double>(total.sent) / static_cast<double>(total.least));

    struct Named {
        std::string_view name;
        TerminalStyle style;
    };
    const Named styles[] = {
        {"16 colours, UTF-8", standard},
        {"16 colours, UTF-8, no bare LF",
         {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = false}},
        {"24-bit colour, UTF-8",
         {.colours = ColourStyle::truecolour, .glyphs = GlyphStyle::utf8, .bare_line_feed = true}},
        {"Linux console, its font",
         {.colours = ColourStyle::bold, .glyphs = GlyphStyle::pc_font, .bare_line_feed = true}},
        {"16 colours, ASCII",
         {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::ascii, .bare_line_feed = true}},
    };
    std::printf("%-32s %12s %12s %12s %12s\n", "terminal", "first sent", "first least", "keys sent",
                "keys least");
    for (const Named& n : styles) {
        const std::vector<Figures> f = replay(snapshots, n.style);
        std::size_t sent = 0, least = 0;
        for (std::size_t i = 1; i < f.size(); ++i) {
            sent += f[i].sent;
            least += f[i].least;
        }
        std::printf("%-32s %12zu %12zu %12zu %12zu\n", std::string(n.name).c_str(), f[0].sent,
                    f[0].least, sent, least);
    }
    return 0;
}
