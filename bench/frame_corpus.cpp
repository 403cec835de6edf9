// The frame corpus: two sessions' screens and seeded random screens, in
// every style the terminal end can set up (frame_corpus.h).
#include "bench/frame_corpus.h"

#include <algorithm>

namespace {

// PC key bytes only: the screens are composed in this process, so no
// terminal's bytes are needed.
constexpr SessionKey pc_key(std::string_view name, std::uint8_t first, std::uint8_t scan = 0) {
    // A first byte of 0 marks a key sent as two bytes, the second being its scan code: ("Down", 0,
    // 80) gives {0, 80} with length 2, while ("Enter", 13) gives length 1 and its scan byte of 0
    // is not counted.
    return {.name = name, .xterm = {}, .pc = {first, scan}, .pc_length = first == 0 ? 2u : 1u};
}

// One run of random frames on one terminal size. The seed settles what is drawn, so changing it
// changes the run's frames in every style.
struct CorpusRun {
    std::string_view name;
    int columns, rows;
    unsigned seed;
    bool cleared; // from a cleared terminal, or from one nothing is known of
};

// Terminals larger and smaller than the image, and one the presenter knows
// nothing of (no colours, no cursor), as before the first frame.
constexpr CorpusRun random_runs[] = {
    {.name = "random 80 x 25", .columns = 80, .rows = 25, .seed = 42, .cleared = true},
    {.name = "random 100 x 30", .columns = 100, .rows = 30, .seed = 7, .cleared = true},
    {.name = "random 70 x 20", .columns = 70, .rows = 20, .seed = 9, .cleared = true},
    {.name = "random 80 x 24", .columns = 80, .rows = 24, .seed = 11, .cleared = true},
    {.name = "random, nothing known", .columns = 80, .rows = 25, .seed = 5, .cleared = false},
};

// Each row here is combined with every repeat, colour, glyph and line feed choice in
// corpus_styles(), so one more row adds 54 styles (3 x 3 x 3 x 2).
struct KindFlags {
    std::string_view name;
    bool erase, erase_in_colour, scroll_region, scroll_by_count;
};

// Each different set of what the table of kinds says a terminal has.
constexpr KindFlags kind_flags[] = {
    {"ech bce csr indn", true, true, true, true}, {"ech csr indn", true, false, true, true},
    {"ech bce csr", true, true, true, false},     {"csr indn", false, false, true, true},
    {"csr", false, false, true, false},           {"none", false, false, false, false},
};

} // namespace

// The order matters, since each key acts on the screen the earlier ones left. F10 comes twice,
// followed once by N and once by Y. frame_bytes.cpp also uses the names as labels for its rows.
std::vector<SessionKey> every_screen_session() {
    return {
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
}

// Every draw moves the shared generator on, so adding, dropping or reordering one changes all the
// later frames of a run, and bytes from before and after such an edit no longer compare.
void change_screen(CorpusImage& image, std::mt19937& random, int how) {
    // Gives 0 to n - 1; n must be above zero.
    auto any = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // attr() draws from exactly ten entries, so its any(10) must follow the length of this list.
    // 0x9F has the top bit set, which the floor masks off: (0x9F >> 4) & 7 is 1, the same
    // background as 0x1F.
    const int attrs[] = {0x07, 0x1F, 0x1E, 0x1A, 0x5F, 0x0F, 0x70, 0x17, 0x9F, 0x4C};
    auto attr = [&] { return static_cast<std::uint8_t>(attrs[any(10)]); };
    switch (how) {
    case 0: { // a whole new screen
        const std::uint8_t a = attr();
        for (int i = 0; i < screen_bytes; i += 2) {
            // About one cell in four gets an arbitrary byte and the rest are spaces. A space costs
            // one draw, an arbitrary byte two.
            image[i] = static_cast<std::uint8_t>(any(4) == 0 ? any(256) : ' ');
            image[i + 1] = a;
        }
        break;
    }
    case 1: { // one cell
        // Doubled so that it lands on a character byte: 80 x 25 cells give even offsets from 0 to
        // 3998, with the attribute right after.
        const int at = 2 * any(2000);
        image[at] = static_cast<std::uint8_t>(any(256));
        image[at + 1] = attr();
        break;
    }
    case 2: { // a line of text, as con_printf writes
        const int row = any(25), from = any(80), length = 1 + any(40);
        const std::uint8_t a = attr();
        // Text is cut at the right edge and does not wrap: from 70 with length 20 writes columns
        // 70 to 79 only.
        for (int c = from; c < std::min(80, from + length); ++c) {
            image[2 * (80 * row + c)] = static_cast<std::uint8_t>(32 + any(95));
            image[2 * (80 * row + c) + 1] = a;
        }
        break;
    }
    case 3: { // a run of one character: a box line, or blanks in one colour
        const int row = any(25), from = any(80), length = 1 + any(80);
        const std::uint8_t ch = std::array<std::uint8_t, 5>{0xC4, 0xCD, ' ', 0, 255}[any(5)];
        const std::uint8_t a = attr();
        for (int c = from; c < std::min(80, from + length); ++c) {
            image[2 * (80 * row + c)] = ch;
            image[2 * (80 * row + c) + 1] = a;
        }
        break;
    }
    case 4: { // a block of rows moved up or down, a new row where it left
        // The height shrinks as the top goes down, so the block stays on the screen: top 19 allows
        // heights 3 to 6, which end on rows 21 to 24.
        const int top = any(20), height = 3 + any(25 - top - 2);
        const int by = (any(2) == 0 ? 1 : -1) * (1 + any(3));
        const int bottom = std::min(24, top + height - 1);
        // Rows are read from a copy because the loop runs downwards: with `by` at -1, row r takes
        // row r - 1, which has just been overwritten in `image`.
        const CorpusImage before = image;
        for (int r = top; r <= bottom; ++r) {
            // A positive `by` moves the text up. With top 5, bottom 9 and by 2, rows 5 to 7 take
            // rows 7 to 9, and rows 8 and 9 get new text. A block of 3 rows moved by 3 is all new
            // text.
            const int source = r + by;
            for (int c = 0; c < 80; ++c) {
                const bool inside = source >= top && source <= bottom;
                image[2 * (80 * r + c)] = inside ? before[2 * (80 * source + c)]
                                                 : static_cast<std::uint8_t>(32 + any(95));
                image[2 * (80 * r + c) + 1] = inside ? before[2 * (80 * source + c) + 1] : 0x1F;
            }
        }
        break;
    }
    // Reached with 5, and with any value above it. The four columns may coincide, so fewer than
    // four cells can change; each has its own attribute.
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

// Steps 0, 17, 34 and so on replace the whole screen; the others draw a way from 1 to 5. The
// cursor counts from 1 and ranges over the 80 x 25 image whatever the terminal's size, so on 70 x
// 20 it may lie outside the terminal.
RandomStep next_random_frame(CorpusImage& image, std::mt19937& random, int step) {
    change_screen(image, random, step % 17 == 0 ? 0 : 1 + static_cast<int>(random() % 5));
    RandomStep s;
    s.column = 1 + static_cast<int>(random() % 80);
    s.row = 1 + static_cast<int>(random() % 25);
    return s;
}

// Gives 6 x 3 x 3 x 3 x 2 = 324 styles. The nesting of the loops fixes their order, and
// corpus_bytes writes its file in that order, so swapping two loops changes the file though no
// frame differs.
std::vector<CorpusStyle> corpus_styles() {
    struct Repeats {
        std::string_view name;
        bool repeat, repeat_utf8;
    };
    // Repeating UTF-8 without repeating ASCII is left out as a combination.
    constexpr Repeats repeats[] = {
        {"no REP", false, false}, {"REP after ASCII", true, false}, {"REP", true, true}};
    constexpr std::pair<ColourStyle, std::string_view> colours[] = {
        {ColourStyle::ansi16, "16 colours"},
        {ColourStyle::bold, "bold for bright"},
        {ColourStyle::truecolour, "24-bit colour"}};
    constexpr std::pair<GlyphStyle, std::string_view> glyphs[] = {{GlyphStyle::utf8, "UTF-8"},
                                                                  {GlyphStyle::pc_font, "PC font"},
                                                                  {GlyphStyle::ascii, "ASCII"}};
    std::vector<CorpusStyle> styles;
    for (const KindFlags& k : kind_flags) {
        for (const Repeats& r : repeats) {
            for (const auto& [colour, colour_name] : colours) {
                for (const auto& [glyph, glyph_name] : glyphs) {
                    for (const bool bare : {true, false}) {
                        CorpusStyle s;
                        s.name = std::string(k.name) + ", " + std::string(r.name) + ", " +
                                 std::string(colour_name) + ", " + std::string(glyph_name) +
                                 (bare ? ", bare LF" : ", LF not bare");
                        s.style.colours = colour;
                        s.style.glyphs = glyph;
                        s.style.bare_line_feed = bare;
                        s.style.repeat = r.repeat;
                        s.style.repeat_utf8 = r.repeat_utf8;
                        s.style.kind.erase = k.erase;
                        s.style.kind.erase_in_colour = k.erase_in_colour;
                        s.style.kind.scroll_region = k.scroll_region;
                        s.style.kind.scroll_by_count = k.scroll_by_count;
                        styles.push_back(s);
                    }
                }
            }
        }
    }
    return styles;
}

// A CorpusFrame holds views that are good only during the call to `take`, which must copy what it
// wants to keep. The buffer is static and shared by all calls, so `take` must not call
// compose_corpus() itself.
void compose_corpus(const TerminalStyle& style,
                    const std::vector<std::vector<ExpectedScreen>>& sessions, int random_frames,
                    const std::function<void(const CorpusFrame&)>& take) {
    static std::vector<char> room(frame_room);
    for (std::size_t n = 0; n < sessions.size(); ++n) {
        ShownScreen shown;
        const std::string run = "session " + std::to_string(n + 1);
        for (std::size_t i = 0; i < sessions[n].size(); ++i) {
            FrameBuffer out{.room = room};
            if (i == 0) {
                // The clearing goes into the first frame's own buffer, so for the sessions its
                // bytes are part of the corpus.
                present_clear(shown, screen_columns, screen_rows, out);
                // Where the terminal end asks whether the terminal repeats, the
                // cursor is on row 2, its column as the answer tells.
                if (style.bare_line_feed) {
                    shown.cursor_row = 2;
                    shown.cursor_column = 0;
                }
            }
            const ExpectedScreen& e = sessions[n][i];
            present_frame(shown, e.image, e.column, e.row, style, out);
            take({.bytes = out.text(), .run = run, .index = static_cast<int>(i)});
        }
    }
    for (const CorpusRun& r : random_runs) {
        // Seeded afresh for every run and style, so all styles are given the same images, and a
        // larger `random_frames` only adds frames after the ones a smaller number gives.
        std::mt19937 random(r.seed);
        ShownScreen shown;
        CorpusImage image{};
        for (int i = 0; i < screen_bytes; i += 2) {
            image[i] = ' ';
            image[i + 1] = default_attr;
        }
        // Unlike in the sessions, these clearing bytes are never handed to `take`; the call is
        // there for what it does to `shown`.
        FrameBuffer cleared{.room = room};
        if (r.cleared) {
            present_clear(shown, r.columns, r.rows, cleared);
        } else {
            // Only the size is set; the rest of `shown` keeps its initial values.
            shown.columns = r.columns;
            shown.rows = r.rows;
        }
        // With 400 frames, the five runs give 2000 frames in each style; zero or a negative number
        // gives none, and only the sessions are composed.
        for (int step = 0; step < random_frames; ++step) {
            const RandomStep s = next_random_frame(image, random, step);
            FrameBuffer out{.room = room};
            present_frame(shown, image, s.column, s.row, style, out);
            take({.bytes = out.text(), .run = r.name, .index = step});
        }
    }
}
