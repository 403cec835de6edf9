// The terminal modes the editor runs in, made from the modes it was started
// with. The terminal end sets them; the session benchmark's floor programs
// set the same, so they pay for the same mode change and see bytes alike.
#pragma once

#include <termios.h>

inline void make_raw_modes(termios& raw) {
    // ICRNL: Enter must arrive as 13. IXON, IXOFF: Ctrl+S and Ctrl+Q are keys,
    // not flow control. ISTRIP: UTF-8 needs the eighth bit. BRKINT: a break
    // must not interrupt the program. INLCR, IGNCR, PARMRK, INPCK: bytes as sent.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | IXOFF | ISTRIP | BRKINT | INLCR | IGNCR |
                                          PARMRK | INPCK);
    // OPOST: a line feed only moves down; the frames place the cursor themselves.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    // ECHO: keys are not shown. ICANON: every byte at once, no line editing.
    // ISIG: Ctrl+C, Ctrl+Z and Ctrl+\ arrive as 3, 26 and 28, which the screens
    // ignore, so a stray Ctrl+C never throws away a player's edits.
    // IEXTEN: Ctrl+V and Ctrl+O arrive as keys too.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
}
