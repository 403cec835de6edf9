// The command line: options against the editor's option table, and the
// saved-games file argument, completed with ".WC2" and turned into the backup
// name with ".WBK". Any argument that is refused ends the program before a
// file is touched.
#include "editor/arguments.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "textlib/options.h"
#include "textlib/output.h"
#include "textlib/paths.h"

namespace {

constexpr std::int16_t code_assume = 0;
constexpr std::int16_t code_help = 1;

constexpr OptionEntry editor_options[] = {
    {.keyword = "ASSUME", .code = code_assume},
    {.keyword = "HELP", .code = code_help},
    {.keyword = "?", .code = code_help},
    {.keyword = "", .code = option_no_match},
};

// Room of the work buffers, each with its NUL. The value holds a whole
// argument of 79 characters.
constexpr int value_size = 80;
constexpr int drive_size = 5 + 1;
constexpr int directory_size = 39 + 1;
constexpr int name_size = 9 + 1;
constexpr int extension_size = 5 + 1;

constexpr std::string_view default_save_path = "SAVEGAME.WC2";
constexpr std::string_view default_backup_path = "SAVEGAME.WBK";
constexpr std::string_view save_extension = ".WC2";
constexpr std::string_view backup_extension = ".WBK";

[[noreturn]] void refuse(const char* argument) {
    fatal_error("Invalid input supplied:  %s", argument);
}

// Makes the save path and the backup path of one file argument (already in
// upper case), or says no when either path or a piece of it would not fit:
// a cut name would open or overwrite another file than the one named.
bool make_file_paths(std::string_view argument, std::span<char, path_size> save,
                     std::span<char, path_size> backup) {
    // A '.' anywhere, in a folder name or in "..", means the name is kept as given.
    const bool add_extension = argument.find('.') == std::string_view::npos;
    const std::size_t save_length = argument.size() + (add_extension ? save_extension.size() : 0);
    if (save_length >= save.size()) return false;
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
    std::array<char, directory_size> directory{};
    std::array<char, name_size> name{};
    std::array<char, extension_size> extension{};
    if (!split_path(split_copy.data(), drive, directory, name, extension)) return false;
    if (!merge_path(backup, drive.data(), directory.data(), name.data(), backup_extension)) {
        return false;
    }
    // Drive, directory and name are the first characters of the save path.
    const std::size_t kept =
        std::strlen(drive.data()) + std::strlen(directory.data()) + std::strlen(name.data());
    std::copy(save.begin(), save.begin() + static_cast<std::ptrdiff_t>(kept), backup.begin());
    return true;
}

void put_path(char* path, std::string_view text) {
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = '\0';
}

} // namespace

void parse_arguments(int argc, char** argv, EditorSession& session) {
    std::array<char, value_size> value{};
    std::array<char, path_size> save{};
    std::array<char, path_size> backup{};
    int file_arguments = 0;

    session.assume_flag = false;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        // The parser uppercases the argument in place, so a refusal shows it in upper case.
        switch (parse_option(argument, editor_options, value)) {
        case option_not_switch:
            if (!make_file_paths(value.data(), save, backup)) refuse(argument);
            // The last file argument stands.
            std::memcpy(session.save_path, save.data(), path_size);
            std::memcpy(session.backup_path, backup.data(), path_size);
            ++file_arguments;
            break;
        // Only the code counts, never the value: /NOASSUME and /ASSUME=NO set the flag too.
        case code_assume: session.assume_flag = true; break;
        case code_help: break;     // accepted; no usage text is shown
        default: refuse(argument); // no row matched, or the argument does not fit
        }
    }
    if (file_arguments == 0) {
        put_path(session.save_path, default_save_path);
        put_path(session.backup_path, default_backup_path);
    }
}
