// The pilot display: the screen of one saved game, with its field edits,
// the help screen and the data views behind the function keys.
#pragma once

#include "savedata/session.h"

// Shows game 0..8 of the working copy until ESC; gives back the game shown
// at that moment. Sets the changes flag on every accepted edit.
int run_pilot_display(EditorSession& session, int game);
