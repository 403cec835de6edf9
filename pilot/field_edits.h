// The five editable fields of a saved game: campaign, series and mission
// (section 0), missions flown and kills (section 1). A step of +1, -1, +10 or
// -10 is accepted whole or refused whole; the section-0 fields stay consistent
// with the campaign tables and carry the plot, briefing and debriefing along.
// The edits only change the slot: the pilot display redraws what changed.
#pragma once

#include "savedata/slot.h"

// True when the field changed, false when the step was refused (slot
// untouched). The caller sets the changes flag on true. Section 0 goes to
// change_section0_field, section 1 to change_section1_field.
bool change_field(SaveSlot& slot, int section, int field, int step);
// Campaign, series or mission; besides the field itself, an accepted step may
// reset the series and mission and derive plot, briefing and debriefing.
bool change_section0_field(SaveSlot& slot, int field, int step);
// Missions flown or kills; only the field itself changes.
bool change_section1_field(SaveSlot& slot, int field, int step);
// Plot, briefing and debriefing from the plot table for the slot's campaign,
// series and mission; left as they are when the tables have no such mission.
void recompute_plot_values(SaveSlot& slot);
