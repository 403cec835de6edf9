// How long the presenter takes to plan each frame of a session, inside one
// process: present_frame alone, from what the terminal showed after the frame
// before, warm (the same frame composed again and again) and cold (the
// processor's caches emptied before each time), printed beside the figures of
// the presenter before it planned rows and the goals.
#pragma once

#include <cstddef>
#include <vector>

#include "bench/session_expected.h"
#include "terminal/present.h"

struct PlanTiming {
    std::vector<double> warm_us, cold_us; // the median of each frame
    std::vector<std::size_t> bytes;       // each frame's bytes
};

// Times every frame of `screens` in `style`. The first is composed on a
// cleared terminal, with the cursor left on row 2 at a column not known when
// `after_question` (where the terminal end has asked whether it repeats).
PlanTiming time_planning(const std::vector<ExpectedScreen>& screens, const TerminalStyle& style,
                         bool after_question);

// The standard session's planning for xterm-256color as the terminal end
// sets it up, frame by frame beside the build before the planner, the
// largest frames named, the session's sum, and the planning's goals.
void print_plan_timing(const std::vector<SessionKey>& keys,
                       const std::vector<ExpectedScreen>& screens);
