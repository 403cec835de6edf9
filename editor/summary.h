// The summary screen: the nine games, one line each, with a highlight bar;
// the only place from which the program is left.
#pragma once

#include "savedata/session.h"

// Runs until ESC (saving when something changed) or F10.
void run_summary(EditorSession& session);
void draw_summary(const SaveSet& set);
void draw_summary_line(const SaveSet& set, int game, int background);
