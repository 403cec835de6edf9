// The real binary on a real terminal: a tmux server of the test's own (a
// private socket, so tests run side by side and inside tmux) with one pane of
// 80 x 25 (or fewer rows), keys sent as tmux sends them, the screen read back with
// capture-pane, every wait polled with a time limit, never a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "tests/support.h"

// Polls `done` every 20 ms until it holds; false when the limit passes first.
bool poll_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// The word in single quotes, for a shell command line.
std::string shell_quoted(std::string_view word);

// The pane's session is "t", for tmux commands that name it with -t.
class Tmux {
  public:
    // Opens the pane on `program`, a command line for /bin/sh, in `folder`
    // (empty: where the tests run). The shell then records the program's exit
    // status for wait_exit, since tmux at times leaves an ended program
    // unreaped and its status unknown, and keeps the pane with its last screen.
    explicit Tmux(const std::string& program, const std::string& folder = {}, int rows = 25);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // What tmux said when it opened the pane.
    const RunResult& started() const { return started_; }
    // Any tmux command on this server.
    RunResult tmux(std::vector<std::string> args) const;

    // The screen's rows, joined by '\n'; with `colours`, with their escape sequences.
    std::string screen(bool colours = false) const;
    std::vector<std::string> rows(bool colours = false) const;
    // Keys by tmux's names ("Enter", "F10", "S-Up"), or text.
    void keys(const std::vector<std::string>& names) const;
    // The bytes go to the program exactly as they are, in one write.
    void bytes(std::string_view raw) const;

    // Polls the screen for the text; false when it has not come within the time limit.
    bool shows(std::string_view text) const;
    // Waits for a screen that satisfies `wanted` and gives it back; a failure
    // is recorded, showing the last screen.
    std::string wait_for(const std::function<bool(const std::string&)>& wanted,
                         bool colours = false, std::string_view what = "") const;
    std::string wait_for_text(std::string_view text) const;
    std::string wait_without(std::string_view text) const;

    // The program's exit status once it has ended, or -1 after the time limit.
    int wait_exit() const;
    // The pid of the quilon binary running under the pane's shell, or 0.
    pid_t program_pid() const;

  private:
    TempDir work_; // the configuration and the exit status, away from the game's folder
    std::string socket_;
    RunResult started_{-1, {}};
};
