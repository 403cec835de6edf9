// The paste figures of the session benchmark: on each screen a player can
// paste into, 10,000 keys written to the editor at once, as a terminal
// writes a paste, and the time until the screen has settled on what those
// keys should leave there.
#pragma once

#include <string>
#include <vector>

#include "bench/session_expected.h"

inline constexpr int paste_key_count = 10000;

struct PasteScreen {
    std::string name;              // the screen pasted into
    std::string pasted;            // the keys pasted, in words
    std::vector<SessionKey> reach; // from the first screen to this one
    std::vector<SessionKey> paste; // paste_key_count keys
    std::vector<SessionKey> leave; // what ends the editor then, for the in-process run
};

// The summary, the pilot display and the five screens behind F1 to F5.
std::vector<PasteScreen> paste_screens();

// The screens along the way: the first, each one reached, and the one the
// paste should leave.
using PasteExpected = ExpectedAlong;
PasteExpected paste_expected(const PasteScreen& screen);

struct PasteRun {
    bool settled = false;
    double settle_ms = 0;  // from the first byte written until settled
    double written_ms = 0; // from the first byte written to the last
    int writes = 0;        // the writes the pseudo-terminal took the paste in
    std::string problem;   // why it did not settle, where that is known
};

// Starts `program` under `launcher` on a demo file, reaches the screen and
// pastes. Settled: every key written, the terminal's input queue seen empty
// (the program has read every byte) and the emulated screen showing the
// screen expected; the time is that of the later of the two, and neither may
// change again while the output stays quiet for a while. Not settled within
// `limit_ms` of the first byte, the run is given up.
PasteRun run_paste(const std::string& launcher, const std::string& program,
                   const PasteScreen& screen, const PasteExpected& expected, int limit_ms);
