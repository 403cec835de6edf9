// The command line: options against the editor's option table, and the
// saved-games file argument, completed with ".WC2" and turned into the backup
// name with ".WBK". Any argument that is refused ends the program before a
// file is touched. Also the two requests a shell user types first, --help
// and --version, answered before anything else happens.
#include "editor/arguments.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/ascii.h"
#include "editor/version.h"
#include "textlib/options.h"
#include "textlib/output.h"
#include "textlib/paths.h"
#include "textlib/text_view.h"

namespace {

constexpr std::int16_t code_assume = 0;
constexpr std::int16_t code_help = 1;

constexpr OptionEntry editor_options[] = {
    {.keyword = "ASSUME", .code = code_assume},
    {.keyword = "HELP", .code = code_help},
    {.keyword = "?", .code = code_help},
    {.keyword = "", .code = option_no_match},
};

// Room of the work buffers, each with its NUL. The option value holds an
// option of 79 characters; the folders of a file argument may be as long as
// the host allows, its drive, name and extension keep their DOS sizes.
constexpr int value_size = 80;
constexpr int drive_size = 5 + 1;
constexpr int name_size = 9 + 1;
constexpr int extension_size = 5 + 1;

constexpr std::string_view default_save_path = "SAVEGAME.WC2";
constexpr std::string_view default_backup_path = "SAVEGAME.WBK";
constexpr std::string_view save_extension = ".WC2";
constexpr std::string_view backup_extension = ".WBK";

// The line told on standard error after the fatal message, once the
// terminal is given back: what to do about the refused argument.
char refusal_hint[120];

[[noreturn]] void refuse(const char* argument, const char* hint = nullptr) {
    std::snprintf(refusal_hint, sizeof refusal_hint, "%s", hint ? hint : "");
    fatal_error("Invalid input supplied:  %s", argument);
}

// Why a file argument cannot be used; none when it can.
enum class FileRefusal { none, too_long, drive_too_long, name_too_long, extension_too_long };

// The DOS room of the last part of a name: the name before the first dot
// and the extension from it, the dot included.
constexpr std::size_t drive_room = drive_size - 1;
constexpr std::size_t name_room = name_size - 1;
constexpr std::size_t extension_room = extension_size - 1;

// Which of the name rules a file argument breaks: its drive, or the last
// part of its name.
FileRefusal piece_refusal(std::string_view argument) {
    const std::size_t colon = argument.find(':');
    if (colon != std::string_view::npos && colon + 1 > drive_room)
        return FileRefusal::drive_too_long;
    const std::size_t separator = argument.find_last_of("/\\:");
    const std::string_view last =
        separator == std::string_view::npos ? argument : text_from(argument, separator + 1);
    const std::size_t dot = last.find('.');
    if (text_head(last, dot).size() > name_room) return FileRefusal::name_too_long;
    if (dot != std::string_view::npos && last.size() - dot > extension_room)
        return FileRefusal::extension_too_long;
    return FileRefusal::too_long;
}

// Makes the save path and the backup path of one file argument (in upper
// case, or as typed for the typed spelling), or says why not when either path
// or a piece of it would not fit: a cut name would open or overwrite another
// file than the one named.
FileRefusal make_file_paths(std::string_view argument, std::span<char, path_size> save,
                            std::span<char, path_size> backup) {
    // A '.' anywhere, in a folder name or in "..", means the name is kept as given.
    const bool add_extension = argument.find('.') == std::string_view::npos;
    const std::size_t save_length = argument.size() + (add_extension ? save_extension.size() : 0);
    if (save_length >= save.size()) return FileRefusal::too_long;
    std::copy(argument.begin(), argument.end(), save.begin());
    if (add_extension)
        std::copy(save_extension.begin(), save_extension.end(), save.begin() + argument.size());
    save[save_length] = '\0';

    // On Linux players type '/' between folders as well as '\'. The split
    // sees both as '\' so that the backup lands beside the save file, and the
    // backup then takes the save path's own separators back.
    std::array<char, path_size> split_copy{};
    std::copy(save.begin(), save.begin() + save_length + 1, split_copy.begin());
    std::replace(split_copy.begin(), split_copy.begin() + save_length, '/', '\\');

    std::array<char, drive_size> drive{};
    std::array<char, path_size> directory{};
    std::array<char, name_size> name{};
    std::array<char, extension_size> extension{};
    if (!split_path(split_copy.data(), drive, directory, name, extension))
        return piece_refusal(argument);
    if (!merge_path(backup, drive.data(), directory.data(), name.data(), backup_extension)) {
        return FileRefusal::too_long;
    }
    // Drive, directory and name are the first characters of the save path.
    const std::size_t kept =
        std::strlen(drive.data()) + std::strlen(directory.data()) + std::strlen(name.data());
    std::copy(save.begin(), save.begin() + static_cast<std::ptrdiff_t>(kept), backup.begin());
    return FileRefusal::none;
}

// The second line after a refused file argument: which rule it breaks.
const char* file_refusal_hint(FileRefusal refusal) {
    static char hint[120];
    switch (refusal) {
    case FileRefusal::name_too_long:
        std::snprintf(hint, sizeof hint,
                      "quilon: a file name may have at most %zu characters before its first dot.",
                      name_room);
        return hint;
    case FileRefusal::extension_too_long:
        std::snprintf(hint, sizeof hint,
                      "quilon: a file name may have at most %zu characters after its first dot.",
                      extension_room - 1);
        return hint;
    case FileRefusal::drive_too_long:
        std::snprintf(hint, sizeof hint,
                      "quilon: a drive may have at most %zu characters before its ':'.",
                      drive_room - 1);
        return hint;
    default: return "quilon: the path is longer than this system allows.";
    }
}

void put_path(char* path, std::string_view text) {
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = '\0';
}

void uppercase_in_place(char* text) {
    for (; *text; ++text)
        *text = ascii_upper(*text);
}

// An absolute host path (/home/me/saves/savegame.wc2): a '/' in front and
// another further on, which no option can hold.
bool is_host_path(std::string_view argument) {
    return argument.starts_with('/') && argument.find('/', 1) != std::string_view::npos;
}

bool is_switch(std::string_view argument) {
    return argument.starts_with('/') || argument.starts_with('-');
}

constexpr std::string_view usage_text =
    "Usage: quilon [OPTION]... [FILE]\n"
    "Edit the nine saved games of FILE, a saved-games file (SAVEGAME.WC2 in the\n"
    "current folder when none is named; a name without a dot gets .WC2, and names\n"
    "are matched without regard to case). On leaving with ESC after a change, the\n"
    "file as it was loaded is written to the backup beside it (the same name with\n"
    ".WBK), then the edited file. F10 leaves without writing anything.\n"
    "\n"
    "  /ASSUME, -a    draw the screen whatever the terminal says\n"
    "  /HELP, /?      accepted; they change nothing\n"
    "  --             every argument after it names the file, even one that\n"
    "                 begins with '-' or '/'\n"
    "      --help     show this help and end\n"
    "      --version  show the version and end\n"
    "\n"
    "  quilon --diff [OLD [NEW]]  what differs, field by field, between FILE's\n"
    "                 backup and FILE (one name), or OLD and NEW; with none,\n"
    "                 SAVEGAME.WBK and SAVEGAME.WC2. Status 0: the same, 1: they\n"
    "                 differ, 2: a file cannot be read\n"
    "  quilon --restore [FILE]    put the backup back: FILE gets its backup's\n"
    "                 bytes and the backup FILE's, so doing it again undoes it\n"
    "\n"
    "Summary screen: Up, Down to choose a game; Enter or 0-8 to open it; ESC to\n"
    "leave, saving any changes; F10 to leave without saving.\n"
    "Pilot display: Up, Down, Left, Right to mark a field; + - * / to change it\n"
    "by 1 or 10; PgUp, PgDn or 0-8 for another game; F1 key help; F2 to F5 the\n"
    "data views; ESC back to the summary.\n"
    "\n"
    "QUILON needs a terminal of at least 80 x 24 (80 x 25 shows the frame's bottom\n"
    "line too). The manual: man quilon\n";

// The session's paths again in the case the player typed them: the same
// length, the same pieces.
void take_typed_paths(const char* typed, EditorSession& session) {
    std::array<char, path_size> save{};
    std::array<char, path_size> backup{};
    if (make_file_paths(typed, save, backup) == FileRefusal::none) {
        std::memcpy(session.typed_save_path, save.data(), path_size);
        std::memcpy(session.typed_backup_path, backup.data(), path_size);
    } else {
        session.typed_save_path[0] = session.typed_backup_path[0] = 0;
    }
}

} // namespace

bool take_file_argument(const char* argument, EditorSession& session) {
    std::array<char, path_size> upper{};
    const std::size_t length = std::strlen(argument);
    if (length >= upper.size()) {
        std::snprintf(refusal_hint, sizeof refusal_hint, "%s",
                      file_refusal_hint(FileRefusal::too_long));
        return false;
    }
    for (std::size_t i = 0; i < length; ++i)
        upper[i] = ascii_upper(argument[i]);
    std::array<char, path_size> save{};
    std::array<char, path_size> backup{};
    if (const FileRefusal refusal = make_file_paths(upper.data(), save, backup);
        refusal != FileRefusal::none) {
        std::snprintf(refusal_hint, sizeof refusal_hint, "%s", file_refusal_hint(refusal));
        return false;
    }
    std::memcpy(session.save_path, save.data(), path_size);
    std::memcpy(session.backup_path, backup.data(), path_size);
    take_typed_paths(argument, session);
    return true;
}

StartRequest start_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break; // what follows names the file
        if (ascii_same_folded(argument, "--help")) return StartRequest::help;
        if (ascii_same_folded(argument, "--version")) return StartRequest::version;
    }
    if (argc > 1 && ascii_same_folded(argv[1], "--diff")) return StartRequest::diff;
    if (argc > 1 && ascii_same_folded(argv[1], "--restore")) return StartRequest::restore;
    return StartRequest::edit;
}

void print_start_request(StartRequest request) {
    if (request == StartRequest::help) std::fputs(usage_text.data(), stdout);
    if (request == StartRequest::version) std::fputs("quilon " QUILON_VERSION "\n", stdout);
    std::fflush(stdout);
}

void parse_arguments(int argc, char** argv, EditorSession& session) {
    std::array<char, value_size> value{};
    std::array<char, path_size> save{};
    std::array<char, path_size> backup{};
    int file_arguments = 0;
    bool options_ended = false;

    // The argument as typed, before the option parser or the uppercasing
    // below changes it: a folder or file that exists exactly as typed wins
    // over a case-blind match.
    std::array<char, path_size> typed{};
    auto take_file = [&](const char* argument, const char* shown) {
        if (const FileRefusal refusal = make_file_paths(argument, save, backup);
            refusal != FileRefusal::none) {
            refuse(shown, file_refusal_hint(refusal));
        }
        // The last file argument stands.
        std::memcpy(session.save_path, save.data(), path_size);
        std::memcpy(session.backup_path, backup.data(), path_size);
        take_typed_paths(typed.data(), session);
        ++file_arguments;
    };

    session.assume_flag = false;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        const std::size_t typed_length = std::min(std::strlen(argument), typed.size() - 1);
        std::memcpy(typed.data(), argument, typed_length);
        typed[typed_length] = 0;
        if (!options_ended && std::string_view(argument) == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended || is_host_path(argument)) {
            uppercase_in_place(argument); // as the option parser does with every argument
            take_file(argument, argument);
            continue;
        }
        // The parser uppercases the argument in place, so a refusal shows it in upper case.
        const std::int16_t result = parse_option(argument, editor_options, value);
        switch (result) {
        case option_not_switch: take_file(value.data(), argument); break;
        // Only the code counts, never the value: /NOASSUME and /ASSUME=NO set the flag too.
        case code_assume: session.assume_flag = true; break;
        case code_help: break; // accepted; no usage text is shown
        default:
            // A file argument longer than the option value's room is still a
            // file argument: only its pieces are bounded.
            if (result == option_too_long && !is_switch(argument)) {
                take_file(argument, argument);
                break;
            }
            refuse(argument, "Try 'quilon --help'."); // no row matched, or the option does not fit
        }
    }
    if (file_arguments == 0) {
        put_path(session.save_path, default_save_path);
        put_path(session.backup_path, default_backup_path);
        session.typed_save_path[0] = session.typed_backup_path[0] = 0;
    }
}

const char* argument_refusal_hint() {
    return refusal_hint;
}
