// Start-up in its fixed order: clear, command line, load, empty-file test,
// display check, frame, summary; then the window back to the whole screen,
// the cursor on the last row, and the terminal given back.
#include "editor/entry.h"

#include "console/console.h"
#include "editor/arguments.h"
#include "editor/files.h"
#include "editor/frame.h"
#include "editor/summary.h"
#include "textlib/output.h"

int run_editor(EditorSession& session, int argc, char** argv) {
    console_clear_window();
    parse_arguments(argc, argv, session);
    load_save_file(session);
    if (is_save_set_empty(session.working_copy)) fatal_error("Game save file is empty");
    // The display check, unless the player said the display will do.
    if (!session.assume_flag && probe_video_mode() != video_mode_colour_text)
        fatal_error("Incompatible video display system");
    draw_frame(session);
    session.changes_flag = false;
    run_summary(session);
    console_set_window(1, 1, screen_columns, screen_rows);
    console_move_cursor(1, screen_rows);
    console_finish();
    return 0;
}
