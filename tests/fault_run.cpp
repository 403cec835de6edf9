// The fault tests' child: the demo image and the whole program in a folder,
// bound as the test asks.
#include "tests/fault_run.h"

#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "console/console.h"
#include "editor/arguments.h"
#include "editor/entry.h"
#include "editor/files.h"
#include "editor/frame.h"
#include "editor/summary.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

// Takes the capabilities away from the effective set; without the first
// three the permission bits bind root, without CAP_CHOWN it cannot give a
// file to another owner.
bool drop_capabilities(bool chown_too) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN}) {
        if (cap == CAP_CHOWN && !chown_too) continue;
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

void run_program_in(const std::string& folder, const ProgramRun& run) {
    alarm(10);
    if (run.bound != Bound::as_test && !drop_capabilities(run.bound == Bound::without_chown))
        std::_Exit(98);
    if (run.file_limit > 0) {
        const rlimit size{static_cast<rlim_t>(run.file_limit), static_cast<rlim_t>(run.file_limit)};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) std::_Exit(98);
    }
    start_script(run.script);
    dump_screen_at_exit();
    if (chdir(folder.c_str()) != 0) std::_Exit(99);
    char name[] = "quilon";
    char file[64] = {};
    char* argv[] = {name, file, nullptr};
    int argc = 1;
    if (run.file) {
        std::snprintf(file, sizeof file, "%s", run.file);
        argc = 2;
    } else {
        argv[1] = nullptr;
    }
    if (!run.after_load) std::exit(10 + run_editor(editor, argc, argv));
    // The start-up of the program with the folder changed after the load,
    // as another program would change it while the editor runs.
    console_clear_window();
    parse_arguments(argc, argv, editor);
    load_save_file(editor);
    run.after_load();
    draw_frame(editor);
    editor.changes_flag = false;
    run_summary(editor);
    std::exit(10);
}
