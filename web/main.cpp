// The web edition's program: the editor on the web end of the console. The
// page writes the player's file into the program's own in-memory folder and
// starts it with the file's name, as `quilon -- NAME` in the file's folder.
#include <cstdlib>

#include "console/console.h"
#include "console/web.h"
#include "editor/commands.h"
#include "editor/entry.h"

int main(int argc, char** argv) {
    console_reset();
    web_start();
    // The one session of the run, in static storage for the whole run.
    static EditorSession session;
    const int status = run_editor(session, argc, argv);
    // What the save wrote and changed, field by field: the lines the terminal
    // program tells below the frame, which the page lists above the files.
    if (session.saved) print_what_was_saved(session);
    // The page learns how the run ended from the exit status, so a normal end
    // goes through exit like a fatal one.
    std::exit(status);
}
