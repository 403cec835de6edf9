// The window's title, set while the frame's bottom line (which carries the
// file's name) cannot be seen, on a kind of terminal that keeps a stack of
// titles (terminal_kinds.cpp), so the player's own comes back at the end:
// the sequences that push the old title, set the new one and pop it again.
#pragma once

#include <string_view>

#include "terminal/present.h"

// The old title pushed, then `name` as the window's title. Control bytes
// (C0, DEL and C1) are left out, and bytes that are not whole characters
// of the encoding, so that no name can end the string early or drive the
// terminal; outside UTF-8 only printable ASCII is kept.
void put_title(FrameBuffer& out, std::string_view name, bool utf8);
// The old title back.
void put_title_back(FrameBuffer& out);
