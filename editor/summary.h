// The summary screen: the nine games, one line each, with a highlight bar;
// the only place from which the program is left.
#pragma once

// Runs until ESC (saving when something changed) or F10.
void run_summary();
void draw_summary();
void draw_summary_line(int game, int background);
