// The terminal end at its edges, with the real binary: output to a pipe
// (plain lines, no escape sequence), input that ends, a terminal too small
// that is asked to grow (and grows, or not), the modes given back and the
// shell's line below the frame after a normal end and after a failed save,
// and a terminal that hangs up. The terminal here is a pseudo-terminal of
// the test's own, which plays the terminal's part.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support.h"

namespace {

using namespace std::chrono_literals;

// quilon on a pseudo-terminal of the given size that is not its controlling
// terminal, so a hang-up reaches it as the end of its input.
class PtyRun {
  public:
    // `term` is the TERM the program gets; nullptr leaves it unset.
    PtyRun(const std::string& folder, int columns, int rows, const char* term = "xterm") {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string slave_name = ptsname(master_);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
        slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        tcgetattr(slave_, &before_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            close(master_);
            close(slave_);
            const int fd = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (chdir(folder.c_str()) != 0) _exit(126);
            if (term) {
                setenv("TERM", term, 1);
            } else {
                unsetenv("TERM");
            }
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("COLORTERM");
            execl(QUILON_BINARY, QUILON_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_master();
        if (slave_ >= 0) close(slave_);
    }
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    bool started() const { return pid_ > 0; }
    // The terminal changes its size, as a window does when asked to grow.
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    const std::string& output() const { return output_; }

    // Reads what the program writes until `text` has come (or 10 s passed).
    bool read_until(std::string_view text) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            read_some(100);
        }
        return true;
    }
    // Forgets what was read so far, so read_until looks only at what comes next.
    void forget_output() { output_.clear(); }
    void type(std::string_view keys) {
        if (write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "write to the terminal";
    }
    void close_slave() {
        close(slave_);
        slave_ = -1;
    }
    void close_master() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    // The exit status (128 + signal for a signal), reading the rest of the output.
    int wait_for_end() {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (master_ >= 0)
                read_some(20);
            else
                usleep(20000);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                while (master_ >= 0 && read_some(0)) {
                }
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
        }
        ADD_FAILURE() << "the program did not end; it wrote:\n" << output_;
        return -1;
    }
    bool modes_as_before() {
        termios now{};
        if (tcgetattr(slave_, &now) != 0) return false;
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
               now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
               now.c_cc[VMIN] == before_.c_cc[VMIN] && now.c_cc[VTIME] == before_.c_cc[VTIME];
    }

  private:
    bool read_some(int wait_ms) {
        pollfd p{.fd = master_, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, wait_ms) <= 0) return false;
        char buffer[4096];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    termios before_{};
    std::string output_;
};

class TerminalPlain : public testing::Test, protected DemoFolder {};

TEST_F(TerminalPlain, OutputToAPipeIsPlainLinesWithoutEscapeSequences) {
    TempDir empty;
    const RunResult missing = run_quilon(empty.path(), {});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "FATAL ERROR:  Unable to open SAVEGAME.WC2\n");

    const RunResult refused = run_quilon(dir.path(), {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.starts_with("FATAL ERROR:  Incompatible video display system\n"))
        << refused.out;
    EXPECT_EQ(refused.out.find('\x1b'), std::string::npos);
}

TEST_F(TerminalPlain, InputThatEndsEndsTheProgramWritingNoFile) {
    // Standard input is /dev/null: the summary's first read finds the end.
    const RunResult run = run_quilon(dir.path(), {"-ASSUME"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("the input has ended; no file was written"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    expect_no_file_written();
}

TEST_F(TerminalPlain, ATerminalTheProgramCannotUseIsRefusedWithWhatItNeeds) {
    struct Case {
        int columns, rows;
        const char* term;
        std::string_view problem;
    };
    const Case cases[] = {
        {80, 24, "xterm",
         "The terminal is 80 x 24; QUILON needs at least 80 x 25: make the window one row taller, "
         "or start QUILON with /ASSUME to try anyway."},
        {70, 20, "xterm",
         "The terminal is 70 x 20; QUILON needs at least 80 x 25: make the window "
         "10 columns wider and 5 rows taller"},
        {79, 40, "xterm", "make the window one column wider, or"},
        {80, 25, nullptr, "TERM is not set"},
        {80, 25, "dumb", "TERM is \"dumb\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.columns << " x " << c.rows << " " << (c.term ? c.term : "no TERM"));
        PtyRun run(dir.path(), c.columns, c.rows, c.term);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_for_end(), 1);
        // The message, then once the terminal is back the line that says why.
        const std::size_t fatal =
            run.output().find("FATAL ERROR:  Incompatible video display system\r\n");
        EXPECT_NE(fatal, std::string::npos) << run.output();
        EXPECT_GT(run.output().find(c.problem), fatal) << run.output();
        // Nothing was drawn. A terminal too small was asked to grow (this one
        // ignores it) and then for its old size back; no other sequence.
        std::string requests;
        if (c.term && std::string_view(c.term) == "xterm") {
            requests = "\x1b[8;" + std::to_string(std::max(c.rows, 25)) + ";" +
                       std::to_string(std::max(c.columns, 80)) + "t\x1b[8;" +
                       std::to_string(c.rows) + ";" + std::to_string(c.columns) + "t";
        }
        std::string sequences;
        for (std::size_t at = run.output().find('\x1b'); at != std::string::npos;
             at = run.output().find('\x1b', at + 1)) {
            sequences += run.output().substr(at, run.output().find('t', at) + 1 - at);
        }
        EXPECT_EQ(sequences, requests) << testing::PrintToString(run.output());
        EXPECT_TRUE(run.modes_as_before());
        expect_no_file_written();
    }
}

TEST_F(TerminalPlain, ATerminalThatGrowsWhenAskedGetsTheScreenAndItsSizeBackAtTheEnd) {
    PtyRun run(dir.path(), 80, 24);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("\x1b[8;25;80t")) << testing::PrintToString(run.output());
    run.resize(80, 25);
    ASSERT_TRUE(run.read_until("Saved Game Summary")) << testing::PrintToString(run.output());
    run.type("\x1b");
    EXPECT_EQ(run.wait_for_end(), 0);
    // The old size asked back, then the shell's line below the frame.
    EXPECT_TRUE(run.output().ends_with("\x1b[8;24;80t\x1b[25;1H\r\n"))
        << testing::PrintToString(run.output().substr(run.output().size() - 60));
    EXPECT_TRUE(run.modes_as_before());
    expect_no_file_written();
}

TEST_F(TerminalPlain, ANormalEndLeavesTheScreenAndGivesTheModesBack) {
    PtyRun run(dir.path(), 80, 25);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Saved Game Summary")) << run.output();
    // Autowrap off and Alt as ESC first, then a cleared screen in the terminal's own colours.
    EXPECT_TRUE(run.output().starts_with("\x1b[?7l\x1b[?1036h\x1b[m\x1b[H\x1b[2J"))
        << testing::PrintToString(run.output().substr(0, 40));
    EXPECT_FALSE(run.modes_as_before()) << "raw mode while running";
    run.type("\x1b");
    EXPECT_EQ(run.wait_for_end(), 0);
    // The cursor goes to column 1 of row 25, the modes are given back, and
    // the shell's prompt comes on a fresh line below the frame.
    EXPECT_TRUE(run.output().ends_with("\x1b[25H\x1b[m\x1b[?7h\x1b[?1036l\x1b[?25h\x1b[25;1H\r\n"))
        << testing::PrintToString(run.output().substr(run.output().size() - 40));
    EXPECT_TRUE(run.modes_as_before());
    expect_no_file_written();
}

// A save that fails keeps the edits: the summary says why in the place of
// the quit question and stays; once the player has fixed the cause from
// another shell, ESC saves.
TEST_F(TerminalPlain, AFailedSaveKeepsTheEditsAndESCTriesAgain) {
    std::filesystem::create_directory(dir.file("SAVEGAME.WBK")); // no backup can be written
    PtyRun run(dir.path(), 80, 25);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Saved Game Summary")) << run.output();
    run.type("\r");
    ASSERT_TRUE(run.read_until("Debriefing")) << run.output();
    run.type("+\x1b");
    ASSERT_TRUE(run.read_until("Saved Game Summary")) << run.output();
    run.type("\x1b");
    ASSERT_TRUE(run.read_until("Unable to save changes: the backup is a folder")) << run.output();
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), loaded);
    std::filesystem::remove(dir.file("SAVEGAME.WBK"));
    run.type("\x1b");
    EXPECT_EQ(run.wait_for_end(), 0);
    EXPECT_TRUE(run.modes_as_before());
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), loaded);
    EXPECT_NE(read_file(dir.file("SAVEGAME.WC2")), loaded);
}

TEST_F(TerminalPlain, AHangUpEndsTheProgramWritingNoFile) {
    PtyRun run(dir.path(), 80, 25);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Saved Game Summary")) << run.output();
    run.type("\r");
    ASSERT_TRUE(run.read_until("Debriefing")) << run.output();
    run.forget_output();
    run.type("+"); // an edit, so a save would write both files
    ASSERT_TRUE(run.read_until("SOP 1")) << run.output();
    run.close_slave();
    run.close_master();
    EXPECT_EQ(run.wait_for_end(), 1);
    expect_no_file_written();
}

} // namespace
