// The peers of the session benchmark: full-screen hex editors that are
// optional Debian packages, each run where it is installed on a copy of the
// demo file through the nearest equal of the editor's session, in the same
// pseudo-terminal, beside the editor through the same steps. Peers show no
// screen the benchmark could expect, so a step ends when the output has gone
// quiet, and each step's figure is the bytes it made the program send.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct PeerFile {
    std::string_view name, text;
};

struct PeerProgram {
    std::string label;
    std::string package;                 // the Debian package; empty for the editor itself
    std::string path;                    // empty when it is not installed
    std::vector<std::string> arguments;  // the file's name, where it takes one
    std::vector<PeerFile> home;          // written to its home folder first
    std::vector<std::string_view> reach; // keys from the first screen to the steps
    std::string_view quit_name;
    std::vector<std::string_view> quit; // its own quit keys, each once the output is quiet
    std::string_view no_save;           // the answer when it asks whether to save
};

// The editor as built at `editor`, on its first screen and in the pilot
// display, then hexedit, dhex and ncurses-hexedit as found on PATH.
std::vector<PeerProgram> peer_programs(const std::string& editor);

// The keys after the first screen: Down, Down, Up, Right, Left, PgDn, as
// xterm sends them with the cursor keys in their normal mode.
struct PeerStep {
    std::string_view name, xterm;
};
std::vector<PeerStep> peer_steps();

struct PeerRun {
    bool ok = false;
    std::string problem;
    std::size_t first = 0;         // the first screen's bytes
    std::size_t reach = 0;         // those of the keys from there to the steps
    std::vector<std::size_t> keys; // each step's
    std::size_t quit = 0;          // the quit key's, with the answer where one was asked
    bool asked = false;            // it did not end on its quit key alone
};

// One run through the steps; a step ends once no byte has come for `quiet_ms`.
PeerRun run_peer(const std::string& launcher, const PeerProgram& program, int quiet_ms);

// The installed version of a Debian package, or "unknown".
std::string package_version(const std::string& package);
