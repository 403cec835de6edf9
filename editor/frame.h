// The frame around every screen: the box with the program's name and the
// save path, and the inner window all screens draw in.
#pragma once

#include "savedata/session.h"

// Draws the frame with the save path (and " (read-only)" when a save could
// not be written), sets the inner window.
void draw_frame(const EditorSession& session);

// The inner window: screen columns 3..78, rows 3..24.
inline constexpr int inner_left = 3, inner_top = 3, inner_right = 78, inner_bottom = 24;
inline constexpr int inner_columns = inner_right - inner_left + 1; // 76
inline constexpr int inner_rows = inner_bottom - inner_top + 1;    // 22
