// Helpers the tests share: key scripts written as text, the scripted console
// started on them, the screen read back by row and cell, fixtures loaded into
// the editor state, temporary folders and files, and runs of the real binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/session.h"
#include "savedata/slot.h"

// "<Down><Down><Enter>+<Esc>" as PC key bytes. Names: Enter, Esc, Up, Down,
// Left, Right, PgUp, PgDn, Home, End, F1..F10, Bs, Tab; anything else is
// taken as the character itself.
std::vector<std::uint8_t> keys(std::string_view script);

// Resets the console and attaches the scripted end with these keys.
void start_script(std::string_view script, bool display_usable = true);

// The whole screen row (1..25), 80 character bytes.
std::string screen_row(int row);
// A row of the inner window (1..22), its 76 character bytes.
std::string window_row(int row);
// Attribute byte of an inner-window cell (column 1..76, row 1..22).
int window_attr(int column, int row);
inline int text_colour_of(int attr) {
    return attr & 0x0F;
}
inline int background_of(int attr) {
    return (attr >> 4) & 0x07;
}
// The inner window's text, rows joined by '\n', trailing blanks cut.
std::string window_text();
// The inner window's colours as a picture, one character a cell: '.' for
// white on blue (the screens' plain text), the hex digit of any other text
// colour on blue, '#' for another background; rows joined by '\n',
// trailing '.' cut, so a snapshot shows where the colours are.
std::string window_colours();

// Registers an exit handler that prints the screen's non-blank rows to
// standard error, so a death test can match what a fatal end showed.
void dump_screen_at_exit();

// The session the screens under test work on.
extern EditorSession editor;

// The state the editor has after start-up, with this image loaded: working
// and pristine copy, changes flag clear, inner window set, white on blue.
void load_into_editor(const SaveSet& set);

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
void write_file(const std::string& path, const SaveSet& set);
std::vector<std::uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::uint8_t> bytes_of(const SaveSet& set);

struct RunResult {
    int status;      // exit status, or 128 + signal
    std::string out; // standard output and standard error together
};
// Runs a program found on PATH (or by its path) with these arguments, in the
// folder, standard input from /dev/null, not on a terminal. Each entry of
// `environment` is "NAME=value", set for the program, or a bare "NAME",
// taken away from it.
RunResult run_command(const std::vector<std::string>& args, const std::string& folder = ".",
                      const std::vector<std::string>& environment = {});
// Runs the real quilon binary in the folder with these arguments, as run_command does.
RunResult run_quilon(const std::string& folder, const std::vector<std::string>& args);

// The build folder: the one above the quilon binary that holds CMakeCache.txt.
std::filesystem::path build_folder();

// A folder holding the demo file as SAVEGAME.WC2, and the check that a run
// of the program wrote nothing there.
struct DemoFolder {
    DemoFolder();
    void expect_no_file_written() const;
    TempDir dir;
    std::vector<std::uint8_t> loaded;
};
