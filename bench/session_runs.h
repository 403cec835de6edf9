// One run of each kind the session benchmark measures: the editor through
// the whole session, the start floor, the echo floor and the frame replay,
// each in its own pseudo-terminal and folder.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/session_expected.h"
#include "bench/session_launch.h"
#include "bench/session_screen.h"

struct RunContext {
    std::string launcher, floor, echo, replay; // the helper programs
    int pause_ms = 10;                         // between a complete frame and the next key
    const std::vector<SessionKey>* keys = nullptr;
    const std::vector<ExpectedScreen>* expected = nullptr; // keys->size() + 1 screens
};

using ByteCounts = std::array<std::size_t, byte_kinds>;

struct EditorRun {
    bool ok = false;
    std::string problem;
    double first_ms = 0;             // from the fork to the first complete screen
    std::vector<double> key_ms;      // each key; the last one to the program's end
    std::vector<std::string> frames; // the first screen's bytes, then each key's
    std::vector<ByteCounts> kinds;   // the same, by kind
    std::size_t stray_bytes = 0;     // output after a frame was complete
    LaunchReport report;
};

EditorRun run_editor_session(const RunContext& c, const std::string& program);

// The first screen alone, from a terminal that answers the program's
// question or from one that never answers anything; then F10 ends it.
struct FirstRun {
    bool ok = false;
    double first_ms = 0; // from the fork to the first complete screen
};
FirstRun run_first_screen(const RunContext& c, const std::string& program, bool answering);

struct FloorRun {
    bool ok = false;
    double first_ms = 0;
    LaunchReport report;
};

// A process that only starts and writes the first screen's bytes.
FloorRun run_start_floor(const RunContext& c, const std::string& first_screen);

struct KeyRun {
    bool ok = false;
    std::vector<double> key_ms;
};

// Each key's bytes written straight back.
KeyRun run_echo_floor(const RunContext& c);
// Each key answered with the bytes the editor sent for it.
KeyRun run_replay_floor(const RunContext& c, const std::vector<std::string>& frames);
