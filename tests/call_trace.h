// What the traced tests share: a child's system calls told apart at their
// stops (on x86-64, where the registers say which call it is), and a loop
// that follows a traced child from call to call until it ends.
#pragma once

#include <sys/types.h>

#include <functional>

#if defined(__x86_64__)
constexpr bool calls_told_apart = true;
#else
constexpr bool calls_told_apart = false;
#endif

struct CallStop {
    long number = 0;
    long first_argument = 0;
    bool entry = false; // at the call's entry, where the result register holds -ENOSYS
};

// The system call the tracee is stopped at; false where calls are not told
// apart or the registers cannot be read.
bool call_at_stop(pid_t pid, CallStop& call);

// Resumes a child stopped under PTRACE_TRACEME to each of its system call
// stops, calling `at_stop` at each, and hands it every other signal, until
// it exits or is killed; `status` is then its wait status. The child is
// killed should the test end first.
void follow_calls(pid_t pid, int& status, const std::function<void(pid_t)>& at_stop);
