// Following a traced child through its system calls (call_trace.h).
#include "tests/call_trace.h"

#include <cerrno>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

bool call_at_stop(pid_t pid, CallStop& call) {
#if defined(__x86_64__)
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
    // The call's number comes from orig_rax, since rax holds -ENOSYS at the entry and the result
    // at the exit.
    call = {.number = static_cast<long>(regs.orig_rax),
            .first_argument = static_cast<long>(regs.rdi),
            .entry = static_cast<long>(regs.rax) == -ENOSYS};
    return true;
#else
    (void)pid, (void)call;
    return false;
#endif
}

void follow_calls(pid_t pid, int& status, const std::function<void(pid_t)>& at_stop) {
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pass_signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal);
        // Cleared so that a signal is handed over once, not again at each later resume.
        pass_signal = 0;
        if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) return;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 in a call's stop signal, 5 | 0x80 = 0x85, so a plain
        // SIGTRAP is passed on like other signals.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass_signal = WSTOPSIG(status);
            continue;
        }
        at_stop(pid);
    }
}
