// Shared test helpers: key scripts, screen read-back, fixtures in the editor
// state, temporary folders and files, and runs of the real binary.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"
#include "console/script.h"
#include "editor/frame.h"
#include "tools/fixture.h"
#include "tools/key_script.h"

namespace {

// The scripted end reads keys from storage that must outlive the run.
std::vector<std::uint8_t> script_storage;

} // namespace

std::vector<std::uint8_t> keys(std::string_view script) {
    return key_script_bytes(script);
}

void start_script(std::string_view script, bool display_usable) {
    script_storage = keys(script);
    console_reset();
    script_start(script_storage, display_usable);
}

std::string screen_row(int row) {
    std::string text;
    for (int c = 1; c <= screen_columns; ++c)
        text.push_back(static_cast<char>(console_cell_char(c, row)));
    return text;
}

std::string window_row(int row) {
    std::string text;
    for (int c = inner_left; c <= inner_right; ++c) {
        // The columns already run in screen coordinates; only the row is shifted, so row 1 reads
        // screen row inner_top.
        text.push_back(static_cast<char>(console_cell_char(c, row + inner_top - 1)));
    }
    return text;
}

int window_attr(int column, int row) {
    return console_cell_attr(column + inner_left - 1, row + inner_top - 1);
}

std::string window_text() {
    std::string text;
    for (int r = 1; r <= inner_rows; ++r) {
        std::string row = window_row(r);
        // In a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        text += row;
        text += '\n';
    }
    // Blank rows at the bottom shrink to one final newline, while those between texts stay. A
    // wholly blank window gives just "\n".
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') {
        text.pop_back();
    }
    return text;
}

std::string window_colours() {
    std::string picture;
    for (int r = 1; r <= inner_rows; ++r) {
        std::string row;
        for (int c = 1; c <= inner_columns; ++c) {
            const int attr = window_attr(c, r);
            // The background is tested first, so a cell off blue shows '#' whatever its text
            // colour. The attribute's top bit is masked out and changes nothing here. On blue, a
            // low half of 14 gives 'E'.
            if (background_of(attr) != colour_blue) {
                row += '#';
            } else {
                row += text_colour_of(attr) == colour_white ? '.' : "0123456789ABCDEF"[attr & 0x0F];
            }
        }
        row.erase(row.find_last_not_of('.') + 1);
        picture += row;
        picture += '\n';
    }
    while (picture.size() >= 2 && picture.ends_with("\n\n"))
        picture.pop_back();
    return picture;
}

void dump_screen_at_exit() {
    // The handler captures nothing, as atexit takes a plain function pointer. It reads the screen
    // when the process ends through exit, so it prints the last state; _exit and _Exit skip it.
    std::atexit([] {
        for (int r = 1; r <= screen_rows; ++r) {
            std::string row = screen_row(r);
            row.erase(row.find_last_not_of(' ') + 1);
            if (!row.empty()) std::fprintf(stderr, "%s\n", row.c_str());
        }
    });
}

EditorSession editor;

void load_into_editor(const SaveSet& set) {
    // Both copies start equal, so a later difference between them is an edit made by the test.
    editor.working_copy = set;
    editor.pristine_copy = set;
    editor.changes_flag = false;
    console_set_window(inner_left, inner_top, inner_right, inner_bottom);
    console_set_background(colour_blue);
    console_set_text_colour(colour_white);
}

TempDir::TempDir() {
    // Short, so that paths inside fit the editor's 39-character file names.
    char pattern[] = "/tmp/qt-XXXXXX";
    // mkdtemp writes the name into the array itself, which must therefore be writable. If it
    // fails, path_ stays empty and the destructor removes nothing. The 14 characters and a '/'
    // leave 24 of the 39 for a name.
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // A test may have taken rights from the folder; the owner needs them back to list and remove
    // its entries. Errors go to `ignored`, since a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const SaveSet& set) {
    write_file(path, bytes_of(set));
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes, just like an empty one; file_exists tells the
    // two apart.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

std::filesystem::path build_folder() {
    namespace fs = std::filesystem;
    for (fs::path p = fs::path(QUILON_BINARY).parent_path(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / "CMakeCache.txt")) return p;
        // The root's parent is the root itself, so without this stop the climb would never end. A
        // relative path ends by becoming empty.
        if (p == p.root_path()) break;
    }
    return {};
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::vector<std::uint8_t> bytes_of(const SaveSet& set) {
    // All slots are read as one run from the first slot's first byte, which relies on their lying
    // back to back.
    const auto* begin = set.data()->data();
    return {begin, begin + save_set_size};
}

RunResult run_command(const std::vector<std::string>& args, const std::string& folder,
                      const std::vector<std::string>& environment) {
    if (args.empty()) return {-1, "no program"};
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {-1, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        // Both outputs share one pipe, so the text arrives in the order it was written.
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        // The child leaves by _exit, so the exit handlers and unwritten buffers inherited from the
        // test do not run or print twice. 126 means the folder could not be entered, 127 that the
        // program could not be started.
        if (chdir(folder.c_str()) != 0) _exit(126);
        for (const std::string& entry : environment) {
            // Split at the first '=': "A=b=c" sets A to "b=c".
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
            }
        }
        // execvp takes writable strings. The pointers are taken from copies that no longer grow,
        // so they stay valid.
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Runs after the folder and environment changes, so a relative program path counts from
        // `folder` and a PATH given in `environment` governs the search.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held its own write end open, read would never report the end of the output.
    close(pipe_fds[1]);
    RunResult result{-1, {}};
    char buffer[4096];
    for (;;) {
        // The pipe is drained before waitpid: a child with more output than the pipe holds would
        // block, and waiting first would hang both.
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 1 gives 1; a child killed by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run_quilon(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> command{QUILON_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command, folder);
}

DemoFolder::DemoFolder() {
    static SaveSet set;
    make_demo_set(set);
    write_file(dir.file("SAVEGAME.WC2"), set);
    loaded = read_file(dir.file("SAVEGAME.WC2"));
}

void DemoFolder::expect_no_file_written() const {
    // A removed or emptied save file fails here too, since read_file then returns no bytes.
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), loaded);
    EXPECT_FALSE(file_exists(dir.file("SAVEGAME.WBK")));
}
