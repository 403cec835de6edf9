// The commands a shell user runs beside the editor, answered without the
// terminal: --diff says field by field what differs between a file and its
// backup (or any two saved-games files), --restore puts the backup back, and
// the lines the program prints below the frame after a save. Files are found
// exactly as the editor finds its file argument; nothing here allocates.
#include "editor/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "console/ascii.h"
#include "console/write_all.h"
#include "editor/arguments.h"
#include "editor/files.h"
#include "editor/save_problems.h"
#include "savedata/save_diff.h"
#include "textlib/text_view.h"

namespace {

constexpr int status_same = 0;
constexpr int status_differ = 1;
constexpr int status_trouble = 2;

// Where a command's lines go: standard output or standard error, written
// straight to the descriptor (the C library's streams would allocate a
// buffer).
struct Out {
    int fd;
};
constexpr Out to_output{1};
constexpr Out to_error{2};

void put(Out out, std::string_view text) {
    write_all(out.fd, text);
}

// A name or a line from outside the program, readable (console/ascii.h).
void put_readable(Out out, std::string_view text) {
    char chunk[256];
    while (!text.empty()) {
        const std::size_t count = std::min(text.size(), sizeof chunk);
        for (std::size_t i = 0; i < count; ++i)
            chunk[i] = ascii_readable(text[i]);
        put(out, {chunk, count});
        text.remove_prefix(count);
    }
}

// A name as one word the shell takes back as it is: in single quotes
// unless it needs none.
void put_shell_word(Out out, std::string_view name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return ascii_is_digit(ch) || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
               std::string_view("._/-+:,@%").find(ch) != std::string_view::npos;
    });
    if (plain) {
        put_readable(out, name);
        return;
    }
    put(out, "'");
    for (const char ch : name) {
        if (ch == '\'') {
            put(out, "'\\''");
        } else {
            put_readable(out, {&ch, 1});
        }
    }
    put(out, "'");
}

// "quilon: " and the parts of a message, the names among them readable.
void say(Out out, std::initializer_list<std::string_view> parts) {
    constexpr std::string_view name = "quilon: ";
    char line[512];
    copy_text(name, line);
    std::size_t length = name.size();
    for (const std::string_view part : parts) {
        const std::size_t count = std::min(part.size(), sizeof line - 1 - length);
        for (std::size_t i = 0; i < count; ++i)
            line[length++] = ascii_readable(part[i]);
    }
    line[length++] = '\n';
    put(out, {line, length}); // one write, so two messages never mix
}

// One saved-games file of a command: the session whose paths name it (and
// that notes where the load found it), its name as messages give it, its
// nine games and the open file, read on past the games for its tail.
struct CommandFile {
    EditorSession* session = nullptr;
    const char* name = "";
    SaveSet* set = nullptr;
    int fd = -1;
    int whole_games = 0;
};

// Reads the nine games; whole_games says how many came whole.
void read_games(CommandFile& file) {
    const std::size_t total = read_up_to(file.fd, file.set->data()->data(), save_set_size);
    file.whole_games = static_cast<int>(total / slot_size);
}

// The bytes both files hold beyond the nine games, read in step from where
// read_games left them.
TailComparison compare_tails(int before_fd, int after_fd) {
    TailComparison tail;
    std::uint8_t before[4096];
    std::uint8_t after[4096];
    auto fill = [](int fd, std::uint8_t* buffer) {
        return fd >= 0 ? read_up_to(fd, buffer, sizeof before) : 0;
    };
    for (;;) {
        const std::size_t b = fill(before_fd, before);
        const std::size_t a = fill(after_fd, after);
        if (a == 0 && b == 0) return tail;
        compare_tail_chunks(tail, {before, b}, {after, a});
    }
}

// Prints each difference of two opened files, old first, up to `most` lines
// (-1: all); gives the count of lines there are.
int print_differences(const CommandFile& before, const CommandFile& after, int most, Out out) {
    int lines = 0;
    char line[difference_line_size];
    auto print = [&](std::string_view text) {
        if (text.empty()) return;
        if (most < 0 || lines < most) {
            put_readable(out, text);
            put(out, "\n");
        }
        ++lines;
    };
    compare_save_sets(*before.set, *after.set,
                      [&](const SaveDifference& d) { print(format_difference(d, line)); });
    const TailComparison tail = compare_tails(before.fd, after.fd);
    print(format_tail_difference(tail, line));
    return lines;
}

// Opens a file found by a name the player gave, as the editor's file
// argument; false with the message on standard error when it cannot be used.
bool open_named(const char* name, CommandFile& file) {
    if (!take_file_argument(name, *file.session)) {
        say(to_error, {"Invalid input supplied:  ", name});
        put(to_error, argument_refusal_hint());
        put(to_error, "\n");
        return false;
    }
    file.name = file.session->save_path;
    file.fd = open_session_file(*file.session);
    if (file.fd < 0) {
        say(to_error, {"Unable to open ", file.name});
        return false;
    }
    return true;
}

// The backup of a file opened by open_named, as the save finds it.
bool open_backup_of(const CommandFile& file, CommandFile& backup) {
    backup.session = file.session;
    backup.name = file.session->backup_path;
    backup.fd = open_session_backup(*file.session);
    return backup.fd >= 0;
}

// The load's message for a file of fewer than nine whole games.
void say_too_short(const char* name, int whole_games) {
    char counted[64];
    std::snprintf(counted, sizeof counted, "Only %d reads came in size %d", whole_games, slot_size);
    say(to_error, {name, ": ", counted});
}

void close_file(CommandFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}

// The files of one command, in static storage: the sessions and images zero
// at start (so they cost the program nothing until they are used), each
// session holding paths of the host's length. The editor's run touches none
// of them but the two images, after a save.
EditorSession old_session;
EditorSession new_session;
SaveSet old_set;
SaveSet new_set;
CommandFile old_file{.set = &old_set};
CommandFile new_file{.set = &new_set};

// The commands' own sessions for their two files.
void use_command_sessions() {
    old_file.session = &old_session;
    new_file.session = &new_session;
}

// The file named by the arguments after the command (none: SAVEGAME.WC2),
// for --diff FILE and --restore FILE.
const char* named_file(int argc, char** argv) {
    return argc > 2 ? argv[2] : "SAVEGAME.WC2";
}

// An argument after the command that begins with '-' or '/' and is no host
// path: no option is taken there.
bool is_option_like(const char* argument) {
    const std::string_view a = argument;
    return (a.starts_with('-') && a != "-") ||
           (a.starts_with('/') && a.find('/', 1) == std::string_view::npos);
}

bool arguments_fit(int argc, char** argv, int most_files, const char* usage) {
    for (int i = 2; i < argc; ++i) {
        if (is_option_like(argv[i])) {
            say(to_error, {"unknown option ", argv[i], " after ", argv[1]});
            put(to_error, "Try 'quilon --help'.\n");
            return false;
        }
    }
    if (argc - 2 > most_files) {
        say(to_error, {"too many names; usage: ", usage});
        return false;
    }
    return true;
}

} // namespace

int run_diff_command(int argc, char** argv) {
    use_command_sessions();
    if (!arguments_fit(argc, argv, 2, "quilon --diff [OLD [NEW]]")) return status_trouble;
    // One name: that file's backup, then the file; two: as given.
    if (argc > 3) {
        if (!open_named(argv[2], old_file) || !open_named(argv[3], new_file)) return status_trouble;
    } else {
        if (!open_named(named_file(argc, argv), new_file)) return status_trouble;
        if (!open_backup_of(new_file, old_file)) {
            say(to_error, {"Unable to open ", old_file.name});
            return status_trouble;
        }
    }
    read_games(old_file);
    read_games(new_file);
    for (const CommandFile* file : {&old_file, &new_file}) {
        if (file->whole_games < slot_count) {
            say_too_short(file->name, file->whole_games);
            return status_trouble;
        }
    }
    const int lines = print_differences(old_file, new_file, -1, to_output);
    close_file(old_file);
    close_file(new_file);
    return lines == 0 ? status_same : status_differ;
}

int run_restore_command(int argc, char** argv) {
    use_command_sessions();
    constexpr int refused = 1;
    if (!arguments_fit(argc, argv, 1, "quilon --restore [FILE]")) return refused;
    CommandFile& file = new_file;
    CommandFile& backup = old_file;
    if (!open_named(named_file(argc, argv), file)) return refused;
    const char* file_name = file.name;
    const char* backup_name = file.session->backup_path;
    if (!open_backup_of(file, backup)) {
        say(to_error, {"there is no backup ", backup_name,
                       " that is a regular file to restore from; nothing was written."});
        return refused;
    }
    read_games(backup);
    if (backup.whole_games < slot_count) {
        say_too_short(backup_name, backup.whole_games);
        say(to_error, {backup_name, " is no whole saved-games file; nothing was written."});
        return refused;
    }
    read_games(file);
    // What the restore undoes: the backup against the file, as --diff shows
    // it, counted first so that two equal files print nothing. A file that
    // is no longer whole is put back all the same.
    if (file.whole_games == slot_count && print_differences(backup, file, 0, to_output) == 0) {
        say(to_error, {file_name, " and ", backup_name, " hold the same; nothing to restore."});
        return refused;
    }
    say(to_output, {"undoing in ", file_name, " what its last save changed:"});
    if (file.whole_games < slot_count) {
        say_too_short(file_name, file.whole_games);
    } else {
        lseek(file.fd, save_set_size, SEEK_SET);
        lseek(backup.fd, save_set_size, SEEK_SET);
        print_differences(backup, file, -1, to_output);
    }
    const SaveProblem problem = restore_backup(*file.session, file.fd, backup.fd);
    close_file(file);
    close_file(backup);
    if (problem != SaveProblem::none) {
        const std::string_view reason = save_problem_reason(problem);
        say(to_error, {"Unable to restore ", file_name, reason.empty() ? "" : ": ", reason});
        return refused;
    }
    say(to_output, {file_name, " now holds what ", backup_name, " held, and ", backup_name,
                    " what ", file_name, " held: quilon --restore again undoes it."});
    return 0;
}

void print_what_was_saved(EditorSession& session) {
    constexpr int most_lines = 20;
    CommandFile& file = new_file;
    CommandFile& backup = old_file;
    file.session = &session;
    file.name = session.save_path;
    file.fd = open_session_file(session);
    const bool backed_up = file.fd >= 0 && open_backup_of(file, backup);
    say(to_output,
        {"saved ", session.save_path, ", and the file as it was to ", session.backup_path, ":"});
    if (!backed_up) {
        close_file(file);
        close_file(backup);
        return;
    }
    read_games(file);
    read_games(backup);
    if (file.whole_games == slot_count && backup.whole_games == slot_count) {
        const int lines = print_differences(backup, file, most_lines, to_output);
        if (lines > most_lines) {
            char more[48];
            std::snprintf(more, sizeof more, "and %d more: quilon --diff ", lines - most_lines);
            put(to_output, more);
            put_shell_word(to_output, session.save_path);
            put(to_output, "\n");
        }
    }
    close_file(file);
    close_file(backup);
}
