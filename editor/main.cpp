// The quilon program: the editor on the player's terminal, and the words for
// what the terminal end reports (the display check, a terminal gone away).
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "editor/arguments.h"
#include "editor/commands.h"
#include "editor/entry.h"
#include "terminal/terminal.h"

namespace {

constexpr TerminalWords terminal_words{
    .too_small = "QUILON needs a terminal of at least 80 x 24; this one is",
    .input_ended = "QUILON: the input has ended; no file was written.",
};

// "one column wider", "3 rows taller"; empty when nothing is missing.
void describe_growth(char* out, std::size_t size, int more, const char* unit,
                     const char* direction) {
    out[0] = 0;
    if (more == 1) std::snprintf(out, size, "one %s %s", unit, direction);
    if (more > 1) std::snprintf(out, size, "%d %ss %s", more, unit, direction);
}

// The line below a failed display check, telling what was found and what is
// needed. Runs after the terminal is given back, so it stands below the fatal
// message, and goes wherever that went.
void tell_display_problem() {
    const DisplayReport found = terminal_display_report();
    const char* line = nullptr;
    char sized[240];
    switch (found.problem) {
    case DisplayProblem::none: return;
    case DisplayProblem::input_not_terminal:
        line = "Standard input is not a terminal: QUILON needs to run in a terminal of at least "
               "80 x 24.";
        break;
    case DisplayProblem::output_not_terminal:
        line = "Standard output is not a terminal: QUILON needs to run in a terminal of at least "
               "80 x 24.";
        break;
    case DisplayProblem::no_term_type:
        line = "TERM is not set, so the kind of terminal is not known: set TERM (for example "
               "TERM=xterm), or start QUILON with /ASSUME to try anyway.";
        break;
    case DisplayProblem::dumb_terminal:
        line = "TERM is \"dumb\", a terminal that cannot place the cursor: QUILON needs one that "
               "can, or start it with /ASSUME to try anyway.";
        break;
    case DisplayProblem::no_size:
        line = "The terminal does not tell its size: QUILON needs at least 80 x 24; start it with "
               "/ASSUME to try anyway.";
        break;
    case DisplayProblem::too_small: {
        char wider[40], taller[40];
        describe_growth(wider, sizeof wider, screen_columns - found.columns, "column", "wider");
        describe_growth(taller, sizeof taller, least_terminal_rows - found.rows, "row", "taller");
        // 80 x 24 shows every row but the frame's bottom line; 80 x 25 shows that too.
        std::snprintf(sized, sizeof sized,
                      "The terminal is %d x %d; QUILON needs at least 80 x 24: make the window "
                      "%s%s%s, or start a terminal of 80 x 25 (xterm -geometry 80x25), or start "
                      "QUILON with /ASSUME to try anyway.",
                      found.columns, found.rows, wider, *wider && *taller ? " and " : "", taller);
        line = sized;
        break;
    }
    }
    terminal_tell(line);
}

// After a refused argument, what to do about it, below the fatal message.
void tell_refusal_hint() {
    const char* hint = argument_refusal_hint();
    if (*hint) std::fprintf(stderr, "%s\n", hint);
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the terminal's modes are touched or any file is opened.
    switch (const StartRequest request = start_request(argc, argv)) {
    case StartRequest::edit: break;
    case StartRequest::diff: return run_diff_command(argc, argv);
    case StartRequest::restore: return run_restore_command(argc, argv);
    case StartRequest::help:
    case StartRequest::version: print_start_request(request); return 0;
    }
    console_reset();
    terminal_start(terminal_words);
    std::atexit(tell_display_problem);
    std::atexit(tell_refusal_hint);
    // The one session of the run, in static storage for the whole run.
    static EditorSession session;
    const int status = run_editor(session, argc, argv);
    // The terminal is given back by now: the lines go below the frame.
    if (session.saved) print_what_was_saved(session);
    return status;
}
