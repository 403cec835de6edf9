// The peer runs of the session benchmark: where each peer is, its version,
// and one run through the steps with the bytes of each counted. Every
// program gets the same terminal as the editor's runs, answers to cursor
// position requests included.
#include "bench/session_peers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bench/session_expected.h"
#include "bench/session_folder.h"
#include "bench/session_pty.h"
#include "bench/session_screen.h"

namespace {

// Also the cap on each later wait for the opening screen, a reach key or a step, so a program that
// never falls quiet costs at most about this long per key.
constexpr int first_byte_limit_ms = 5000; // a program that shows nothing by then is a fault
// Applies to each quit key and to the no_save answer separately, not to quitting as a whole.
constexpr int quit_limit_ms = 3000;

// The first file named `name` that may be run, along PATH.
std::string find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    // The fallback serves only an unset PATH. One that is set but empty skips the loop, and
    // nothing is found.
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // For "/usr/bin:/bin" the first pass takes "/usr/bin" and leaves "/bin"; the second finds
        // no colon, takes all of it and leaves nothing, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // A shell would read an empty entry as the current directory; here it is passed over.
        if (folder.empty()) continue;
        const std::string file = std::string(folder) + "/" + std::string(name);
        struct stat s {};
        // stat follows symbolic links, so a link to a program counts. The regular file test is
        // needed because X_OK also succeeds on a directory that may be searched.
        if (stat(file.c_str(), &s) == 0 && S_ISREG(s.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
    }
    // An empty string means not found; peer_programs still lists the peer, with this as its path.
    return {};
}

// Reads until no byte has come for `quiet_ms` since the last one, the program
// ends, or `limit_ms` pass; gives the bytes read.
std::size_t read_until_quiet(PtyRun& pty, TerminalModel& model, int quiet_ms, int limit_ms) {
    std::size_t got = 0;
    // Fixed once for the whole call, while the quiet window starts afresh with every byte. It ends
    // the wait on a program that keeps redrawing.
    const std::int64_t limit = now_ns() + static_cast<std::int64_t>(limit_ms) * 1'000'000;
    auto take = [&](std::span<const std::uint8_t> bytes) {
        got += bytes.size();
        model_feed(model, bytes);
        // Answered while still reading, since a program may hold back its output until its cursor
        // position request is met. Clearing the replies keeps them from going out twice.
        if (!model.replies.empty()) {
            pty_send(pty, model.replies);
            model.replies.clear();
        }
    };
    // Counting from the call itself lets a key that draws nothing return 0 after one quiet window.
    std::int64_t last = now_ns();
    const std::int64_t quiet_ns = static_cast<std::int64_t>(quiet_ms) * 1'000'000;
    while (!pty.ended && now_ns() < limit) {
        const std::int64_t left_ns = quiet_ns - (now_ns() - last);
        if (left_ns <= 0) break;
        // Rounded up so that a remainder under a millisecond does not become a wait of 0 and a
        // busy loop: 400,000 ns left gives 1 ms, 37,700,000 ns gives 38.
        const int left_ms = static_cast<int>((left_ns + 999'999) / 1'000'000);
        const Received r = pty_read_until(
            pty, take, [] { return false; }, left_ms);
        // The window runs from the last byte, not from the return of the read. With a window of 50
        // ms and a last byte 10 ms into the wait, 40 ms have already been quiet and the next wait
        // is only 10.
        if (r.bytes > 0) last = r.last_ns;
    }
    return got;
}

// dhex asks for every key on its first start unless its configuration holds
// them: these are xterm's, as its keyboard setup would record them there.
constexpr std::string_view dhex_keys = "KEYF1:1b 4f 50\n"
                                       "KEYF2:1b 4f 51\n"
                                       "KEYF3:1b 4f 52\n"
                                       "KEYF4:1b 4f 53\n"
                                       "KEYF5:1b 5b 31 35 7e\n"
                                       "KEYF6:1b 5b 31 37 7e\n"
                                       "KEYF7:1b 5b 31 38 7e\n"
                                       "KEYF8:1b 5b 31 39 7e\n"
                                       "KEYF9:1b 5b 32 30 7e\n"
                                       "KEYF10:1b 5b 32 31 7e\n"
                                       "KEYESC:1b\n"
                                       "KEYBACKSPACE:7f\n"
                                       "KEYDEL:1b 5b 33 7e\n"
                                       "KEYENTER:0d\n"
                                       "KEYTAB:09\n"
                                       "KEYUP:1b 5b 41\n"
                                       "KEYDOWN:1b 5b 42\n"
                                       "KEYRIGHT:1b 5b 43\n"
                                       "KEYLEFT:1b 5b 44\n"
                                       "KEYPGUP:1b 5b 35 7e\n"
                                       "KEYPGDOWN:1b 5b 36 7e\n"
                                       "KEYHOME:1b 5b 48\n"
                                       "KEYEND:1b 5b 46\n";

// A cursor key as xterm sends it in the mode the program has set.
std::string as_sent(std::string_view xterm, const TerminalModel& model) {
    std::string key(xterm);
    // Only the three-byte arrows, final letter A to D, change with the mode. PgDn is four bytes
    // and passes through as it is.
    const bool arrow =
        key.size() == 3 && key.starts_with("\x1b[") && key[2] >= 'A' && key[2] <= 'D';
    // Down, "\x1b[B", becomes "\x1bOB". The mode is read from the model at the time of sending, so
    // the program's output has to be fed to it first.
    if (arrow && model.application_cursor) key[1] = 'O';
    return key;
}

} // namespace

std::vector<PeerProgram> peer_programs(const std::string& editor) {
    // Control codes are the letter less 0x40: X is 0x58, which gives 0x18.
    constexpr std::string_view ctrl_x = "\x18";
    constexpr std::string_view f10 = "\x1b[21~";
    std::vector<PeerProgram> programs;
    programs.push_back({.label = "quilon, summary",
                        .package = {},
                        .path = editor,
                        .arguments = {},
                        .home = {},
                        .reach = {},
                        .quit_name = "F10",
                        .quit = {f10},
                        .no_save = {}});
    // Where the arrows move between fields and PgDn to the next game.
    programs.push_back({.label = "quilon, pilot",
                        .package = {},
                        .path = editor,
                        .arguments = {},
                        .home = {},
                        .reach = {"\r"},
                        .quit_name = "ESC, F10",
                        .quit = {"\x1b", f10},
                        .no_save = {}});
    programs.push_back({.label = "hexedit",
                        .package = "hexedit",
                        .path = find_on_path("hexedit"),
                        .arguments = {"SAVEGAME.WC2"},
                        .home = {},
                        .reach = {},
                        .quit_name = "Ctrl-X",
                        .quit = {ctrl_x},
                        .no_save = "n"});
    // The key table goes into the run folder before the start; without it the first steps would be
    // taken as answers to the key setup.
    programs.push_back({.label = "dhex",
                        .package = "dhex",
                        .path = find_on_path("dhex"),
                        .arguments = {"SAVEGAME.WC2"},
                        .home = {{".dhexrc", dhex_keys}},
                        .reach = {},
                        .quit_name = "F10",
                        .quit = {f10},
                        .no_save = "n"});
    // The package and its program have different names: the version is looked up under the one,
    // the path under the other.
    programs.push_back({.label = "ncurses-hexedit",
                        .package = "ncurses-hexedit",
                        .path = find_on_path("hexeditor"),
                        .arguments = {"SAVEGAME.WC2"},
                        .home = {},
                        .reach = {},
                        .quit_name = "Ctrl-X",
                        .quit = {ctrl_x},
                        .no_save = "n"});
    return programs;
}

// The arrows undo each other but for one Down, so PgDn starts one row below the opening position
// in a program that moves by rows. run_peer stores its byte counts in this order, which pairs
// keys[i] with step i.
std::vector<PeerStep> peer_steps() {
    return {{"Down", "\x1b[B"},  {"Down", "\x1b[B"}, {"Up", "\x1b[A"},
            {"Right", "\x1b[C"}, {"Left", "\x1b[D"}, {"PgDn", "\x1b[6~"}};
}

PeerRun run_peer(const std::string& launcher, const PeerProgram& program, int quiet_ms) {
    PeerRun r;
    RunFolder folder;
    // The demo file and the home files must be in place before the program starts, as it may read
    // them at once.
    if (folder.path.empty() || !write_demo_file((folder.path + "/SAVEGAME.WC2").c_str())) {
        r.problem = "cannot make the demo file";
        return r;
    }
    for (const PeerFile& f : program.home) {
        std::FILE* out = std::fopen((folder.path + "/" + std::string(f.name)).c_str(), "w");
        const bool written =
            out && std::fwrite(f.text.data(), 1, f.text.size(), out) == f.text.size();
        // The order matters: a null file is never closed, an open one is closed even after a short
        // write, and fclose also reports data that failed on its final flush.
        if (!out || std::fclose(out) != 0 || !written) {
            r.problem = "cannot write " + std::string(f.name);
            return r;
        }
    }
    PtyRun pty;
    if (!pty_start(pty, launcher, program.path, program.arguments, folder.path)) {
        r.problem = "cannot start it in a pseudo-terminal";
        return r;
    }
    TerminalModel model;
    LaunchReport report;
    // The first screen: once the first byte is there, until quiet.
    std::size_t first_bytes = 0;
    // Waiting for a first byte before any quiet window applies keeps a slow start from passing for
    // a finished, empty screen.
    const Received first = pty_read_until(
        pty,
        [&](std::span<const std::uint8_t> bytes) {
            first_bytes += bytes.size();
            model_feed(model, bytes);
        },
        [&first_bytes] { return first_bytes > 0; }, first_byte_limit_ms);
    if (!first.done) {
        r.problem = pty.ended ? "it ended before showing anything" : "it showed nothing";
        pty_finish(pty, report);
        return r;
    }
    // Replies gathered in the first read must go out here: read_until_quiet sends replies only
    // when more bytes arrive, and a program waiting for its answer might send none.
    if (!model.replies.empty()) {
        pty_send(pty, model.replies);
        model.replies.clear();
    }
    r.first = first_bytes + read_until_quiet(pty, model, quiet_ms, first_byte_limit_ms);
    for (const std::string_view key : program.reach) {
        pty_send(pty, key);
        r.reach += read_until_quiet(pty, model, quiet_ms, first_byte_limit_ms);
    }
    for (const PeerStep& step : peer_steps()) {
        pty_send(pty, as_sent(step.xterm, model));
        // Stored before the check for an early end, so keys then includes the step that ended the
        // program and is shorter than the list of steps.
        r.keys.push_back(read_until_quiet(pty, model, quiet_ms, first_byte_limit_ms));
        if (pty.ended) {
            r.problem = "it ended after " + std::string(step.name);
            pty_finish(pty, report);
            return r;
        }
    }
    for (const std::string_view key : program.quit) {
        if (pty.ended) break;
        pty_send(pty, key);
        // Leaving gets three times the quiet window, as a program may pause before it ends: with
        // quiet_ms at 100, up to 300 ms of silence per key.
        r.quit += read_until_quiet(pty, model, 3 * quiet_ms, quit_limit_ms);
    }
    // A program still running after its quit keys is taken to be asking whether to save. One
    // without a no_save answer goes straight to the failure below.
    if (!pty.ended && !program.no_save.empty()) {
        r.asked = true;
        pty_send(pty, program.no_save);
        r.quit += read_until_quiet(pty, model, 3 * quiet_ms, quit_limit_ms);
    }
    if (!pty.ended) {
        r.problem = "it did not end on " + std::string(program.quit_name);
    } else {
        r.ok = true;
    }
    // Every return after a successful start passes through pty_finish; the report it fills is not
    // used for the peers' figures.
    pty_finish(pty, report);
    return r;
}

std::string package_version(const std::string& package) {
    // The single quotes keep the shell from expanding ${Version}, which is dpkg-query's own field.
    // The format adds no newline, so the output needs no trimming.
    const std::string command = "dpkg-query -W -f='${Version}' " + package + " 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return "unknown";
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, p);
    const int status = pclose(p);
    // The exit status is known only after pclose. A failed query and an empty version both give
    // "unknown".
    if (status != 0 || n == 0) return "unknown";
    return std::string(text, n);
}
