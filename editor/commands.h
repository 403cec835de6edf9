// The commands beside the editor, run from the shell without the terminal's
// modes: --diff and --restore, and the lines told below the frame after a
// save.
#pragma once

#include "savedata/session.h"

// quilon --diff [OLD [NEW]]: every shown field that differs, one line each
// ("game 0  Missions  12 -> 13"), then the other bytes and the bytes beyond
// the nine games; none names FILE's backup and FILE, and none at all
// SAVEGAME.WBK and SAVEGAME.WC2. 0 when the two are equal, 1 when they
// differ, 2 when a file cannot be read or is too short. argv[1] is --diff.
int run_diff_command(int argc, char** argv);

// quilon --restore [FILE]: prints what it undoes, then gives the file its
// backup's bytes and the backup the file's, and says so; 0 when done, 1 with
// a message on standard error, nothing written, when there is no backup of
// nine whole games, the two are equal, or either may not be replaced.
int run_restore_command(int argc, char** argv);

// After a save, once the terminal is given back: the two names written, then
// the differences between them (at most 20 lines; then how many more, and
// the command that shows them all).
void print_what_was_saved(EditorSession& session);
