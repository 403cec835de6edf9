// The standard session of the benchmark and what the editor should show at
// each step of it: the keys as an xterm sends them, and the console images
// from a run of the same keys in this process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console.h"

struct SessionKey {
    std::string_view name;
    std::string_view xterm;           // the bytes an xterm sends
    std::array<std::uint8_t, 2> pc{}; // the PC key: 0 and a scan code for an extended key
    std::size_t pc_length = 1;
    bool escape = false; // ESC alone: the decoder must wait to know it
};

// First screen, Down 20 times, Enter, Right, + 10 times, F3, + 5 times, ESC,
// PgDn 5 times, ESC, F10, y.
std::vector<SessionKey> standard_session();

struct ExpectedScreen {
    std::array<std::uint8_t, screen_bytes> image{};
    int column = 1, row = 1; // the cursor, on the screen
    int bells = 0;           // bells rung on the way to this screen
    int cells = 0;           // cells that differ from the screen before
};

// Runs the editor in this process on a demo file in `folder`, and gives the
// screen before the first key and after each key: keys.size() + 1 screens.
// The first screen's cells are counted against a cleared terminal.
std::vector<ExpectedScreen> expected_screens(const std::vector<SessionKey>& keys,
                                             const char* folder);

// The screens of a run that reaches a screen, types keys there and then
// leaves, from the editor run in this process in a folder of its own: the
// first screen and each one reached, and the one the typed keys leave.
struct ExpectedAlong {
    std::vector<ExpectedScreen> reach; // the first screen, then after each key of reach
    ExpectedScreen settled;
    bool ok = false;
};
ExpectedAlong expected_along(const std::vector<SessionKey>& reach,
                             const std::vector<SessionKey>& typed,
                             const std::vector<SessionKey>& leave);

bool write_demo_file(const char* path);
