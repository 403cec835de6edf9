// The quilon program: the editor on the player's terminal.
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/terminal.h"
#include "editor/arguments.h"
#include "editor/entry.h"

namespace {

// Runs after the terminal is given back, so the line stands below the
// fatal message in the player's own terminal.
void tell_display_problem() {
    const char* problem = terminal_display_problem();
    if (problem && *problem) std::fprintf(stderr, "%s\n", problem);
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the terminal's modes are touched or any file is opened.
    if (const StartRequest request = start_request(argc, argv); request != StartRequest::edit) {
        print_start_request(request);
        return 0;
    }
    console_reset();
    terminal_start();
    std::atexit(tell_display_problem);
    // The one session of the run, in static storage for the whole run.
    static EditorSession session;
    return run_editor(session, argc, argv);
}
