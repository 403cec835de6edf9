// The runs of the session benchmark. A frame counts as complete when the
// terminal model shows the screen the editor should show then; the time of
// a frame is that of the read that brought its last byte.
#include "bench/session_runs.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "bench/session_folder.h"
#include "bench/session_pty.h"

namespace {

// It also bounds the wait for a program to end after its last key.
constexpr int screen_limit_ms = 5000; // a frame not complete by then is a fault

double ms_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

// A file that cannot be opened gives an empty string and no error.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool file_exists(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0;
}

bool ended_well(const LaunchReport& report) {
    return WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0;
}

// With this as `done`, pty_read_until goes on until the time is up or the program ends: the first
// makes a pause, the second collects the output up to the end.
const std::function<bool()> never = [] { return false; };

// What the terminal shows once the editor has ended: the last screen a row
// up, the shell's fresh line below it blank in the terminal's own colours,
// and the cursor at that line's start.
ExpectedScreen left_behind(const ExpectedScreen& last) {
    // A cell is two bytes, the character and then its attribute, so a row of 80 columns takes 160.
    constexpr std::size_t row_bytes = 2 * screen_columns;
    ExpectedScreen s = last;
    // Rows 2 to the last land on rows 1 to the last but one. The bottom row still holds its old
    // content until the loop below blanks it.
    std::copy(last.image.begin() + row_bytes, last.image.end(), s.image.begin());
    for (std::size_t at = screen_bytes - row_bytes; at < screen_bytes; at += 2) {
        s.image[at] = ' ';
        // cell_shows takes attribute 0x07 to mean the terminal's default colours, not an explicit
        // grey on black.
        s.image[at + 1] = 0x07;
    }
    s.column = 1;
    s.row = screen_rows;
    return s;
}

// A run whose bytes only need counting: the floors.
struct CountingRun {
    PtyRun pty;
    std::size_t got = 0;
    std::string back;
    void take(std::span<const std::uint8_t> bytes) {
        got += bytes.size();
        back.append(bytes.begin(), bytes.end());
    }
    // One read can bring more than `count` bytes, so `done` means at least that many. Callers that
    // need the exact number compare `got` or `back` themselves.
    Received read_until_count(std::size_t count, int limit_ms) {
        return pty_read_until(
            pty, [this](std::span<const std::uint8_t> b) { take(b); },
            [this, count] { return got >= count; }, limit_ms);
    }
    // Bytes that come during the pause are still added to `got`, so callers set it to zero after
    // the pause and before sending the key.
    void pause(int ms) {
        pty_read_until(
            pty, [this](std::span<const std::uint8_t> b) { take(b); }, never, ms);
    }
};

} // namespace

// The first problem found is kept and stops the key loop, but once the program has started,
// control still reaches pty_finish, so the launcher is waited for and the descriptors are closed.
EditorRun run_editor_session(const RunContext& c, const std::string& program) {
    EditorRun r;
    const std::vector<SessionKey>& keys = *c.keys;
    const std::vector<ExpectedScreen>& expected = *c.expected;
    RunFolder folder;
    const std::string save = folder.path + "/SAVEGAME.WC2";
    if (folder.path.empty() || !write_demo_file(save.c_str())) {
        r.problem = "cannot make the demo file";
        return r;
    }
    // Kept to compare with the file after the session, which must leave it byte for byte the same.
    const std::string demo = file_bytes(save);
    PtyRun pty;
    if (!pty_start(pty, c.launcher, program, {}, folder.path)) {
        r.problem = "cannot start it in a pseudo-terminal";
        return r;
    }
    TerminalModel model;
    // `take` appends to the last frame, so one must exist before the first read.
    r.frames.emplace_back();
    bool in_pause = false;
    auto take = [&](std::span<const std::uint8_t> bytes) {
        model_feed(model, bytes);
        // The terminal end asks once whether the terminal repeats a character.
        if (!model.replies.empty()) {
            // Sent from within the read loop, so a program that waits for the answer can go on
            // with its frame. Without the clear, the same answer would go out again with the next
            // piece.
            pty_send(pty, model.replies);
            model.replies.clear();
        }
        if (in_pause) {
            // Stray bytes still went through the model above, so its screen stays true to what was
            // sent; they are only kept out of the frames.
            r.stray_bytes += bytes.size();
        } else {
            r.frames.back().append(bytes.begin(), bytes.end());
        }
    };
    // The function returned refers to `s` and does not copy it, so the screen passed in must
    // outlive the read that uses it, as expected[0] and `after` do.
    auto shows = [&model](const ExpectedScreen& s) -> std::function<bool()> {
        return [&model, &s] { return model_shows(model, s.image, s.column, s.row); };
    };
    auto end_frame = [&] {
        r.kinds.push_back(model.bytes);
        model.bytes = {};
    };

    const Received first = pty_read_until(pty, take, shows(expected[0]), screen_limit_ms);
    end_frame();
    if (!first.done) {
        r.problem = "the first screen was never complete:\n" +
                    model_difference(model, expected[0].image, expected[0].column, expected[0].row);
    }
    std::int64_t last_send = 0;
    for (std::size_t i = 0; r.problem.empty() && i < keys.size(); ++i) {
        // Anything that comes during the pause belongs to no frame.
        in_pause = true;
        pty_read_until(pty, take, never, c.pause_ms);
        in_pause = false;
        // Clears what the pause added to the counts by kind, which would otherwise be charged to
        // the next key.
        model.bytes = {};
        r.frames.emplace_back();
        const bool last = i + 1 == keys.size();
        // The last key ends the editor, so what should be left is its final screen moved up a row,
        // not that screen itself.
        const ExpectedScreen after = last ? left_behind(expected[i + 1]) : expected[i + 1];
        // The model counts bells over the whole session; the difference gives this key's.
        const int bells_before = model.bells;
        last_send = pty_send(pty, keys[i].xterm);
        // After the last key only the program's end stops the wait, since a matching screen could
        // be there before the program is gone.
        const Received got =
            pty_read_until(pty, take, last ? never : shows(after), screen_limit_ms);
        end_frame();
        r.key_ms.push_back(ms_between(last_send, got.last_ns));
        const bool shown = model_shows(model, after.image, after.column, after.row);
        const bool complete = last ? pty.ended && shown : got.done;
        const int bells = model.bells - bells_before;
        // Bells are checked apart from the screen, because a matching grid says nothing about
        // them.
        if (!complete || bells != after.bells) {
            r.problem = "after key " + std::to_string(i + 1) + " (" + std::string(keys[i].name) +
                        ") the screen was not as expected:\n" +
                        model_difference(model, after.image, after.column, after.row);
            if (bells != after.bells) {
                r.problem += "bells: " + std::to_string(bells) + ", expected " +
                             std::to_string(after.bells) + "\n";
            }
        }
    }
    // The model skips what it does not know, so a matching screen proves little after that, and
    // the run fails.
    if (r.problem.empty() && model.unknown > 0) {
        r.problem = std::to_string(model.unknown) +
                    " sequences the model does not know, the first: " + model.first_unknown;
    }
    if (!pty_finish(pty, r.report)) {
        if (r.problem.empty()) r.problem = "no report from session_launch";
        return r;
    }
    if (r.problem.empty()) {
        if (!ended_well(r.report)) {
            r.problem = "the editor did not end with status 0";
        } else if (file_bytes(save) != demo || file_exists(folder.path + "/SAVEGAME.WBK")) {
            r.problem = "the session left the files changed (F10 and y must write nothing)";
        } else if (r.stray_bytes > 0) {
            r.problem = std::to_string(r.stray_bytes) + " bytes came after a frame was complete";
        }
    }
    // start_ns comes from the launcher's report and last_ns from now_ns, so both must be readings
    // of the same clock.
    r.first_ms = ms_between(r.report.start_ns, first.last_ns);
    // The last key is measured to the program's end, so the figure taken from its last read is
    // replaced.
    if (!r.key_ms.empty()) r.key_ms.back() = ms_between(last_send, r.report.end_ns);
    r.ok = r.problem.empty();
    return r;
}

FirstRun run_first_screen(const RunContext& c, const std::string& program, bool answering) {
    FirstRun r;
    RunFolder folder;
    PtyRun pty;
    if (!pty_start_on_demo(pty, c.launcher, program, folder.path).empty()) return r;
    TerminalModel model;
    auto take = [&](std::span<const std::uint8_t> bytes) {
        model_feed(model, bytes);
        // A terminal that never answers still has its replies cleared, just not sent.
        if (answering && !model.replies.empty()) pty_send(pty, model.replies);
        model.replies.clear();
    };
    const ExpectedScreen& s = (*c.expected)[0];
    const Received got = pty_read_until(
        pty, take, [&] { return model_shows(model, s.image, s.column, s.row); }, screen_limit_ms);
    pty_send(pty, "\x1b[21~"); // F10: nothing was changed, so it ends
    // Reading goes on until the program ends, because a program whose output nobody reads can
    // block on a full terminal.
    pty_read_until(pty, take, never, screen_limit_ms);
    LaunchReport report;
    // pty_finish stands first so that it runs even when the screen was never complete.
    if (!pty_finish(pty, report) || !got.done) return r;
    r.first_ms = ms_between(report.start_ns, got.last_ns);
    r.ok = ended_well(report);
    return r;
}

FloorRun run_start_floor(const RunContext& c, const std::string& first_screen) {
    FloorRun r;
    RunFolder folder;
    if (!write_file(folder.path + "/first-screen", first_screen)) return r;
    PtyRun pty;
    if (!pty_start(pty, c.launcher, c.floor, {"first-screen"}, folder.path)) return r;
    TerminalModel model;
    auto take = [&model](std::span<const std::uint8_t> bytes) { model_feed(model, bytes); };
    const ExpectedScreen& s = (*c.expected)[0];
    // Completion is judged by the same model and comparison as for the editor, so their cost is in
    // both figures.
    const Received got = pty_read_until(
        pty, take, [&] { return model_shows(model, s.image, s.column, s.row); }, screen_limit_ms);
    pty_send(pty, "q");
    pty_read_until(pty, take, never, screen_limit_ms);
    if (!pty_finish(pty, r.report) || !got.done) return r;
    r.first_ms = ms_between(r.report.start_ns, got.last_ns);
    r.ok = ended_well(r.report);
    return r;
}

KeyRun run_echo_floor(const RunContext& c) {
    KeyRun r;
    RunFolder folder;
    CountingRun run;
    if (!pty_start(run.pty, c.launcher, c.echo, {}, folder.path)) return r;
    // No key is sent before the program has written its single "+", so its start is not counted in
    // the first key's time.
    bool ok = run.read_until_count(1, screen_limit_ms).done && run.back == "+";
    for (std::size_t i = 0; ok && i < c.keys->size(); ++i) {
        run.pause(c.pause_ms);
        // Cleared after the pause, so that the comparison below sees only what came back for this
        // key.
        run.got = 0;
        run.back.clear();
        const std::string_view key = (*c.keys)[i].xterm;
        const std::int64_t sent = pty_send(run.pty, key);
        const Received got = run.read_until_count(key.size(), screen_limit_ms);
        ok = got.done && run.back == key;
        r.key_ms.push_back(ms_between(sent, got.last_ns));
    }
    // Sent whether or not the keys matched, so the program is told to end before it is waited for.
    pty_send(run.pty, "\x04");
    run.pause(screen_limit_ms);
    LaunchReport report;
    r.ok = pty_finish(run.pty, report) && ok && ended_well(report);
    return r;
}

KeyRun run_replay_floor(const RunContext& c, const std::vector<std::string>& frames) {
    KeyRun r;
    RunFolder folder;
    // There must be one frame for the first screen and one for each key, or the indexes below
    // would not pair up.
    if (frames.size() != c.keys->size() + 1) return r;
    std::string file;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frame 0 waits for no key, and frame i for as many bytes as key i - 1 has. A 3-byte key
        // answered by 120 bytes is stored as 3, 120 and the 120 bytes, 128 in all.
        const std::uint32_t key =
            i == 0 ? 0 : static_cast<std::uint32_t>((*c.keys)[i - 1].xterm.size());
        const auto length = static_cast<std::uint32_t>(frames[i].size());
        file.append(reinterpret_cast<const char*>(&key), sizeof key);
        file.append(reinterpret_cast<const char*>(&length), sizeof length);
        file += frames[i];
    }
    if (!write_file(folder.path + "/frames", file)) return r;
    CountingRun run;
    if (!pty_start(run.pty, c.launcher, c.replay, {"frames"}, folder.path)) return r;
    bool ok = run.read_until_count(frames[0].size(), screen_limit_ms).done;
    for (std::size_t i = 0; ok && i < c.keys->size(); ++i) {
        run.pause(c.pause_ms);
        run.got = 0;
        const std::int64_t sent = pty_send(run.pty, (*c.keys)[i].xterm);
        const Received got = run.read_until_count(frames[i + 1].size(), screen_limit_ms);
        // The wait ends at or above the length; the equality also refuses surplus bytes that came
        // in the same read.
        ok = got.done && run.got == frames[i + 1].size();
        r.key_ms.push_back(ms_between(sent, got.last_ns));
    }
    // No quit key is needed: session_replay ends by itself after its last frame, which also ends
    // this wait early.
    run.pause(screen_limit_ms);
    LaunchReport report;
    r.ok = pty_finish(run.pty, report) && ok && ended_well(report);
    return r;
}
