// The pilot display: the screen of one saved game, with its field edits,
// the help screen and the data views behind the function keys.
#pragma once

// Shows game 0..8 until ESC; gives back the game shown at that moment.
int run_pilot_display(int game);
