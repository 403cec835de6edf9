// The terminal modes the editor runs in, for the benchmark's floor programs:
// they must pay for the same mode change and see bytes the same way.
#pragma once

#include <termios.h>
#include <unistd.h>

#include "terminal/raw_mode.h"

// Puts standard input in the editor's raw mode; the modes before are kept in
// `before`. False when standard input is no terminal.
inline bool enter_session_raw_mode(termios& before) {
    if (tcgetattr(0, &before) != 0) return false;
    termios raw = before;
    make_raw_modes(raw);
    return tcsetattr(0, TCSANOW, &raw) == 0;
}
