// The fault tests' child: the demo image and the whole program in a folder,
// with or without root's permission override.
#include "tests/fault_run.h"

#include <cstdlib>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "editor/entry.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

// Without these the permission bits do not bind root.
bool drop_permission_override() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

SaveSet demo() {
    static SaveSet set;
    make_demo_set(set);
    return set;
}

void run_program_in(const std::string& folder, const char* script, bool bound_by_permissions) {
    if (bound_by_permissions && !drop_permission_override()) std::_Exit(98);
    start_script(script);
    dump_screen_at_exit();
    if (chdir(folder.c_str()) != 0) std::_Exit(99);
    char name[] = "quilon";
    char* argv[] = {name, nullptr};
    std::exit(10 + run_editor(editor, 1, argv));
}
