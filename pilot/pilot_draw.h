// Drawing the pilot display of one game: the fixed texts and display-only
// values, and the five editable fields in yellow or, when marked, in green.
#pragma once

#include "savedata/slot.h"

// The whole screen of game 0..8 (its slot given), then the given field of
// the given section marked.
void draw_pilot_display(const SaveSlot& slot, int game, int section, int field);
// Clears the inner window and draws everything but the editable fields.
void draw_pilot_header(const SaveSlot& slot, int game);
// One editable field in this text colour; sections other than 0 and 1 draw nothing.
void paint_field(const SaveSlot& slot, int section, int field, int colour);
// Nothing for an empty slot or a field outside the section.
void draw_section0_field(const SaveSlot& slot, int field, int colour);
void draw_section1_field(const SaveSlot& slot, int field, int colour);
