// The terminal end of the console: shows the console image on the player's
// terminal and turns the bytes the terminal sends into PC key codes. It words
// nothing itself: the texts it shows are given at start, and what the display
// check found is reported for the caller to tell.
#pragma once

#include <string_view>

// The least terminal the screen is shown on is 80 columns by this many
// rows: every row but the frame's bottom line, which carries only the
// file's name (shown in the window's title instead, where the terminal
// keeps a stack of titles).
inline constexpr int least_terminal_rows = 24;

// The texts the terminal end shows on its own.
struct TerminalWords {
    // While the terminal is smaller than 80 x 24, the one line shown
    // instead of the screen, followed by " <columns> x <rows>.".
    const char* too_small = nullptr;
    // On standard error when the input ends (the terminal went away).
    const char* input_ended = nullptr;
};

// Attaches the terminal end: called once at start, before anything is drawn.
void terminal_start(const TerminalWords& words);

// What the display check found.
enum class DisplayProblem {
    none,
    input_not_terminal,
    output_not_terminal,
    no_term_type, // TERM unset or empty
    dumb_terminal,
    no_size, // the terminal does not tell its size
    too_small,
};

struct DisplayReport {
    DisplayProblem problem = DisplayProblem::none;
    int columns = 0, rows = 0; // the size found, where one was
};

// The last display check's finding; none before any check.
DisplayReport terminal_display_report();

// After the end, one more line of the run's last words (what the display
// check found), told where the fatal message went: with the screen's rows
// on standard output, and on standard error too where standard output is
// not the terminal; on standard error alone once the screen was drawn.
void terminal_tell(std::string_view line);
