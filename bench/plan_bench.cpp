// The presenter's planning time for each frame of the standard session
// (plan_timing.h), with the build before the planner's plan_frames in turn
// where it is given: the session benchmark prints the same with the
// program's memory and CPU time; this runs in a minute, without a
// pseudo-terminal.
//
//   plan_bench [--before PLAN_FRAMES] [--rounds N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench/plan_timing.h"

int main(int argc, char** argv) {
    PlanRounds plan;
    plan.now = PLAN_FRAMES;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--before" && i + 1 < argc) {
            plan.before = argv[++i];
        } else if (a == "--rounds" && i + 1 < argc) {
            plan.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fputs("usage: plan_bench [--before PLAN_FRAMES] [--rounds N]\n", stderr);
            return 2;
        }
    }
    char folder[] = "/tmp/quilon-plan-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fputs("plan_bench: cannot make a folder in /tmp\n", stderr);
        return 2;
    }
    const std::vector<SessionKey> keys = standard_session();
    const std::vector<ExpectedScreen> screens = expected_screens(keys, folder);
    rmdir(folder);
    return print_plan_timing(keys, screens, plan) ? 0 : 1;
}
