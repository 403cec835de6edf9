// The terminal end of the console: shows the console image on the player's
// terminal and turns the bytes the terminal sends into PC key codes.
#pragma once

// Attaches the terminal end: called once at start, before anything is drawn.
void terminal_start();

// After the video probe said no: one line for the player telling what was
// found and what is needed; empty when the probe found nothing wrong.
const char* terminal_display_problem();
