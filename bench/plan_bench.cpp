// The presenter's planning time for each frame of the standard session, in
// this process, beside the build before the planner (plan_timing.h): the
// session benchmark prints the same with the program's memory and CPU time;
// this runs in seconds, without a pseudo-terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/plan_timing.h"

int main() {
    char folder[] = "/tmp/quilon-plan-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fputs("plan_bench: cannot make a folder in /tmp\n", stderr);
        return 2;
    }
    const std::vector<SessionKey> keys = standard_session();
    const std::vector<ExpectedScreen> screens = expected_screens(keys, folder);
    rmdir(folder);
    print_plan_timing(keys, screens);
    return 0;
}
