// What the fault tests share: the demo image, and the whole program run in a
// forked child as the player starts it in a folder, under what a fault needs:
// root without what lets it read and write past the permission bits (or give
// a file away), a file-size limit, a change to the folder between the load
// and the summary.
#pragma once

#include <string>

#include "savedata/slot.h"

// The demo saved-games image.
SaveSet demo();

// What binds the child beyond the test's own rights. Root ignores permission
// bits and may give files to anyone; an unprivileged user has none of that
// to drop.
enum class Bound {
    as_test,        // as the test runs
    by_permissions, // the permission bits bind
    without_chown,  // the permission bits bind, and no file can be given away
};

struct ProgramRun {
    const char* script = "";
    const char* file = nullptr; // the file named on the command line, if any
    Bound bound = Bound::as_test;
    long file_limit = 0;            // the largest file the child may write, in bytes; 0: no limit
    void (*after_load)() = nullptr; // runs in the folder between the load and the summary
};

// Runs the editor in `folder` on the keys of the script and ends the
// process: status 10 + the program's own for a normal end, its own status
// for a fatal one, with the screen's rows on standard error; 98 when the
// child could not be bound as asked. A run that hangs is ended by SIGALRM
// after 10 s.
[[noreturn]] void run_program_in(const std::string& folder, const ProgramRun& run);
