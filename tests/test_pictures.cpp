// The README's pictures: the committed docs/*.svg are what make_pictures
// draws now, and what it draws is the screen cell for cell: every character
// as its code page 437 glyph on its own cell, in the VGA colours of its
// attribute.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/script.h"
#include "editor/frame.h"
#include "editor/summary.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

namespace fs = std::filesystem;

// These must equal the cell size make_pictures draws with, because every pixel position is divided
// by them to find its cell.
constexpr int cell_width = 10, cell_height = 20; // pixels of one cell in the pictures

// Indexed by the colour bits of an attribute. The strings are compared as text with those in the
// SVG, so the hex digits must stay in upper case.
constexpr std::array<std::string_view, 16> vga{
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// Each picture: the file, the keys from the start of the summary (ending
// with F10, which leaves) and the key before which its screen stands, and a
// text its first window row must hold, so a wrong capture cannot pass.
struct PictureCase {
    std::string_view file;
    std::string_view script;
    // A position in the bytes the script turns into, not a count of keys: recap stands at 3,
    // behind the one byte of '1' and the two of F2.
    int capture_before;
    std::string_view first_row;
};
constexpr std::array<PictureCase, 3> picture_cases{{
    {"summary.svg", "<F10>", 0, "Saved Game Summary"},
    {"pilot.svg", "1<Esc><F10>", 1, "Game              1      Before the nebula run"},
    {"recap.svg", "1<F2><Esc><Esc><F10>", 3,
     " 1)   Series   6     Mission   D    Before the nebula run"},
}};

std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return "line " + std::to_string(line) + ": " +
                   a.substr(start, a.find('\n', start) - start) +
                   "\n  now: " + b.substr(start, b.find('\n', start) - start);
        }
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return "one is longer";
}

// The screen of one picture, taken in this process the way the tool takes it.
std::array<std::uint8_t, screen_bytes> screen_of(const PictureCase& picture) {
    std::array<std::uint8_t, screen_bytes> screen{};
    // The script and the capture have to be in place before run_summary starts reading keys.
    start_script(picture.script);
    script_capture_before(picture.capture_before, screen);
    // What is set from here on must agree with the tool's own setup wherever it shows on the
    // screen, or the cells will differ.
    make_demo_set(editor.working_copy);
    editor.pristine_copy = editor.working_copy;
    std::strcpy(editor.save_path, "SAVEGAME.WC2");
    std::strcpy(editor.backup_path, "SAVEGAME.WBK");
    editor.assume_flag = true;
    console_clear_window();
    draw_frame(editor);
    // The editor is shared with the other tests in the program, so a flag left set by one of them
    // would carry over. These scripts end with a bare F10 and hold no key after it.
    editor.changes_flag = false;
    run_summary(editor);
    // Shows that the run read past the capture point; otherwise the array could still be all
    // zeros.
    EXPECT_GT(script_keys_used(), picture.capture_before);
    return screen;
}

// What a picture shows in each cell, read back from its SVG text.
struct SeenCell {
    // Text and shape are kept apart because a character may be drawn either way, and a blank cell
    // must have neither.
    std::string background;
    std::string glyph; // UTF-8 of the character drawn as text, empty if none
    std::string text_colour;
    std::string shape_colour; // colour of a shape inside the cell, empty if none
};
using SeenScreen = std::array<std::array<SeenCell, screen_columns>, screen_rows>;

std::string unescape(std::string text) {
    // The ampersand comes last, so that "&amp;lt;" ends as "&lt;" and is not decoded twice. The
    // search resumes one past each replacement for the same reason.
    const std::array<std::pair<std::string_view, std::string_view>, 4> entities{
        {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}};
    for (const auto& [entity, ch] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1))
            text.replace(at, entity.size(), ch);
    }
    return text;
}

std::vector<std::string> utf8_characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0x41 is one byte, 0xC3 starts two, 0xE2 starts three.
        // The text must be well-formed UTF-8, starting on a lead byte.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Marks the cells a rectangle in pixels reaches into.
template <typename Mark> void for_cells(int x, int y, int w, int h, Mark mark) {
    // The far edge is exclusive: x 10 with width 20 marks columns 1 and 2, not 3. A cell that is
    // only partly covered counts, and anything beyond the screen is dropped.
    for (int row = y / cell_height; row * cell_height < y + h && row < screen_rows; ++row)
        for (int col = x / cell_width; col * cell_width < x + w && col < screen_columns; ++col)
            mark(col, row);
}

SeenScreen read_picture(const std::string& svg) {
    SeenScreen seen{};
    // These patterns fix the order and spelling of the attributes. If the tool writes an element
    // differently it is passed over here, and its cells then fail the comparison.
    const std::regex rect(
        R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="(#[0-9A-F]{6})"/>)re");
    // Taken in document order, so a later rectangle replaces an earlier one, just as SVG paints it
    // on top.
    for (std::sregex_iterator m(svg.begin(), svg.end(), rect), end; m != end; ++m) {
        for_cells(std::stoi((*m)[1]), std::stoi((*m)[2]), std::stoi((*m)[3]), std::stoi((*m)[4]),
                  [&](int col, int row) { seen[row][col].background = (*m)[5]; });
    }
    const std::regex path(R"re(<path [^>]*fill="(#[0-9A-F]{6})" d="([^"]*)"/>)re");
    // A bar is a closed box drawn with relative moves: "M12 40h6v20h-6z" covers x 12 to 18 and y
    // 40 to 60, which is column 1 of row 2.
    const std::regex bar(R"re(M(\d+) (\d+)h(\d+)v(\d+)h-\d+z)re");
    for (std::sregex_iterator m(svg.begin(), svg.end(), path), end; m != end; ++m) {
        const std::string colour = (*m)[1];
        // Kept in a named string because the inner iterator points into it while it runs.
        const std::string d = (*m)[2];
        for (std::sregex_iterator b(d.begin(), d.end(), bar); b != end; ++b) {
            for_cells(std::stoi((*b)[1]), std::stoi((*b)[2]), std::stoi((*b)[3]),
                      std::stoi((*b)[4]),
                      [&](int col, int row) { seen[row][col].shape_colour = colour; });
        }
    }
    const std::regex group(R"re(<g fill="(#[0-9A-F]{6})">\n((?:<text [^\n]*\n)*)</g>)re");
    const std::regex text(R"re(<text x="(\d+)" y="(\d+)" textLength="(\d+)">([^<]*)</text>)re");
    for (std::sregex_iterator g(svg.begin(), svg.end(), group), end; g != end; ++g) {
        const std::string colour = (*g)[1];
        const std::string body = (*g)[2];
        for (std::sregex_iterator t(body.begin(), body.end(), text); t != end; ++t) {
            const int col = std::stoi((*t)[1]) / cell_width;
            // The y of a text element is its baseline, which falls inside the cell, so the
            // division rounds down to the row: 55 gives row 2.
            const int row = std::stoi((*t)[2]) / cell_height;
            const auto characters = utf8_characters(unescape((*t)[4]));
            // Each element is stretched over exactly its characters' cells.
            EXPECT_EQ(std::stoi((*t)[3]), static_cast<int>(characters.size()) * cell_width);
            // Counts characters, not bytes, since one box or accented character takes several
            // bytes but a single cell.
            for (std::size_t i = 0; i < characters.size() && col + i < screen_columns; ++i) {
                SeenCell& cell = seen[row][col + i];
                EXPECT_TRUE(cell.glyph.empty()) << "two characters on one cell";
                cell.glyph = characters[i];
                cell.text_colour = colour;
            }
        }
    }
    return seen;
}

void expect_picture_shows(const SeenScreen& seen, std::span<const std::uint8_t> screen) {
    // Stops after ten bad cells, so a picture that is shifted as a whole does not flood the log.
    int mismatches = 0;
    for (int row = 0; row < screen_rows && mismatches < 10; ++row) {
        for (int col = 0; col < screen_columns && mismatches < 10; ++col) {
            // Cells lie row by row, two bytes each, the character first and then its attribute:
            // column 3 of the top row is at bytes 6 and 7.
            const std::uint8_t ch = screen[2 * (screen_columns * row + col)];
            const std::uint8_t attr = screen[2 * (screen_columns * row + col) + 1];
            const SeenCell& cell = seen[row][col];
            const std::string where =
                "cell " + std::to_string(col + 1) + "," + std::to_string(row + 1);
            const std::string_view glyph = cp437_utf8(ch);
            // Decided by the glyph, so each byte that shows as a space or a no-break space counts
            // as blank.
            const bool blank = glyph == " " || glyph == "\u00A0";
            // Only three bits choose the background, so the top bit is ignored: attribute 0x1E is
            // colour 14 on colour 1, and 0x9E has the same background.
            bool ok = cell.background == vga[(attr >> 4) & 7];
            // Nothing may be drawn on a blank cell. Its text colour cannot be seen, so it is not
            // compared.
            if (blank) {
                ok = ok && cell.glyph.empty() && cell.shape_colour.empty();
            } else if (!cell.glyph.empty()) {
                ok = ok && cell.glyph == glyph && cell.text_colour == vga[attr & 15];
            } else {
                // Box lines and blocks are drawn as shapes in the text colour.
                ok = ok && cell.shape_colour == vga[attr & 15];
            }
            if (!ok) {
                ++mismatches;
                // The casts print numbers; a std::uint8_t would go to the stream as a character.
                ADD_FAILURE() << where << ": byte " << int(ch) << " attr " << int(attr)
                              << " shows glyph '" << cell.glyph << "' in " << cell.text_colour
                              << ", shape in " << cell.shape_colour << ", on " << cell.background;
            }
        }
    }
}

TEST(Pictures, TheCommittedPicturesAreWhatTheToolDrawsNow) {
    const fs::path build = build_folder();
    ASSERT_FALSE(build.empty()) << "no CMakeCache.txt above " << QUILON_BINARY;
    // The tool draws into a temporary folder, so the committed pictures stay as they are while
    // they are compared.
    TempDir out;
    const RunResult made = run_command({(build / "tools" / "make_pictures").string(), out.path()});
    ASSERT_EQ(made.status, 0) << made.out;
    for (const PictureCase& picture : picture_cases) {
        const fs::path committed = fs::path(QUILON_SOURCE_DIR) / "docs" / picture.file;
        ASSERT_TRUE(fs::exists(committed)) << committed;
        const std::string before = read_text(committed);
        const std::string now = read_text(out.file(picture.file));
        // Compares with == inside EXPECT_TRUE to keep two whole SVG texts out of the failure
        // message; first_difference picks out the one line that matters.
        EXPECT_TRUE(before == now)
            << "docs/" << picture.file << " no longer shows the current screen; run `cmake --build "
            << build.string() << " --target pictures` and commit docs/\n"
            << first_difference(before, now);
    }
}

TEST(Pictures, EachPictureShowsItsScreenCellForCell) {
    const fs::path build = build_folder();
    ASSERT_FALSE(build.empty());
    TempDir out;
    // Draws its own set, so this test depends neither on the other one having run nor on the
    // committed files.
    const RunResult made = run_command({(build / "tools" / "make_pictures").string(), out.path()});
    ASSERT_EQ(made.status, 0) << made.out;
    for (const PictureCase& picture : picture_cases) {
        SCOPED_TRACE(std::string(picture.file));
        const auto screen = screen_of(picture);
        std::string first_row;
        // Window columns count from 1, hence the c - 1, and the window's first row is the third
        // row of the screen, index 2.
        for (int c = inner_left; c <= inner_right; ++c)
            first_row.push_back(static_cast<char>(screen[2 * (screen_columns * 2 + c - 1)]));
        // Tests the captured screen itself. If the tool and this test both stopped at the wrong
        // key, their cells would still agree.
        EXPECT_NE(first_row.find(picture.first_row), std::string::npos) << first_row;
        expect_picture_shows(read_picture(read_text(out.file(picture.file))), screen);
    }
}

} // namespace
