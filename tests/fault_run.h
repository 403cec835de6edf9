// What the fault tests share: the demo image, and the whole program run in a
// forked child as the player starts it in a folder, where root may first
// give up what lets it read and write past the permission bits.
#pragma once

#include <string>

#include "savedata/slot.h"

// The demo saved-games image.
SaveSet demo();

// Runs the editor in `folder` on the keys of `script` and ends the process:
// status 10 + the program's own for a normal end, its own status for a fatal
// one, with the screen's rows on standard error. With `bound_by_permissions`,
// the capabilities that let root ignore the permission bits are dropped
// first (an unprivileged user has none to drop); status 98 when that fails.
[[noreturn]] void run_program_in(const std::string& folder, const char* script,
                                 bool bound_by_permissions = false);
