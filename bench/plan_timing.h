// How long the presenter takes to plan each frame of a session: present_frame
// alone, from what the terminal showed after the frame before, warm (the same
// frame composed again and again) and cold (the processor's caches emptied
// before each time), timed by plan_frames in a process of its own; with the
// build before the planner's plan_frames, the two in turn, each frame's
// figures beside each other, the largest frames named, and the goals.
#pragma once

#include <string>
#include <vector>

#include "bench/session_expected.h"

struct PlanRounds {
    std::string now;    // this build's plan_frames
    std::string before; // the build before the planner's, or empty
    int rounds = 5;     // runs of each, in turn
};

// Times the standard session's frames for xterm-256color as the terminal end
// sets it up and prints them; false when a plan_frames could not be run.
bool print_plan_timing(const std::vector<SessionKey>& keys,
                       const std::vector<ExpectedScreen>& screens, const PlanRounds& plan);
