// The frames the terminal end sends, replayed through a small model of a
// terminal (cursor moves, SGR, erase, UTF-8): after every frame the model
// must show the console image cell for cell, in each colour and glyph style,
// and no frame may carry a control byte of its own or a cell it did not need.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/present.h"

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

// Just enough of a terminal with autowrap off to read what present.cpp sends.
struct Model {
    int columns, rows;
    bool utf8;
    std::vector<ModelCell> cells;
    int x = 1, y = 1;
    int fg = -1, bg = -1;
    bool bold = false;
    bool cursor_shown = true;
    std::vector<std::string> faults;

    Model(int c, int r, bool u) : columns(c), rows(r), utf8(u), cells(c * r) {}

    ModelCell& at(int column, int row) { return cells[(row - 1) * columns + (column - 1)]; }

    void put(char32_t ch) {
        if (x < 1 || x > columns || y < 1 || y > rows) {
            faults.push_back("write outside the screen");
            return;
        }
        int shown_fg = fg;
        if (bold && fg >= 0 && fg < 8) shown_fg = fg + 8;
        at(x, y) = {ch, shown_fg, bg};
        if (x < columns) ++x;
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
                i = control(bytes, i);
            } else if (b == '\r') {
                x = 1;
            } else if (b == '\n') {
                if (y == rows) faults.push_back("line feed on the last row scrolls");
                y = std::min(rows, y + 1);
            } else if (b == '\b') {
                x = std::max(1, x - 1);
            } else if (b < 0x20 || b == 0x7F) {
                faults.push_back("control byte " + std::to_string(b));
            } else if (b < 0x80 || !utf8) {
                put(b);
            } else {
                const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                char32_t c = b & (0x7F >> length);
                for (int k = 1; k < length && i + 1 < bytes.size(); ++k)
                    c = (c << 6) | (static_cast<std::uint8_t>(bytes[++i]) & 0x3F);
                put(c);
            }
        }
    }

    std::size_t control(std::string_view bytes, std::size_t i) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            faults.push_back("ESC without [");
            return i + 1;
        }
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
        default: faults.push_back(std::string("CSI final ") + final);
        }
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

    FrameRun(TerminalStyle s, int c = 80, int r = 25)
        : style(s), columns(c), rows(r), model(c, r, s.glyphs == GlyphStyle::utf8) {}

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

// Screens like the program's: boxes of one colour pair with text in another,
// bytes of every kind (control codes, 155, 255) among them.
void change_screen(Image& image, std::mt19937& random, int kind) {
    auto any = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int attrs[] = {0x07, 0x1F, 0x1E, 0x1A, 0x5F, 0x0F, 0x70, 0x17, 0x9F, 0x4C};
    auto attr = [&] { return static_cast<std::uint8_t>(attrs[any(10)]); };
    switch (kind) {
    case 0: { // a whole new screen
        const std::uint8_t a = attr();
        for (int i = 0; i < screen_bytes; i += 2) {
            image[i] = static_cast<std::uint8_t>(any(4) == 0 ? any(256) : ' ');
            image[i + 1] = a;
        }
        break;
    }
    case 1: { // one cell
        const int at = 2 * any(2000);
        image[at] = static_cast<std::uint8_t>(any(256));
        image[at + 1] = attr();
        break;
    }
    case 2: { // a line of text, as con_printf writes
        const int row = any(25), from = any(80), length = 1 + any(40);
        const std::uint8_t a = attr();
        for (int c = from; c < std::min(80, from + length); ++c) {
            image[2 * (80 * row + c)] = static_cast<std::uint8_t>(32 + any(95));
            image[2 * (80 * row + c) + 1] = a;
        }
        break;
    }
    default: { // a few scattered cells in one row: the highlight moving
        const int row = any(25);
        for (int k = 0; k < 4; ++k) {
            const int c = any(80);
            image[2 * (80 * row + c)] = static_cast<std::uint8_t>(any(256));
            image[2 * (80 * row + c) + 1] = attr();
        }
    }
    }
}

TEST(TerminalFrames, EveryFrameLeavesTheTerminalShowingTheImage) {
    const TerminalStyle styles[] = {
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true},
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = false},
        {.colours = ColourStyle::bold, .glyphs = GlyphStyle::pc_font, .bare_line_feed = true},
        {.colours = ColourStyle::truecolour, .glyphs = GlyphStyle::utf8, .bare_line_feed = true},
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::ascii, .bare_line_feed = false},
    };
    for (const TerminalStyle& style : styles) {
        SCOPED_TRACE(testing::Message() << "colours " << int(style.colours) << " glyphs "
                                        << int(style.glyphs) << " lf " << style.bare_line_feed);
        std::mt19937 random(42);
        FrameRun run(style, 100, 30); // a larger terminal: the rest stays clear
        run.clear();
        Image image = blank_image();
        for (int step = 0; step < 300; ++step) {
            change_screen(image, random, step % 17 == 0 ? 0 : 1 + static_cast<int>(random() % 3));
            const int column = 1 + static_cast<int>(random() % 80);
            const int row = 1 + static_cast<int>(random() % 25);
            run.frame(image, column, row);
            ASSERT_TRUE(run.model.faults.empty())
                << run.model.faults.front() << " at step " << step;
            ASSERT_EQ(run.model.x, column);
            ASSERT_EQ(run.model.y, row);
            ASSERT_TRUE(run.model.cursor_shown);
            if (step % 10 == 0) expect_shows(run.model, image, style.glyphs, 80, 25);
        }
        expect_shows(run.model, image, style.glyphs, 80, 25);
        for (int row = 1; row <= 30; ++row)
            for (int column = row > 25 ? 1 : 81; column <= 100; ++column)
                ASSERT_EQ(run.model.at(column, row).ch, U' ') << "beyond 80 x 25 stays clear";
    }
}

TEST(TerminalFrames, OnlyWhatChangedIsSent) {
    FrameRun run(
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true});
    EXPECT_EQ(run.clear(), "\x1b[m\x1b[H\x1b[2J");
    Image image = blank_image();
    EXPECT_EQ(run.frame(image, 1, 1), "") << "a blank image on a cleared terminal needs nothing";
    image[0] = 'A';
    EXPECT_EQ(run.frame(image, 2, 1), "\x1b[?25lA\x1b[?25h");
    EXPECT_EQ(run.frame(image, 2, 1), "");
    EXPECT_EQ(run.frame(image, 1, 25), "\x1b[25H") << "a cursor move alone hides nothing";

    // White on blue at column 10 of row 3, then the cursor back to row 25.
    image[2 * (80 * 2 + 9)] = 0xC4;
    image[2 * (80 * 2 + 9) + 1] = 0x1F;
    EXPECT_EQ(run.frame(image, 1, 25),
              "\x1b[?25l\x1b[3;10H\x1b[97;44m\xe2\x94\x80\x1b[25H\x1b[?25h");
    // The next cell in the same colours: no move and no colour change.
    image[2 * (80 * 2 + 10)] = 'x';
    image[2 * (80 * 2 + 10) + 1] = 0x1F;
    EXPECT_EQ(run.frame(image, 12, 3), "\x1b[?25l\x1b[3;11Hx\x1b[?25h");
    // A blank whose text colour changes looks the same and is not sent.
    image[2 * (80 * 4)] = ' ';
    image[2 * (80 * 4) + 1] = 0x00;
    const std::string black = run.frame(image, 12, 3);
    image[2 * (80 * 4) + 1] = 0x0E;
    EXPECT_EQ(run.frame(image, 12, 3), "");
    EXPECT_NE(black, "");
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
    EXPECT_EQ(sent, "\x1b[?25l\x1b[97;44ma\x1b[Cb\n\bc\n\r\x1b[93md\x1b[38C\x1b[me\x1b[?25h");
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
    EXPECT_EQ(linux_console.frame(image, 3, 1), "\x1b[?25l\x1b[1;37;44mW\x1b[22mg\x1b[?25h");
    FrameRun truecolour({.colours = ColourStyle::truecolour, .glyphs = GlyphStyle::utf8});
    truecolour.clear();
    EXPECT_EQ(truecolour.frame(image, 3, 1),
              "\x1b[?25l\x1b[38;2;255;255;255;48;2;0;0;170mW\x1b[38;2;170;170;170mg\x1b[?25h");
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
        {.colours = ColourStyle::ansi16, .glyphs = GlyphStyle::utf8, .bare_line_feed = true}, 70,
        20);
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
