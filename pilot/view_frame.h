// The frame the four data views share: colours, header line, the game's name
// or "Empty Game". Each view draws its own body below it.
#pragma once

#include "savedata/slot.h"

enum class ViewFrame {
    plain,    // "%2d)   Series ..." then one empty row
    titled,   // "Hex dump" above the header
    scrolled, // the header carries the scroll offset; the body follows at once
};

// White on blue, set once when a view opens; it stays for the whole view.
void start_view();
// Clears the window and draws the frame of this game. False for an empty
// slot, which has no body.
bool draw_view_frame(const SaveSet& set, int game, ViewFrame frame, int scroll_offset = 0);
