// The frames the terminal end sends, replayed through a small model of a
// terminal of each kind (cursor moves, SGR, erase, UTF-8, and where the kind
// has them repeats, erased runs and scroll regions): after every frame the
// model must show the console image cell for cell, in each colour and glyph
// style, and no frame may carry a control byte of its own, a sequence the
// kind lacks, or a cell it did not need.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bench/frame_corpus.h"
#include "bench/session_expected.h"
#include "console/charset.h"
#include "terminal/present.h"
#include "tests/support.h"

namespace {

using Image = std::array<std::uint8_t, screen_bytes>;

constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct ModelCell {
    char32_t ch = ' ';
    int fg = -1; // -1: the terminal's own colour
    int bg = -1;
};

// What a kind of terminal does beyond moves, colours and characters; the
// model takes anything else as a fault, so nothing a kind lacks is sent.
struct ModelKind {
    bool repeat = false;          // REP after a one-byte character
    bool repeat_utf8 = false;     // REP after any character
    bool erase = false;           // ECH
    bool erase_in_colour = false; // ECH, and new rows of a scroll, in the background in force
    bool region = false;          // DECSTBM, IND, RI
    bool scroll_by_count = false; // SU, SD
};

// Just enough of a terminal with autowrap off to read what present.cpp sends.
struct Model {
    int columns, rows;
    bool utf8;
    ModelKind kind;
    std::vector<ModelCell> cells;
    int x = 1, y = 1;
    int fg = -1, bg = -1;
    bool bold = false;
    bool cursor_shown = true;
    int top = 1, bottom = 0; // the scroll region; bottom 0: the whole screen
    char32_t last = 0;       // the character just written, for REP; 0 after anything else
    bool last_wide = false;  // it took more than one byte
    std::vector<std::string> faults;

    Model(int c, int r, bool u, ModelKind k = {})
        : columns(c), rows(r), utf8(u), kind(k), cells(c * r), bottom(r) {}

    ModelCell& at(int column, int row) { return cells[(row - 1) * columns + (column - 1)]; }

    void put(char32_t ch, bool wide) {
        if (x < 1 || x > columns || y < 1 || y > rows) {
            faults.push_back("write outside the screen");
            return;
        }
        int shown_fg = fg;
        if (bold && fg >= 0 && fg < 8) shown_fg = fg + 8;
        at(x, y) = {ch, shown_fg, bg};
        if (x < columns) ++x;
        last = ch;
        last_wide = wide;
    }

    ModelCell erased() const { return {' ', -1, kind.erase_in_colour ? bg : -1}; }

    // Rows top..bottom move up by n (down when n is negative), new rows erased.
    void scroll(int n) {
        const int height = bottom - top + 1;
        std::vector<ModelCell> moved(cells);
        for (int r = top; r <= bottom; ++r) {
            const int source = r + n;
            for (int c = 1; c <= columns; ++c) {
                moved[(r - 1) * columns + (c - 1)] =
                    source >= top && source <= bottom && (n < height && -n < height) ? at(c, source)
                                                                                     : erased();
            }
        }
        cells = moved;
    }

    void index_down() {
        if (y == bottom) {
            if (top == 1 && bottom == rows) faults.push_back("the whole screen scrolls");
            scroll(1);
        } else if (y < rows) {
            ++y;
        }
    }

    void index_up() {
        if (y == top) {
            if (top == 1 && bottom == rows) faults.push_back("the whole screen scrolls");
            scroll(-1);
        } else if (y > 1) {
            --y;
        }
    }

    int rgb_colour(const std::vector<int>& p, std::size_t& i) {
        if (i + 4 >= p.size()) {
            faults.push_back("short 24-bit colour");
            return -1;
        }
        const int value = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        i += 4;
        for (int k = 0; k < 16; ++k)
            if (vga[k] == value) return k;
        faults.push_back("colour outside the palette");
        return -1;
    }

    void sgr(const std::vector<int>& p) {
        if (p.empty()) {
            fg = bg = -1;
            bold = false;
        }
        for (std::size_t i = 0; i < p.size(); ++i) {
            const int v = p[i];
            if (v == 0) {
                fg = bg = -1;
                bold = false;
            } else if (v == 1) {
                bold = true;
            } else if (v == 22) {
                bold = false;
            } else if (v >= 30 && v <= 37) {
                fg = ansi_to_pc[v - 30];
            } else if (v >= 90 && v <= 97) {
                fg = ansi_to_pc[v - 90] + 8;
            } else if (v >= 40 && v <= 47) {
                bg = ansi_to_pc[v - 40];
            } else if (v == 38 && i + 1 < p.size() && p[i + 1] == 2) {
                fg = rgb_colour(p, i);
            } else if (v == 48 && i + 1 < p.size() && p[i + 1] == 2) {
                bg = rgb_colour(p, i);
            } else {
                faults.push_back("SGR " + std::to_string(v));
            }
        }
    }

    void feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            if (b == 0x1B) {
                i = escape(bytes, i);
                continue;
            }
            if (b == '\r') {
                x = 1;
            } else if (b == '\n') {
                index_down();
            } else if (b == '\b') {
                x = std::max(1, x - 1);
            } else if (b < 0x20 || b == 0x7F) {
                faults.push_back("control byte " + std::to_string(b));
            } else if (b < 0x80 || !utf8) {
                put(b, false);
                continue;
            } else {
                const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                char32_t c = b & (0x7F >> length);
                for (int k = 1; k < length && i + 1 < bytes.size(); ++k)
                    c = (c << 6) | (static_cast<std::uint8_t>(bytes[++i]) & 0x3F);
                put(c, true);
                continue;
            }
            last = 0;
        }
    }

    std::size_t escape(std::string_view bytes, std::size_t i) {
        const char next = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        if (next == '[') return control(bytes, i);
        last = 0;
        if (next == 'D' || next == 'M' || next == 'E') {
            if (next == 'E') x = 1;
            if (next == 'M') {
                index_up();
            } else {
                index_down();
            }
            return i + 1;
        }
        faults.push_back(std::string("ESC ") + next);
        return i + 1;
    }

    void repeat(int n) {
        if (!kind.repeat || (last_wide && !kind.repeat_utf8)) {
            faults.push_back(last_wide ? "REP after a character of several bytes" : "REP");
            return;
        }
        if (last == 0) {
            faults.push_back("REP after no character");
            return;
        }
        const char32_t ch = last;
        for (int k = 0; k < n; ++k)
            put(ch, last_wide);
    }

    std::size_t control(std::string_view bytes, std::size_t i) {
        std::size_t j = i + 2;
        const bool private_mode = j < bytes.size() && bytes[j] == '?';
        if (private_mode) ++j;
        std::vector<int> p;
        int value = -1;
        for (; j < bytes.size(); ++j) {
            const char c = bytes[j];
            if (c >= '0' && c <= '9') {
                value = (value < 0 ? 0 : value * 10) + (c - '0');
            } else if (c == ';') {
                p.push_back(value < 0 ? 0 : value);
                value = -1;
            } else {
                break;
            }
        }
        if (value >= 0 || !p.empty()) p.push_back(value < 0 ? 0 : value);
        const char final = j < bytes.size() ? bytes[j] : 0;
        auto n = [&p](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
        if (private_mode) {
            if (p.size() == 1 && p[0] == 25 && (final == 'h' || final == 'l')) {
                cursor_shown = final == 'h';
            } else {
                faults.push_back("private mode");
            }
            return j;
        }
        switch (final) {
        case 'H':
            y = n(0);
            x = n(1);
            break;
        case 'A': y -= n(0); break;
        case 'B': y += n(0); break;
        case 'C': x += n(0); break;
        case 'D': x -= n(0); break;
        case 'G': x = n(0); break;
        case 'd': y = n(0); break;
        case 'J':
            if (p.size() == 1 && p[0] == 2) {
                for (ModelCell& c : cells)
                    c = {' ', -1, bg};
            } else {
                faults.push_back("erase other than 2J");
            }
            break;
        case 'm': sgr(p); break;
        case 'b': repeat(n(0)); break;
        case 'X':
            if (!kind.erase) faults.push_back("ECH");
            for (int c = x; c < std::min(columns + 1, x + n(0)); ++c)
                at(c, y) = erased();
            break;
        case 'r':
            if (!kind.region) faults.push_back("DECSTBM");
            top = p.empty() ? 1 : n(0);
            bottom = p.size() < 2 ? rows : n(1);
            if (top >= bottom || bottom > rows) faults.push_back("a region of no rows");
            x = y = 1;
            break;
        case 'S':
        case 'T':
            if (!kind.scroll_by_count) faults.push_back("SU or SD");
            if (top == 1 && bottom == rows) faults.push_back("the whole screen scrolls");
            scroll(final == 'S' ? n(0) : -n(0));
            break;
        default: faults.push_back(std::string("CSI final ") + final);
        }
        if (final != 'b') last = 0;
        if (x < 1 || x > columns || y < 1 || y > rows) faults.push_back("cursor off the screen");
        x = std::clamp(x, 1, columns);
        y = std::clamp(y, 1, rows);
        return j;
    }
};

bool blank(char32_t c) {
    return c == ' ' || c == 0xA0;
}

char32_t expected_char(std::uint8_t ch, GlyphStyle glyphs) {
    const std::string_view g = present_glyph(ch, glyphs);
    if (glyphs != GlyphStyle::utf8) return static_cast<std::uint8_t>(g[0]);
    return cp437_unicode(ch);
}

// The model shows the image: every character, and the colours where they show.
void expect_shows(const Model& m, const Image& image, GlyphStyle glyphs, int last_column,
                  int last_row) {
    int wrong = 0;
    for (int row = 1; row <= last_row; ++row) {
        for (int column = 1; column <= last_column; ++column) {
            const int at = 2 * (80 * (row - 1) + column - 1);
            const char32_t want = expected_char(image[at], glyphs);
            const int attr = image[at + 1];
            const int want_fg = attr == 0x07 ? -1 : attr & 0x0F;
            const int want_bg = attr == 0x07 ? -1 : (attr >> 4) & 0x07;
            const ModelCell& got = m.cells[(row - 1) * m.columns + (column - 1)];
            const bool same = blank(want)
                                  ? blank(got.ch) && got.bg == want_bg
                                  : got.ch == want && got.fg == want_fg && got.bg == want_bg;
            if (!same && ++wrong <= 5) {
                ADD_FAILURE() << "cell " << column << "," << row << ": shows U+" << std::hex
                              << static_cast<int>(got.ch) << " " << std::dec << got.fg << "/"
                              << got.bg << ", image has byte " << int(image[at]) << " attr "
                              << attr;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

Image blank_image() {
    Image image{};
    for (int i = 0; i < screen_bytes; i += 2) {
        image[i] = ' ';
        image[i + 1] = 0x07;
    }
    return image;
}

struct FrameRun {
    TerminalStyle style;
    int columns = 80, rows = 25;
    ShownScreen shown;
    std::vector<char> room = std::vector<char>(frame_room);
    Model model;

    explicit FrameRun(TerminalStyle s, ModelKind kind = {}, int c = 80, int r = 25)
        : style(s), columns(c), rows(r), model(c, r, s.glyphs == GlyphStyle::utf8, kind) {}

    std::string clear() {
        FrameBuffer out{.room = room};
        present_clear(shown, columns, rows, out);
        model.feed(out.text());
        return std::string(out.text());
    }
    std::string frame(const Image& image, int column, int row) {
        FrameBuffer out{.room = room};
        present_frame(shown, image, column, row, style, out);
        EXPECT_FALSE(out.overflow);
        model.feed(out.text());
        return std::string(out.text());
    }
};

// The kinds of terminal, each with what the terminal end tells the
// presenter about it and what the model lets it do.
struct Kind {
    const char* name;
    TerminalStyle style;
    ModelKind model;
    // The most bytes the frames of the seeded random run and of the session
    // below may take: what this test measured when the row planner was last
    // reshaped, with the same plans as before it. Fewer is welcome; more
    // means a plan got worse.
    std::size_t random_bytes = 0, session_bytes = 0;
};

const Kind kinds[] = {
    {"xterm-like",
     {.colours = ColourStyle::ansi16,
      .glyphs = GlyphStyle::utf8,
      .bare_line_feed = true,
      .repeat = true,
      .repeat_utf8 = true,
      .kind =
          {.erase = true, .erase_in_colour = true, .scroll_region = true, .scroll_by_count = true}},
     {.repeat = true,
      .repeat_utf8 = true,
      .erase = true,
      .erase_in_colour = true,
      .region = true,
      .scroll_by_count = true},
     81211,
     8680},
    {"Linux console",
     {.colours = ColourStyle::bold,
      .glyphs = GlyphStyle::pc_font,
      .bare_line_feed = true,
      .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true}},
     {.erase = true, .erase_in_colour = true, .region = true},
     75004,
     9322},
    {"GNU screen",
     {.colours = ColourStyle::ansi16,
      .glyphs = GlyphStyle::utf8,
      .bare_line_feed = true,
      .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true}},
     {.erase = true, .region = true, .scroll_by_count = true},
     91244,
     12899},
    {"tmux (REP after one-byte characters only)",
     {.colours = ColourStyle::ansi16,
      .glyphs = GlyphStyle::utf8,
      .bare_line_feed = true,
      .repeat = true,
      .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true}},
     {.repeat = true, .erase = true, .region = true, .scroll_by_count = true},
     83792,
     9107},
    {"xterm-like, 24-bit colour, no bare line feed",
     {.colours = ColourStyle::truecolour,
      .glyphs = GlyphStyle::utf8,
      .repeat = true,
      .repeat_utf8 = true,
      .kind =
          {.erase = true, .erase_in_colour = true, .scroll_region = true, .scroll_by_count = true}},
     {.repeat = true,
      .repeat_utf8 = true,
      .erase = true,
      .erase_in_colour = true,
      .region = true,
      .scroll_by_count = true},
     91328,
     10080},
    {"a terminal of no known kind",
     {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8},
     {},
     147036,
     20488},
    {"no known kind, ASCII",
     {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::ascii},
     {},
     122691,
     20098},
};

TEST(TerminalFrames, EveryFrameLeavesEachKindOfTerminalShowingTheImage) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::mt19937 random(42);
        FrameRun run(kind.style, kind.model, 100, 30); // a larger terminal: the rest stays clear
        run.clear();
        Image image = blank_image();
        std::size_t bytes = 0;
        for (int step = 0; step < 400; ++step) {
            const RandomStep to = next_random_frame(image, random, step);
            bytes += run.frame(image, to.column, to.row).size();
            ASSERT_TRUE(run.model.faults.empty())
                << run.model.faults.front() << " at step " << step;
            ASSERT_EQ(run.model.x, to.column);
            ASSERT_EQ(run.model.y, to.row);
            ASSERT_TRUE(run.model.cursor_shown);
            if (step % 10 == 0) expect_shows(run.model, image, kind.style.glyphs, 80, 25);
        }
        expect_shows(run.model, image, kind.style.glyphs, 80, 25);
        EXPECT_LE(bytes, kind.random_bytes) << "more bytes than the presenter has ever sent";
        for (int row = 1; row <= 30; ++row)
            for (int column = row > 25 ? 1 : 81; column <= 100; ++column)
                ASSERT_EQ(run.model.at(column, row).ch, U' ') << "beyond 80 x 25 stays clear";
    }
}

// The editor's own screens, each key's frame after the one before, as the
// benchmark's session shows them: every cell right after every frame.
TEST(TerminalFrames, EveryScreenOfASessionShowsOnEachKindOfTerminal) {
    TempDir folder;
    const std::vector<SessionKey> keys = standard_session();
    const std::vector<ExpectedScreen> screens = expected_screens(keys, folder.path().c_str());
    ASSERT_EQ(screens.size(), keys.size() + 1);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        FrameRun run(kind.style, kind.model);
        run.clear();
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            SCOPED_TRACE(i == 0 ? std::string("first screen")
                                : "after key " + std::to_string(i) + " (" +
                                      std::string(keys[i - 1].name) + ")");
            bytes += run.frame(screens[i].image, screens[i].column, screens[i].row).size();
            ASSERT_TRUE(run.model.faults.empty()) << run.model.faults.front();
            ASSERT_EQ(run.model.x, screens[i].column);
            ASSERT_EQ(run.model.y, screens[i].row);
            expect_shows(run.model, screens[i].image, kind.style.glyphs, 80, 25);
            if (HasFailure()) return;
        }
        EXPECT_LE(bytes, kind.session_bytes) << "more bytes than the presenter has ever sent";
    }
}

// A frame cut short after any of its rows, as over a slow line when keys
// come: the terminal shows what the presenter notes for the cut (the rows
// before it new, the rest as before, the cursor hidden where the cut left
// it), and the next frame, planned from there, shows its image whole with
// the cursor back. Random frames and the session's screens, scrolls among
// them, on each kind of terminal.
TEST(TerminalFrames, AFrameCutShortIsNotedAsSentAndTheNextFrameFinishesIt) {
    TempDir folder;
    const std::vector<SessionKey> keys = standard_session();
    const std::vector<ExpectedScreen> screens = expected_screens(keys, folder.path().c_str());
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::mt19937 random(7);
        FrameRun run(kind.style, kind.model);
        run.clear();
        Image image = blank_image();
        int cut_frames = 0;
        for (int step = 0; step < 200 + static_cast<int>(screens.size()); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            int column = 1, row = 1;
            if (step < 200) {
                const RandomStep to = next_random_frame(image, random, step);
                column = to.column;
                row = to.row;
            } else {
                const ExpectedScreen& screen = screens[static_cast<std::size_t>(step - 200)];
                image = screen.image;
                column = screen.column;
                row = screen.row;
            }
            FrameBuffer out{.room = run.room};
            FrameCuts cuts;
            present_frame(run.shown, image, column, row, run.style, out, &cuts);
            ASSERT_FALSE(out.overflow);
            if (cuts.count == 0 || step % 2 == 1) {
                run.model.feed(out.text());
                ASSERT_TRUE(run.model.faults.empty()) << run.model.faults.front();
                ASSERT_TRUE(run.model.cursor_shown);
                ASSERT_EQ(run.model.x, column);
                ASSERT_EQ(run.model.y, row);
                expect_shows(run.model, image, kind.style.glyphs, 80, 25);
                if (HasFailure()) return;
                continue;
            }
            const int index = static_cast<int>(random() % static_cast<unsigned>(cuts.count));
            const FrameCut& cut = cuts.at[static_cast<std::size_t>(index)];
            ASSERT_LE(cut.length, out.length);
            run.model.feed(out.text().substr(0, cut.length));
            present_cut(run.shown, cuts, index);
            ++cut_frames;
            ASSERT_TRUE(run.model.faults.empty()) << run.model.faults.front();
            EXPECT_FALSE(run.model.cursor_shown);
            // Where the presenter knows the cursor (column 0: after the last
            // column, where terminals differ).
            if (run.shown.cursor_column != 0) {
                ASSERT_EQ(run.model.x, run.shown.cursor_column);
            }
            if (run.shown.cursor_row != 0) {
                ASSERT_EQ(run.model.y, run.shown.cursor_row);
            }
            Image noted{};
            std::copy(run.shown.cells.begin(), run.shown.cells.end(), noted.begin());
            expect_shows(run.model, noted, kind.style.glyphs, 80, 25);
            if (HasFailure()) return;
        }
        EXPECT_GT(cut_frames, 10); // the long frames among them
    }
}

TEST(TerminalFrames, OnlyWhatChangedIsSent) {
    FrameRun run(
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true});
    EXPECT_EQ(run.clear(), "\x1b[m\x1b[H\x1b[2J");
    Image image = blank_image();
    EXPECT_EQ(run.frame(image, 1, 1), "") << "a blank image on a cleared terminal needs nothing";
    image[0] = 'A';
    EXPECT_EQ(run.frame(image, 2, 1), "A") << "one write that leaves the cursor where it goes";
    EXPECT_EQ(run.frame(image, 2, 1), "");
    EXPECT_EQ(run.frame(image, 1, 25), "\x1b[25H") << "a cursor move alone hides nothing";

    // White on blue at column 10 of row 3, then the cursor back to row 25.
    image[2 * (80 * 2 + 9)] = 0xC4;
    image[2 * (80 * 2 + 9) + 1] = 0x1F;
    EXPECT_EQ(run.frame(image, 1, 25), "\x1b[3;10H\x1b[97;44m\xe2\x94\x80\x1b[25H");
    // The next cell in the same colours: no move and no colour change.
    image[2 * (80 * 2 + 10)] = 'x';
    image[2 * (80 * 2 + 10) + 1] = 0x1F;
    EXPECT_EQ(run.frame(image, 12, 3), "\x1b[3;11Hx");
    // A blank whose text colour changes looks the same and is not sent.
    image[2 * (80 * 4)] = ' ';
    image[2 * (80 * 4) + 1] = 0x00;
    const std::string black = run.frame(image, 12, 3);
    image[2 * (80 * 4) + 1] = 0x0E;
    EXPECT_EQ(run.frame(image, 12, 3), "");
    EXPECT_NE(black, "");

    // A long frame in several writes has the cursor hidden while it is drawn.
    for (int row = 10; row <= 12; ++row)
        for (int c = 1; c <= 80; ++c)
            image[2 * (80 * (row - 1) + c - 1)] = static_cast<std::uint8_t>('a' + (row + c) % 26);
    const std::string long_frame = run.frame(image, 1, 25);
    EXPECT_TRUE(long_frame.starts_with("\x1b[?25l")) << long_frame;
    EXPECT_TRUE(long_frame.ends_with("\x1b[?25h")) << long_frame;
}

TEST(TerminalFrames, MovesAndColoursAreTheCheapestOfTheUsualForms) {
    FrameRun run(
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true});
    run.clear();
    Image image = blank_image();
    auto set = [&image](int column, int row, std::uint8_t ch, std::uint8_t attr) {
        image[2 * (80 * (row - 1) + column - 1)] = ch;
        image[2 * (80 * (row - 1) + column - 1) + 1] = attr;
    };
    set(1, 1, 'a', 0x1F);
    set(3, 1, 'b', 0x1F);  // one unchanged blank in other colours between: stepped over
    set(3, 2, 'c', 0x1F);  // straight down: a line feed and a backspace
    set(1, 3, 'd', 0x1E);  // another text colour only
    set(40, 3, 'e', 0x07); // far along the row, in the terminal's own colours: SGR 0
    const std::string sent = run.frame(image, 41, 3);
    EXPECT_EQ(sent, "\x1b[97;44ma\x1b[Cb\n\bc\n\r\x1b[93md\x1b[38C\x1b[me");
    EXPECT_TRUE(run.model.faults.empty());
    expect_shows(run.model, image, GlyphStyle::utf8, 80, 25);
}

TEST(TerminalFrames, BrightTextIsBoldOnTheLinuxConsoleAndTrueColourUsesTheVgaPalette) {
    Image image = blank_image();
    image[0] = 'W';
    image[1] = 0x1F;
    image[2] = 'g';
    image[3] = 0x17;
    FrameRun linux_console({.colours = ColourStyle::bold, .glyphs = GlyphStyle::pc_font});
    linux_console.clear();
    EXPECT_EQ(linux_console.frame(image, 3, 1), "\x1b[1;37;44mW\x1b[22mg");
    FrameRun truecolour({.colours = ColourStyle::truecolour, .glyphs = GlyphStyle::utf8});
    truecolour.clear();
    EXPECT_EQ(truecolour.frame(image, 3, 1),
              "\x1b[38;2;255;255;255;48;2;0;0;170mW\x1b[38;2;170;170;170mg");
}

TEST(TerminalFrames, NoByteOfACellReachesTheTerminalAsAControlCode) {
    Image image = blank_image();
    for (int b = 0; b < 256; ++b) {
        image[2 * b] = static_cast<std::uint8_t>(b);
        image[2 * b + 1] = 0x1F;
    }
    for (GlyphStyle glyphs : {GlyphStyle::utf8, GlyphStyle::pc_font, GlyphStyle::ascii}) {
        SCOPED_TRACE(int(glyphs));
        FrameRun run({.colours = ColourStyle::ansi16, .glyphs = glyphs, .bare_line_feed = false});
        run.clear();
        const std::string sent = run.frame(image, 1, 25);
        EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
        expect_shows(run.model, image, glyphs, 80, 25);
        for (int b = 0; b < 256; ++b) {
            const std::string_view g = present_glyph(static_cast<std::uint8_t>(b), glyphs);
            ASSERT_FALSE(g.empty());
            for (char c : g) {
                const auto u = static_cast<std::uint8_t>(c);
                ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << b;
                if (glyphs == GlyphStyle::ascii) {
                    ASSERT_LT(u, 0x7F) << "byte " << b;
                }
                if (glyphs == GlyphStyle::pc_font) {
                    ASSERT_NE(u, 0x9B) << "CSI on the Linux console";
                }
            }
        }
    }
    EXPECT_EQ(present_glyph(0x1B, GlyphStyle::utf8), "\xe2\x86\x90"); // ESC shows as its arrow
    EXPECT_EQ(present_glyph(0xC4, GlyphStyle::ascii), "-");
    EXPECT_EQ(present_glyph(0xDA, GlyphStyle::ascii), "+");
    EXPECT_EQ(present_glyph(0xB3, GlyphStyle::ascii), "|");
    EXPECT_EQ(present_glyph(0xC4, GlyphStyle::pc_font), "\xc4");
}

TEST(TerminalFrames, ASmallerTerminalGetsOnlyTheCellsThatFit) {
    FrameRun run(
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true}, {},
        70, 20);
    run.clear();
    Image image = blank_image();
    for (int i = 0; i < screen_bytes; i += 2) {
        image[i] = 'x';
        image[i + 1] = 0x1F;
    }
    run.frame(image, 1, 25);
    EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
    expect_shows(run.model, image, GlyphStyle::utf8, 70, 20);
    EXPECT_EQ(run.model.y, 20) << "the cursor is kept on the screen";
}

const Kind& kind_named(std::string_view name) {
    for (const Kind& k : kinds)
        if (std::string_view(k.name).starts_with(name)) return k;
    return kinds[0];
}

void set_run(Image& image, int row, int from, int to, std::uint8_t ch, std::uint8_t attr) {
    for (int c = from; c <= to; ++c) {
        image[2 * (80 * (row - 1) + c - 1)] = ch;
        image[2 * (80 * (row - 1) + c - 1) + 1] = attr;
    }
}

TEST(TerminalFrames, RepeatsErasesAndScrollsOnlyWhereTheKindHasThem) {
    // A box line: the corner, one line character and a repeat, the corner.
    Image boxed = blank_image();
    set_run(boxed, 1, 1, 1, 0xDA, 0x1F);
    set_run(boxed, 1, 2, 79, 0xC4, 0x1F);
    set_run(boxed, 1, 80, 80, 0xBF, 0x1F);
    struct Case {
        const char* kind;
        std::string sent;
    };
    for (const Case& c : std::vector<Case>{
             {"xterm-like", "\x1b[H\x1b[97;44m\xe2\x94\x8c\xe2\x94\x80\x1b[77b\xe2\x94\x90"
                            "\x1b[25H"},
             {"Linux console",
              "\x1b[H\x1b[1;37;44m\xda" + std::string(78, '\xc4') + "\xbf\x1b[25H"},
         }) {
        SCOPED_TRACE(c.kind);
        FrameRun run(kind_named(c.kind).style, kind_named(c.kind).model);
        run.clear();
        run.frame(blank_image(), 1, 25);
        EXPECT_EQ(run.frame(boxed, 1, 25), c.sent);
        EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
        expect_shows(run.model, boxed, kind_named(c.kind).style.glyphs, 80, 25);
    }

    // Blanks in blue where text was: erased in colour where the kind erases
    // in the background colour; written as spaces, and repeated, elsewhere.
    Image text = blank_image();
    set_run(text, 5, 1, 80, 'x', 0x1F);
    Image blank_blue = text;
    set_run(blank_blue, 5, 11, 70, ' ', 0x1F);
    for (const Case& c : std::vector<Case>{
             {"xterm-like", "\x1b[5;11H\x1b[60X\x1b[25H"},
             {"Linux console", "\x1b[5;11H\x1b[60X\x1b[25H"},
             {"tmux", "\x1b[5;11H \x1b[59b\x1b[25H"},
             {"GNU screen", "\x1b[5;11H" + std::string(60, ' ') + "\x1b[25H"},
         }) {
        SCOPED_TRACE(c.kind);
        FrameRun run(kind_named(c.kind).style, kind_named(c.kind).model);
        run.clear();
        run.frame(text, 1, 25);
        EXPECT_EQ(run.frame(blank_blue, 1, 25), c.sent);
        EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
        expect_shows(run.model, blank_blue, kind_named(c.kind).style.glyphs, 80, 25);
    }

    // A question cleared from a bordered row, the cursor going on to column
    // 57: the row entered at its second column, just after a carriage return,
    // and the blanks from there repeated or erased over the unchanged ones.
    Image bordered = blank_image();
    set_run(bordered, 24, 1, 1, 0xB3, 0x1F);
    set_run(bordered, 24, 2, 79, ' ', 0x1F);
    set_run(bordered, 24, 80, 80, 0xB3, 0x1F);
    Image asked = bordered;
    for (int c = 0; c < 27; ++c)
        set_run(asked, 24, 27 + c, 27 + c,
                static_cast<std::uint8_t>("Changes will be lost, Exit?"[c]), 0x1A);
    for (const Case& c : std::vector<Case>{
             {"xterm-like", "\x1b[2G \x1b[54b"},
             {"GNU screen", "\x1b[27D" + std::string(30, ' ')},
         }) {
        SCOPED_TRACE(c.kind);
        FrameRun run(kind_named(c.kind).style, kind_named(c.kind).model);
        run.clear();
        run.frame(bordered, 1, 25);
        run.frame(asked, 54, 24);
        EXPECT_EQ(run.frame(bordered, 57, 24), c.sent);
        EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
        expect_shows(run.model, bordered, kind_named(c.kind).style.glyphs, 80, 25);
    }

    // Rows 4 to 22 move up one, as the hex dump scrolls, and row 23 is new.
    Image dump = blank_image();
    for (int row = 4; row <= 23; ++row)
        for (int c = 3; c <= 76; ++c)
            set_run(dump, row, c, c, static_cast<std::uint8_t>('A' + (row * 7 + c * 3) % 26), 0x1F);
    Image scrolled = dump;
    for (int row = 4; row <= 22; ++row)
        for (int c = 1; c <= 80; ++c)
            set_run(scrolled, row, c, c, dump[2 * (80 * row + c - 1)],
                    dump[2 * (80 * row + c - 1) + 1]);
    set_run(scrolled, 23, 3, 76, 'z', 0x1F);
    for (const Case& c : std::vector<Case>{
             {"xterm-like", "\x1b[m\x1b[4;23r\x1b[S\x1b[r\x1b[23;3H\x1b[97;44mz\x1b[73b"
                            "\n\n\r"},
             {"Linux console", "\x1b[m\x1b[4;23r\x1b[23H\x1b"
                               "D\x1b[r\x1b[23;3H\x1b[1;37;44m" +
                                   std::string(74, 'z') + "\n\n\r"},
             {"a terminal of no known kind", ""},
         }) {
        SCOPED_TRACE(c.kind);
        FrameRun run(kind_named(c.kind).style, kind_named(c.kind).model);
        run.clear();
        run.frame(dump, 1, 25);
        const std::string sent = run.frame(scrolled, 1, 25);
        if (c.sent.empty()) {
            EXPECT_EQ(sent.find("r"), std::string::npos) << "no scroll region where none is known";
        } else {
            EXPECT_EQ(sent, c.sent);
        }
        EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
        expect_shows(run.model, scrolled, kind_named(c.kind).style.glyphs, 80, 25);
    }
}

// Rows 13 to 15 move up to rows 1 to 3, and the scroll brings rows 4 to 15
// into its region blank: twelve rows to draw again, against six drawn
// without it. It is still taken where those twelve are a character each and
// the three moved are lines of text, but not the other way round.
TEST(TerminalFrames, AScrollIsTakenWhereItSendsLessNotWhereItLeavesFewerRows) {
    auto line = [](Image& image, int row, int seed) {
        for (int c = 3; c <= 76; ++c)
            set_run(image, row, c, c, static_cast<std::uint8_t>('A' + (seed * 7 + c * 3) % 26),
                    0x1F);
    };
    auto letter = [](Image& image, int row, int seed) {
        set_run(image, row, 1, 1, static_cast<std::uint8_t>('a' + seed), 0x1F);
    };
    struct Case {
        const char* what;
        bool lines_move; // else letters move, and the rows brought in are lines
    };
    for (const Case& c : std::vector<Case>{{"lines move, letters brought in", true},
                                           {"letters move, lines brought in", false}}) {
        SCOPED_TRACE(c.what);
        auto moving = c.lines_move ? +line : +letter;
        auto brought = c.lines_move ? +letter : +line;
        Image before = blank_image(), after = blank_image();
        for (int row = 1; row <= 3; ++row) {
            line(before, row, 40 + row);
            moving(before, row + 12, row);
            moving(after, row, row);
        }
        for (int row = 4; row <= 15; ++row) {
            if (row <= 12) brought(before, row, row);
            brought(after, row, row);
        }
        FrameRun run(kind_named("xterm-like").style, kind_named("xterm-like").model);
        run.clear();
        run.frame(before, 1, 25);
        const std::string sent = run.frame(after, 1, 25);
        EXPECT_EQ(sent.find("\x1b[1;15r") != std::string::npos, c.lines_move) << sent;
        EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
        expect_shows(run.model, after, kind_named("xterm-like").style.glyphs, 80, 25);
    }
}

TEST(TerminalFrames, ARowOfMoreColoursThanTheRowPlanKeepsIsStillDrawn) {
    Image image = blank_image();
    for (int c = 1; c <= 80; ++c)
        set_run(image, 3, c, c, static_cast<std::uint8_t>('a' + c % 26),
                static_cast<std::uint8_t>(c * 3));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        FrameRun run(kind.style, kind.model);
        run.clear();
        run.frame(image, 1, 25);
        EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
        expect_shows(run.model, image, kind.style.glyphs, 80, 25);
    }
}

// The room a frame is made in holds the costliest frames there are: every
// cell in colours other than its neighbours' (24-bit, where a change takes
// most), with a three-byte character, on a terminal that can neither repeat
// nor erase, from a screen that shows something else everywhere or nothing
// known. The last 1024 bytes of the room are the terminal end's own.
TEST(TerminalFrames, TheCostliestFramesFitTheirRoom) {
    const TerminalStyle style{.colours = ColourStyle::truecolour, .glyphs = GlyphStyle::utf8};
    struct Case {
        const char* name;
        std::uint8_t (*ch)(int column, int row);
        std::uint8_t (*attr)(int column, int row);
    };
    const Case cases[] = {
        {"two colour pairs in turn",
         [](int c, int r) { return static_cast<std::uint8_t>((c + r) % 2 ? 0xC4 : 0xB3); },
         [](int c, int r) { return static_cast<std::uint8_t>((c + r) % 2 ? 0x7F : 0x48); }},
        {"a colour pair for every cell of a row",
         [](int c, int) { return static_cast<std::uint8_t>(0xB0 + c % 3); },
         [](int c, int r) { return static_cast<std::uint8_t>((c * 3 + r) % 256); }},
        {"blanks on backgrounds in turn", [](int, int) { return std::uint8_t{' '}; },
         [](int c, int) { return static_cast<std::uint8_t>(c % 2 ? 0x70 : 0x4F); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = blank_image();
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column)
                set_run(image, row, column, column, c.ch(column, row), c.attr(column, row));
        for (const bool known : {true, false}) {
            FrameRun run(style);
            if (known) {
                run.clear();
            } else {
                run.shown.columns = 80;
                run.shown.rows = 25;
            }
            const std::string sent = run.frame(image, 80, 25);
            EXPECT_LE(sent.size() + 1024, frame_room);
            EXPECT_TRUE(run.model.faults.empty()) << run.model.faults.front();
            if (known) expect_shows(run.model, image, style.glyphs, 80, 25);
        }
    }
}

TEST(TerminalFrames, BlanksDifferOnlyByWhatShows) {
    struct Case {
        std::uint8_t shown_char, shown_attr, ch, attr;
        bool differs;
    };
    const Case cases[] = {
        {'a', 0x1F, 'a', 0x1F, false}, {'a', 0x1F, 'b', 0x1F, true}, {'a', 0x1F, 'a', 0x1E, true},
        {' ', 0x1F, ' ', 0x1E, false}, {' ', 0x1F, 0, 0x1E, false},  {' ', 0x1F, 255, 0x10, false},
        {' ', 0x1F, ' ', 0x5F, true},  {' ', 0x07, ' ', 0x00, true}, {' ', 0x00, ' ', 0x07, true},
        {' ', 0x07, 0, 0x07, false},   {' ', 0x1F, 'a', 0x1F, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cell_differs(c.shown_char, c.shown_attr, c.ch, c.attr), c.differs)
            << int(c.shown_char) << "/" << int(c.shown_attr) << " -> " << int(c.ch) << "/"
            << int(c.attr);
    }
}

} // namespace
