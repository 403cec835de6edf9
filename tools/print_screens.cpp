// print_screens KEYS [ARG...]: runs the editor as `quilon ARG...` in the
// current folder on the scripted console, with the keys of the key script
// KEYS ("<Down><Enter>+<Esc><Esc>"), and prints every screen the program
// shows: one line of JSON as it reads each key press, and one when it ends,
// with its exit status as the tool's own. The files it loads and saves are
// the real ones, as the terminal program's are. The browser tests check the
// web edition's screens against these.
//
// Each line: {"press": N} (the screen as key press N, from 0, is read) or
// {"end": true}, then "cursor": [column, row] of the screen, "rows": the 25
// rows as code page 437 characters, and "attrs": the 25 rows of attribute
// bytes as hex, two digits a cell.
#include <cstdio>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/script.h"
#include "editor/entry.h"
#include "tools/key_script.h"

namespace {

void print_json_text(std::string_view text) {
    std::putchar('"');
    for (char ch : text) {
        if (ch == '"' || ch == '\\') std::putchar('\\');
        std::putchar(ch);
    }
    std::putchar('"');
}

void print_screen() {
    const ConsoleWindow w = console_window();
    std::printf("\"cursor\": [%d, %d], \"rows\": [", w.left + console_cursor_column() - 1,
                w.top + console_cursor_row() - 1);
    for (int row = 1; row <= screen_rows; ++row) {
        std::string text;
        for (int column = 1; column <= screen_columns; ++column)
            text += cp437_utf8(console_cell_char(column, row));
        if (row > 1) std::fputs(", ", stdout);
        print_json_text(text);
    }
    std::fputs("], \"attrs\": [", stdout);
    for (int row = 1; row <= screen_rows; ++row) {
        std::printf("%s\"", row > 1 ? ", " : "");
        for (int column = 1; column <= screen_columns; ++column)
            std::printf("%02x", console_cell_attr(column, row));
        std::putchar('"');
    }
    std::fputs("]}\n", stdout);
}

void before_key(int press) {
    std::printf("{\"press\": %d, ", press);
    print_screen();
}

void at_finish() {
    std::fputs("{\"end\": true, ", stdout);
    print_screen();
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: print_screens KEYS [ARG...]\n");
        return 2;
    }
    static std::vector<std::uint8_t> keys = key_script_bytes(argv[1]);
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    console_reset();
    script_start(keys);
    script_watch(before_key, at_finish);
    static EditorSession session;
    const int status = run_editor(session, static_cast<int>(args.size()) - 1, args.data());
    std::fflush(stdout);
    return status;
}
