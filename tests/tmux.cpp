// The tests' tmux server: its configuration, the commands sent to it, and
// the polls of its pane and of the exit status its shell records.
#include "tests/tmux.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// No status line: the pane is the whole 80 x 25 window.
constexpr std::string_view configuration = "set -g status off\n";

std::string text_of(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

} // namespace

// The condition is tested before the clock, so it runs at least once even with a zero limit. The
// clock is read only between calls, so a slow condition can overrun the limit.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string shell_quoted(std::string_view word) {
    std::string quoted = "'";
    for (const char ch : word) {
        if (ch == '\'') {
            // A single-quoted shell word cannot hold a quote, so this closes the word, adds an
            // escaped quote and opens it again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += ch;
        }
    }
    return quoted + "'";
}

Tmux::Tmux(const std::string& program, const std::string& folder, int rows) {
    // The server's socket lives in our own folder and goes with it.
    socket_ = work_.file("socket");
    // This must come before the first tmux command, which starts the server and makes it read the
    // configuration.
    write_file(work_.file("tmux.conf"),
               std::vector<std::uint8_t>(configuration.begin(), configuration.end()));
    // Written aside and moved in, so a status seen is a whole one.
    const std::string status = shell_quoted(work_.file("status"));
    const std::string fresh = shell_quoted(work_.file("status.new"));
    std::vector<std::string> args = {"new-session", "-d", "-s", "t",
                                     "-x",          "80", "-y", std::to_string(rows)};
    if (!folder.empty()) args.insert(args.end(), {"-c", folder});
    // The newline ends the program's command, so $? is its status. The program must not replace or
    // exit this shell, for instance with exec, or no status is recorded. The final sleep keeps the
    // pane open for screen reads after the program ends.
    args.push_back(program + "\necho $? > " + fresh + "; mv " + fresh + " " + status +
                   "; exec sleep 600");
    started_ = tmux(args);
    EXPECT_EQ(started_.status, 0) << "tmux did not open the pane: " << started_.out;
}

Tmux::~Tmux() {
    tmux({"kill-server"});
}

RunResult Tmux::tmux(std::vector<std::string> args) const {
    // These are options of tmux itself, so they go ahead of the command's name.
    args.insert(args.begin(), {"tmux", "-S", socket_, "-f", work_.file("tmux.conf"), "-u"});
    // A server of our own even inside tmux, whose panes run the POSIX shell.
    return run_command(args, ".", {"TMUX", "SHELL=/bin/sh"});
}

std::string Tmux::screen(bool colours) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (colours) args.push_back("-e");
    return tmux(args).out;
}

std::vector<std::string> Tmux::rows(bool colours) const {
    std::vector<std::string> lines;
    std::stringstream s(screen(colours));
    // getline drops each '\n', and the last one adds no empty row, so index 0 is the top row.
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

void Tmux::keys(const std::vector<std::string>& names) const {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), names.begin(), names.end());
    const RunResult sent = tmux(args);
    EXPECT_EQ(sent.status, 0) << "tmux send-keys: " << sent.out;
}

void Tmux::bytes(std::string_view raw) const {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    char hex[4];
    for (const char c : raw) {
        // Without the cast, a byte such as 0xe9 would be sign-extended where char is signed, and
        // ffffffe9 would be cut to "fff" in the buffer.
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        args.push_back(hex);
    }
    const RunResult sent = tmux(args);
    EXPECT_EQ(sent.status, 0) << "tmux send-keys: " << sent.out;
}

// Unlike wait_for, this records no test failure when the text does not come.
bool Tmux::shows(std::string_view text) const {
    return poll_until([&] { return screen().find(text) != std::string::npos; });
}

std::string Tmux::wait_for(const std::function<bool(const std::string&)>& wanted, bool colours,
                           std::string_view what) const {
    std::string last;
    const bool ok = poll_until([&] {
        // Kept outside the lambda so that the caller gets the very screen that was accepted; a new
        // capture could already differ.
        last = screen(colours);
        return wanted(last);
    });
    EXPECT_TRUE(ok) << "waited for " << what << "; the screen:\n" << last;
    return last;
}

std::string Tmux::wait_for_text(std::string_view text) const {
    return wait_for([text](const std::string& s) { return s.find(text) != std::string::npos; },
                    false, text);
}

std::string Tmux::wait_without(std::string_view text) const {
    // A screen where the text has not appeared yet passes at once, so wait for the text first if
    // its going is what matters.
    return wait_for([text](const std::string& s) { return s.find(text) == std::string::npos; },
                    false, text);
}

int Tmux::wait_exit() const {
    std::string status;
    const bool ended = poll_until([&] {
        status = text_of(work_.file("status"));
        // The echo's newline marks a written status: "3\n" gives 3. Shell statuses are never
        // negative, so -1 can only mean the time limit passed.
        return status.ends_with("\n");
    });
    return ended ? std::atoi(status.c_str()) : -1;
}

pid_t Tmux::program_pid() const {
    const std::string shell = tmux({"display", "-p", "-t", "t", "#{pane_pid}"}).out;
    std::error_code error;
    const auto binary = std::filesystem::canonical(QUILON_BINARY, error);
    pid_t found = 0;
    poll_until([&] {
        // Each poll walks the process tree afresh from the pane's shell, as the program may not
        // have started at the previous one.
        std::vector<int> open = {std::atoi(shell.c_str())};
        while (!open.empty() && found == 0) {
            const int pid = open.back();
            open.pop_back();
            const std::string proc = "/proc/" + std::to_string(pid);
            // Matching the executable's resolved path, not a process name, tells the program from
            // the shell and other children.
            if (std::filesystem::read_symlink(proc + "/exe", error) == binary) found = pid;
            std::istringstream children(
                text_of(proc + "/task/" + std::to_string(pid) + "/children"));
            for (int child; children >> child;)
                open.push_back(child);
        }
        return found > 0;
    });
    return found;
}
