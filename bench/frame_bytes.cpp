// How lean the terminal output is: runs the editor on the demo file through a
// standard session of keys, takes the screen each time the program waits for
// a key (as the terminal end does), and prints the bytes a terminal would be
// sent for the first screen and for each key, against the least possible:
// the characters of the cells that changed, with no cursor move and no colour.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/end.h"
#include "console/present.h"
#include "editor/entry.h"
#include "tools/fixture.h"

namespace {

struct SessionKey {
    std::string_view name;
    std::vector<std::uint8_t> bytes; // PC key bytes: 0 and a scan code for an extended key
};

const std::vector<SessionKey> session = {
    {"Down", {0, 80}}, {"Down", {0, 80}}, {"Up", {0, 72}},    {"Enter", {13}},   {"Down", {0, 80}},
    {"+", {'+'}},      {"+", {'+'}},      {"Right", {0, 77}}, {"*", {'*'}},      {"Left", {0, 75}},
    {"F1", {0, 59}},   {"Esc", {27}},     {"F2", {0, 60}},    {"PgDn", {0, 81}}, {"Esc", {27}},
    {"F3", {0, 61}},   {"+", {'+'}},      {"+", {'+'}},       {"Esc", {27}},     {"F4", {0, 62}},
    {"Esc", {27}},     {"F5", {0, 63}},   {"Esc", {27}},      {"PgDn", {0, 81}}, {"PgUp", {0, 73}},
    {"5", {'5'}},      {"Esc", {27}},     {"Down", {0, 80}},  {"Down", {0, 80}}, {"F10", {0, 68}},
    {"N", {'N'}},      {"F10", {0, 68}},  {"Y", {'Y'}},
};

// The screen as it stood each time the program waited for a key, and at the end.
struct Snapshot {
    std::array<std::uint8_t, screen_bytes> image;
    int column, row;
};

std::vector<Snapshot> snapshots;
std::size_t next_key = 0;
std::size_t next_byte = 0;

void take_snapshot() {
    Snapshot s{};
    const auto image = console_image();
    std::copy(image.begin(), image.end(), s.image.begin());
    const ConsoleWindow w = console_window();
    s.column = w.left + console_cursor_column() - 1;
    s.row = w.top + console_cursor_row() - 1;
    snapshots.push_back(s);
}

int bench_read_key() {
    if (next_key >= session.size()) {
        std::fputs("frame_bytes: the session ran out of keys before the program ended\n", stderr);
        std::exit(2);
    }
    if (next_byte == 0) take_snapshot(); // a new key press: the program waits here
    const SessionKey& key = session[next_key];
    const int b = key.bytes[next_byte++];
    if (next_byte == key.bytes.size()) {
        ++next_key;
        next_byte = 0;
    }
    return b;
}
bool bench_key_waiting() {
    return next_byte != 0;
}
void bench_bell() {}
bool bench_display_usable() {
    return true;
}
void bench_finish() {
    take_snapshot();
}

constexpr ConsoleEnd bench_end{
    .read_key = bench_read_key,
    .key_waiting = bench_key_waiting,
    .bell = bench_bell,
    .display_usable = bench_display_usable,
    .finish = bench_finish,
};

struct Figures {
    std::size_t sent = 0, least = 0;
    int cells = 0;
};

// The least possible for a frame: the characters of the cells that changed.
Figures least_for(const ShownScreen& shown, const Snapshot& s, GlyphStyle glyphs) {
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

std::vector<Figures> replay(const TerminalStyle& style) {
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

bool write_demo_file() {
    SaveSet set{};
    make_demo_set(set);
    std::FILE* f = std::fopen("SAVEGAME.WC2", "wb");
    if (!f) return false;
    const bool ok = std::fwrite(set.data(), sizeof set, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main() {
    char folder[] = "/tmp/quilon-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0 || !write_demo_file()) {
        std::fputs("frame_bytes: cannot make the demo file in /tmp\n", stderr);
        return 2;
    }
    console_reset();
    console_attach_end(&bench_end);
    char program[] = "quilon";
    char* argv[] = {program, nullptr};
    run_editor(1, argv);
    std::remove("SAVEGAME.WC2");
    std::remove("SAVEGAME.WBK");
    if (chdir("/") == 0) rmdir(folder);

    const TerminalStyle standard{
        .colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true};
    const std::vector<Figures> figures = replay(standard);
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
        const std::vector<Figures> f = replay(n.style);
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
