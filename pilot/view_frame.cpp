// The data views' key loop, their frame and the key routine they read with.
#include "pilot/view_frame.h"

#include <algorithm>

#include "console/console.h"
#include "console/deferred_draw.h"
#include "console/pc_keys.h"
#include "pilot/views.h"
#include "savedata/shown_values.h"
#include "savedata/slot.h"
#include "textlib/output.h"
#include "textlib/text_view.h"

namespace {

// How many characters of the game name fit behind the header. The name is
// padded to 32; a longer one is shown whole unless it would reach the row's
// last column: the cursor would then wrap and push the body one row down, and
// on the primary dump the last newline would scroll the header off the
// screen. The header is 36 or 40 columns, more for a series of many digits.
int name_room() {
    const ConsoleWindow w = console_window();
    return (w.right - w.left + 1) - console_cursor_column();
}

} // namespace

int run_data_view(const SaveSet& set, int game, const DataView& view) {
    console_set_background(colour_blue);
    console_set_text_colour(colour_white);
    int scroll_offset = 0;
    // Every key may change the whole view: it is drawn again after each, once
    // no more keys wait.
    DeferredDraw draw;
    for (;;) {
        if (draw.may_draw_whole() && draw_view_frame(set, game, view.frame, scroll_offset))
            view.draw_body(set[game], scroll_offset);
        const int key = view_key(game);
        if (key == key_escape) return game;
        if (view.frame != ViewFrame::scrolled) continue;
        if (key == '+' && scroll_offset < last_scroll_offset) scroll_offset += dump_row_bytes;
        if (key == '-' && scroll_offset > 0) scroll_offset -= dump_row_bytes;
    }
}

bool draw_view_frame(const SaveSet& set, int game, ViewFrame frame, int scroll_offset) {
    if (!game_known(game)) return false;
    const SaveSlot& slot = set[game];
    console_clear_window();
    if (frame == ViewFrame::titled) con_printf("      Hex dump\n\n");
    const int series = get_word(slot, field::series);
    const char letter = mission_letter(get_word(slot, field::mission));
    if (frame == ViewFrame::scrolled)
        con_printf("%2d-%03d)   Series  %2d     Mission  %2c    ", game, scroll_offset, series,
                   letter);
    else
        con_printf("%2d)   Series  %2d     Mission  %2c    ", game, series, letter);
    if (!slot_in_use(slot)) {
        con_printf("Empty Game");
        return false;
    }
    const auto name = shown_game_name(slot, game);
    const auto room = static_cast<std::size_t>(std::max(name_room(), 0));
    con_write_field(text_head(name, room), game_name_columns);
    con_printf(frame == ViewFrame::scrolled ? "\n" : "\n\n");
    return true;
}

int view_key(int& game) {
    int key = console_read_key();
    while (key == key_extended)
        key = console_read_key();
    if (game_of_digit(key) >= 0) game = game_of_digit(key);
    if (key == scan_page_up && game > 0) --game;
    if (key == scan_page_down && game < slot_count - 1) ++game;
    return key;
}
