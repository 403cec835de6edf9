// The five editable fields of a saved game: campaign, series and mission
// (section 0), missions flown and kills (section 1). A step of +1, -1, +10 or
// -10 is accepted whole or refused whole; the section-0 fields stay consistent
// with the campaign tables and carry the plot, briefing and debriefing along.
#pragma once

#include <cstdint>

#include "savedata/slot.h"

// 1 when the field of the game changed, 0 when the step was refused
// (slot untouched, nothing drawn). The caller sets the changes flag on 1.
int change_field(SaveSet& set, int game, int section, int field, int step);
// After an accepted step the whole pilot display has been redrawn.
int change_section0_field(SaveSet& set, int game, int field, int step);
// Draws nothing; the caller repaints the marked field.
int change_section1_field(SaveSet& set, int game, int field, int step);
// Plot, briefing and debriefing from the plot table for the slot's campaign,
// series and mission; left as they are when the tables have no such mission.
void recompute_plot_values(SaveSlot& slot);
