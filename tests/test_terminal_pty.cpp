// The real binary on a pseudo-terminal of the test's own, where the test is
// the terminal: it answers (or not) the question whether it repeats a
// character, reads what the program sends, or stops reading altogether, and
// the program must then act on what it was told and still end on a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

// quilon on the slave side of a pseudo-terminal of 80 x 25 in `folder`.
class PtyProgram {
  public:
    PtyProgram(const std::string& folder, const std::string& term) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        tcgetattr(slave_, &modes_before_);
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            const rlimit no_core{};
            setrlimit(RLIMIT_CORE, &no_core); // SIGQUIT would leave one
            if (login_tty(slave_) != 0 || chdir(folder.c_str()) != 0) _exit(126);
            const std::string term_setting = "TERM=" + term;
            char* const argv[] = {const_cast<char*>(QUILON_BINARY), nullptr};
            char* const envp[] = {const_cast<char*>(term_setting.c_str()),
                                  const_cast<char*>("LANG=C.UTF-8"), nullptr};
            execve(QUILON_BINARY, argv, envp);
            _exit(127);
        }
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~PtyProgram() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int master() const { return master_; }

    // Reads what comes until `done` holds of all read so far, or the limit passes.
    bool read_until(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        while (!done(out_)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{.fd = master_, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char bytes[4096];
            const ssize_t got = read(master_, bytes, sizeof bytes);
            if (got > 0) out_.append(bytes, static_cast<std::size_t>(got));
            if (got <= 0 && errno != EAGAIN) return done(out_);
        }
        return true;
    }
    // The text, in what comes from now on.
    bool read_until_text(std::string_view text) {
        const std::size_t from = out_.size();
        return read_until(
            [text, from](const std::string& s) { return s.find(text, from) != std::string::npos; });
    }
    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    std::string& out() { return out_; }

    // The wait status once the program has ended, -1 when it has not within the limit.
    int wait_status(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return status;
            }
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The terminal's modes now, against those it had before the program.
    bool modes_as_before() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now.c_iflag == modes_before_.c_iflag && now.c_oflag == modes_before_.c_oflag &&
               now.c_lflag == modes_before_.c_lflag && now.c_cflag == modes_before_.c_cflag;
    }

  private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    termios modes_before_{};
    std::string out_;
};

// How often REP follows a character of one byte, and of more than one.
struct Repeats {
    int after_one_byte = 0, after_more = 0;
};

Repeats repeats_in(const std::string& out) {
    Repeats r;
    static const std::regex rep("\x1b\\[[0-9]*b");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), rep); it != std::sregex_iterator();
         ++it) {
        const auto at = static_cast<std::size_t>(it->position());
        if (at == 0) continue;
        const auto before = static_cast<std::uint8_t>(out[at - 1]);
        (before < 0x80 ? r.after_one_byte : r.after_more)++;
    }
    return r;
}

constexpr std::string_view question = "\n \x1b[b\xc2\xa0\x1b[b\x1b[6n";

class TerminalPty : public testing::Test, protected DemoFolder {};

TEST_F(TerminalPty, RepeatsAreSentOnlyAsTheTerminalAnswered) {
    struct Case {
        std::string answer; // empty: the terminal does not answer
        bool one_byte, more;
    };
    const Case cases[] = {
        {"\x1b[2;5R", true, true},   // both repeats moved the cursor
        {"\x1b[2;4R", true, false},  // only after the space (as tmux)
        {"\x1b[2;3R", false, false}, // neither
        {"", false, false},          // no answer in time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.empty() ? "no answer" : c.answer.substr(1));
        PtyProgram program(dir.path(), "xterm-256color");
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.read_until_text(question)) << "the question was not asked";
        const std::size_t asked = program.out().find(question) + question.size();
        if (!c.answer.empty()) program.send(c.answer);
        // The first frame, then the pilot display and the summary again.
        ASSERT_TRUE(program.read_until_text("Saved Game Summary"));
        program.send("\r");
        ASSERT_TRUE(program.read_until_text("Missions"));
        program.send("\x1b");
        ASSERT_TRUE(program.read_until_text("Summary"));
        program.send("\x1b[21~"); // F10: nothing changed, so the program ends
        EXPECT_EQ(WEXITSTATUS(program.wait_status(std::chrono::seconds(10))), 0);
        const Repeats r = repeats_in(program.out().substr(asked));
        EXPECT_EQ(r.after_one_byte > 0, c.one_byte);
        EXPECT_EQ(r.after_more > 0, c.more);
        EXPECT_TRUE(program.modes_as_before());
    }
}

TEST_F(TerminalPty, TheLinuxConsoleIsNotAskedAndGetsNoRepeat) {
    PtyProgram program(dir.path(), "linux");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.read_until_text("Saved Game Summary"));
    EXPECT_EQ(program.out().find("\x1b[6n"), std::string::npos);
    program.send("\x1b[21~");
    EXPECT_EQ(WEXITSTATUS(program.wait_status(std::chrono::seconds(10))), 0);
    EXPECT_EQ(repeats_in(program.out()).after_one_byte, 0);
}

// A terminal that stops reading fills up; the program then waits for room
// to write, and an ending signal must still end it at once, with the modes
// given back and the signal's own status.
TEST_F(TerminalPty, ATerminalThatStopsReadingDoesNotHoldOffAnEndingSignal) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtyProgram program(dir.path(), "xterm-256color");
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.read_until_text(question));
        program.send("\x1b[2;5R");
        ASSERT_TRUE(program.read_until_text("Saved Game Summary"));
        // From here nothing is read. Each change of size repaints the whole
        // screen (some 1,200 bytes), so 300 of them are far more than a
        // pseudo-terminal holds (64 kB and 4 kB on Linux).
        for (int i = 0; i < 300; ++i) {
            winsize size{};
            size.ws_row = 25;
            size.ws_col = static_cast<unsigned short>(i % 2 == 0 ? 81 : 80);
            ioctl(program.master(), TIOCSWINSZ, &size);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto sent = Clock::now();
        kill(program.pid(), signal_number);
        const int status = program.wait_status(std::chrono::seconds(1));
        ASSERT_NE(status, -1) << "still running a second after the signal";
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1));
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(program.modes_as_before()) << "the terminal's modes were not given back";
        expect_no_file_written();
    }
}

} // namespace
