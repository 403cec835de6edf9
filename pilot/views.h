// The read-only screens behind F1 to F5 of the pilot display: the key help,
// the mission success recap, the primary and secondary hex dumps and the fixed
// values. The four data views can move to another game and give back the game
// they showed last; none of them changes the saved games.
#pragma once

#include "savedata/slot.h"

// Lists the pilot display's keys until ESC.
void view_help();
// Each shows game 0..8 until ESC and gives back the game shown then.
int view_recap(const SaveSet& set, int game);
int view_primary_dump(const SaveSet& set, int game); // scrolled with + and -
int view_secondary_dump(const SaveSet& set, int game);
int view_fixed_values(const SaveSet& set, int game);
// Reads one key for a data view; the 0 of an extended key is skipped, so its
// scan code comes back like a character. The digits 0..8, PgUp (I) and PgDn
// (Q) change the game in place. Gives the key read.
int view_key(int& game);
