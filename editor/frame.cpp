// The screen frame, drawn once at start in code page 437 box lines.
#include "editor/frame.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "console/console.h"
#include "editor/version.h"
#include "textlib/output.h"
#include "textlib/text_view.h"

namespace {

constexpr char top_left = '\xDA', top_right = '\xBF', bottom_left = '\xC0';
constexpr char horizontal = '\xC4', vertical = '\xB3';
constexpr std::uint8_t bottom_right = 0xD9;
constexpr std::string_view title = " QUILON Ver " QUILON_VERSION " ";
static_assert(title.size() == 16, "the title fills 16 columns of the top line");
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

// The save path stands between two blanks from column 10 over the bottom
// line; at least one line stays before the corner at column 80.
constexpr int path_column = 10, path_last_column = 78;
constexpr std::size_t path_room = path_last_column - path_column + 1 - 2; // 67
constexpr std::string_view cut_mark = "...";
// After the path when a save could not be written as things stand, so the
// player knows before the first edit.
constexpr std::string_view read_only_mark = " (read-only)";

// The path as it fits in room: whole when it does, else its end (the last
// folders and the file name) behind "...", starting at a folder where one
// starts in the first half of the room, so no folder shows cut short without
// need.
std::string_view shown_path(std::string_view path, std::size_t room) {
    if (path.size() <= room) return path;
    const std::size_t kept = room > cut_mark.size() ? room - cut_mark.size() : 0;
    std::string_view end = text_from(path, path.size() - kept);
    const std::size_t separator = end.find_first_of("/\\");
    if (separator != std::string_view::npos && separator < end.size() / 2)
        end.remove_prefix(separator);
    return end;
}

} // namespace

void draw_frame(const EditorSession& session) {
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

    console_move_cursor(path_column, 25);
    // Shown as the glyphs of its bytes: a name holding a line feed or an ESC
    // must not move the cursor or reach the terminal as a control code.
    const std::string_view path = session.save_path;
    const std::string_view mark = session.loaded.read_only ? read_only_mark : std::string_view{};
    const std::string_view shown = shown_path(path, path_room - mark.size());
    con_write(" ");
    if (shown.size() < path.size()) con_write_field(cut_mark);
    con_write_field(shown);
    con_write_field(mark);
    con_write(" ");
    // The same name for the window's title, where the terminal shows that
    // instead of this line.
    char caption[96];
    const int cut = shown.size() < path.size() ? static_cast<int>(cut_mark.size()) : 0;
    const int length = std::snprintf(caption, sizeof caption, "QUILON - %.*s%.*s", cut,
                                     cut_mark.data(), static_cast<int>(shown.size()), shown.data());
    console_set_caption({caption, static_cast<std::size_t>(std::max(0, length))});
    console_set_window(inner_left, inner_top, inner_right, inner_bottom);
}
