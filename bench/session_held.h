// Keys held down over a slow line, for the session benchmark: a key written
// at a steady rate, as a keyboard repeats it, while the terminal takes the
// program's output no faster than a line of so many bits a second (eight
// data bits, a start and a stop bit: ten bits a byte), and the time after
// the last key until the screen shows what the keys leave.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/session_expected.h"

inline constexpr int held_key_count = 200;
inline constexpr int held_keys_per_second = 30;

struct HeldScreen {
    std::string name;              // the screen the keys are held on
    std::string held;              // the key held, in words
    std::vector<SessionKey> reach; // from the first screen to this one
    std::vector<SessionKey> held_keys;
    std::vector<SessionKey> leave; // what ends the editor then, for the in-process run
};

// The summary (Down) and the primary hex dump (+).
std::vector<HeldScreen> held_screens();

// The screens along the way: the first, each one reached, and the one the
// held keys leave.
using HeldExpected = ExpectedAlong;
HeldExpected held_expected(const HeldScreen& screen);

struct HeldRun {
    bool ok = false;
    double lag_ms = 0;     // from the last key written until the screen it leaves is shown
    std::size_t bytes = 0; // what the program sent from the first held key on
    std::string problem;
};

// Starts `program` under `launcher` on a demo file behind a line of
// `bits_per_second`, reaches the screen and holds the key.
HeldRun run_held(const std::string& launcher, const std::string& program, const HeldScreen& screen,
                 const HeldExpected& expected, int bits_per_second);
