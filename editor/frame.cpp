// The screen frame, drawn once at start in code page 437 box lines.
#include "editor/frame.h"

#include <array>
#include <string_view>

#include "console/console.h"
#include "textlib/output.h"

namespace {

constexpr char top_left = '\xDA', top_right = '\xBF', bottom_left = '\xC0';
constexpr char horizontal = '\xC4', vertical = '\xB3';
constexpr std::uint8_t bottom_right = 0xD9;
constexpr std::string_view title = " QUILON Ver 1.3 ";
constexpr std::string_view credit = " QUILON Project "; // a blank, 14 characters, a blank

// One row of frame text: a left end, a run of fill between segments, a right end.
struct FrameLine {
    std::array<char, 81> text{};
    int length = 0;
    void add(char ch, int count = 1) {
        for (int i = 0; i < count; ++i)
            text[length++] = ch;
    }
    void add(std::string_view segment) {
        for (char ch : segment)
            add(ch);
    }
};

} // namespace

void draw_frame(const EditorSession& session) {
    if (!session.assume_flag && probe_video_mode() != video_mode_colour_text) {
        fatal_error("Incompatible video display system");
    }
    console_set_background(colour_blue);
    console_set_text_colour(colour_white);
    console_clear_window();

    FrameLine top;
    top.add(top_left);
    top.add(horizontal, 5);
    top.add(title);
    top.add(horizontal, 36);
    top.add(credit);
    top.add(horizontal, 5);
    top.add(top_right);
    con_write(top.text.data());

    FrameLine side;
    side.add(vertical);
    side.add(' ', 78);
    side.add(vertical);
    for (int row = 2; row <= 24; ++row) {
        console_move_cursor(1, row);
        con_write(side.text.data());
    }

    // The bottom line stops at column 79: writing the last cell would scroll the screen.
    FrameLine bottom;
    bottom.add(bottom_left);
    bottom.add(horizontal, 78);
    console_move_cursor(1, 25);
    con_write(bottom.text.data());
    console_store_char(cell_offset(screen_columns, screen_rows), bottom_right);

    console_move_cursor(10, 25);
    con_printf(" %s ", session.save_path);
    console_set_window(inner_left, inner_top, inner_right, inner_bottom);
}
