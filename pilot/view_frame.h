// What the four data views share: their key loop, the frame (colours, header
// line, the game's name or "Empty Game") and the key routine. Each view
// gives the loop its frame and the drawing of its own body.
#pragma once

#include "savedata/slot.h"

enum class ViewFrame {
    plain,    // "%2d)   Series ..." then one empty row
    titled,   // "Hex dump" above the header
    scrolled, // the header carries the scroll offset; the body follows at once
};

// The primary dump shows its 1050 bytes a page of 20 rows of 25 at a time,
// scrolled by a row: the first byte shown is 0, 25, ... up to 550.
inline constexpr int dump_row_bytes = 25;
inline constexpr int dump_page_bytes = 500;
inline constexpr int last_scroll_offset = field::dump_area.size - dump_page_bytes;
static_assert(last_scroll_offset == 550);

struct DataView {
    ViewFrame frame;
    // The body below the frame of a game in use; the offset is the first
    // byte of the dump area shown, for the view that scrolls.
    void (*draw_body)(const SaveSlot& slot, int scroll_offset);
};

// White on blue for the whole view; then the frame and body of the game
// until ESC, each key but ESC redrawing it after view_key has changed the
// game. The scrolled frame's + and - move the offset by a row of 25 bytes
// between 0 and 550; it starts at 0 on every opening and stays across a
// change of game. Keys that are already waiting are taken before the view
// is drawn again, so a paste costs one drawing, not one a key. Gives the game
// shown at ESC.
int run_data_view(const SaveSet& set, int game, const DataView& view);

// Clears the window and draws the frame of this game. False for an empty
// slot, which has no body.
bool draw_view_frame(const SaveSet& set, int game, ViewFrame frame, int scroll_offset = 0);
