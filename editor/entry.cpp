// Start-up in its fixed order: clear, command line, load, empty-file test,
// frame, summary; then the window back to the whole screen, the cursor on
// the last row, and the terminal given back.
#include "editor/entry.h"

#include "console/console.h"
#include "editor/arguments.h"
#include "editor/files.h"
#include "editor/frame.h"
#include "editor/state.h"
#include "editor/summary.h"
#include "textlib/output.h"

int run_editor(int argc, char** argv) {
    console_clear_window();
    parse_arguments(argc, argv);
    load_save_file();
    if (is_save_set_empty(working_copy)) fatal_error("Game save file is empty");
    draw_frame();
    changes_flag = 0;
    run_summary();
    console_set_window(1, 1, screen_columns, screen_rows);
    console_move_cursor(1, screen_rows);
    console_finish();
    return 0;
}
