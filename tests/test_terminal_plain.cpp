// The terminal end at its edges, with the real binary: output to a pipe
// (plain lines, no escape sequence) and a fatal message on standard error
// too, input that ends, a terminal too small that is asked to grow (and
// grows, or not: 80 x 24 runs without the frame's bottom line, the file's
// name in the window's title), the terminal given back by the same bytes on
// every way out, and a terminal that hangs up. The terminal here is a
// pseudo-terminal of the test's own, which plays the terminal's part and
// answers nothing.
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
    // `term` is the TERM the program gets; nullptr leaves it unset. With
    // `input_from_pipe` standard input is a pipe the test writes and closes.
    PtyRun(const std::string& folder, int columns, int rows, const char* term = "xterm",
           const std::vector<std::string>& args = {}, bool input_from_pipe = false) {
        int input[2] = {-1, -1};
        if (input_from_pipe && pipe(input) != 0) return;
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
            dup2(input_from_pipe ? input[0] : fd, 0);
            if (input_from_pipe) close(input[1]);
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
            std::vector<std::string> words = {QUILON_BINARY};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(QUILON_BINARY, argv.data());
            _exit(127);
        }
        if (input_from_pipe) {
            close(input[0]);
            input_ = input[1];
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_master();
        close_input();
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
    pid_t pid() const { return pid_; }
    // Standard input ends, where it is the test's pipe.
    void close_input() {
        if (input_ >= 0) close(input_);
        input_ = -1;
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
    int input_ = -1;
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
    EXPECT_EQ(refused.out, "FATAL ERROR:  Incompatible video display system\nStandard input is "
                           "not a terminal: QUILON needs to run in a terminal of at least 80 x "
                           "24.\n")
        << "each line once, where standard error is the same pipe";
}

// A shell's user who sends the output elsewhere still sees why the program
// ended: a fatal message from before the screen was drawn, and the line
// after it that says what the display check found, go to standard output
// and to standard error alike.
TEST_F(TerminalPlain, AFatalMessageBeforeTheScreenIsOnStandardErrorWhenOutputIsNotTheTerminal) {
    const std::string program = "'" + std::string(QUILON_BINARY) + "'";
    TempDir empty;
    const RunResult missing =
        run_command({"sh", "-c", program + " nothere >/dev/null"}, empty.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "FATAL ERROR:  Unable to open NOTHERE.WC2\n");

    const std::string both = "FATAL ERROR:  Incompatible video display system\nStandard input is "
                             "not a terminal: QUILON needs to run in a terminal of at least 80 x "
                             "24.\n";
    const RunResult refused = run_command({"sh", "-c", program + " >out.txt"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, both) << "standard error";
    EXPECT_EQ(read_text(dir.file("out.txt")), both) << "standard output";
    std::filesystem::remove(dir.file("out.txt"));
    expect_no_file_written();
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
        {80, 23, "xterm",
         "The terminal is 80 x 23; QUILON needs at least 80 x 24: make the window one row taller, "
         "or start a terminal of 80 x 25 (xterm -geometry 80x25), or start QUILON with /ASSUME "
         "to try anyway.\r\n"},
        {70, 20, "xterm",
         "The terminal is 70 x 20; QUILON needs at least 80 x 24: make the window "
         "10 columns wider and 4 rows taller, or"},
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
    EXPECT_EQ(run.output().find("\x1b]2;"), std::string::npos) << "all 25 rows: no title";
    EXPECT_TRUE(run.modes_as_before());
    expect_no_file_written();
}

// A stock xterm opens at 80 x 24 and does not grow when asked: the program
// runs on it all the same, every row but the frame's bottom line, whose
// file name goes to the window's title over the player's own where the
// kind of terminal keeps a stack of titles, and nowhere else.
TEST_F(TerminalPlain, AtEightyByTwentyFourThatDoesNotGrowAllButTheBottomLineIsShown) {
    const std::string odd_name = "a\x1b]0;x\x07"
                                 "b\x9c.wc2";
    write_file(dir.file(odd_name), loaded);
    struct Case {
        const char* term;
        std::vector<std::string> args;
        std::string title; // empty: the title is left alone
    };
    const Case cases[] = {
        {"xterm", {}, "QUILON - SAVEGAME.WC2"},
        {"xterm-256color", {odd_name}, "QUILON - A]0;XB.WC2"}, // no byte of it can end the title
        {"tmux-256color", {}, "QUILON - SAVEGAME.WC2"},
        {"vt220", {}, ""},
        {"screen", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtyRun run(dir.path(), 80, 24, c.term, c.args);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.read_until("Saved Game Summary")) << testing::PrintToString(run.output());
        const std::string& out = run.output();
        const std::string pushed = c.title.empty() ? "" : "\x1b[22;0t\x1b]2;" + c.title + "\x1b\\";
        const std::string popped = c.title.empty() ? "" : "\x1b[23;0t";
        if (std::string_view(c.term).starts_with("xterm")) {
            EXPECT_TRUE(out.starts_with("\x1b[8;25;80t\x1b[?7l\x1b[?1036h" + pushed +
                                        "\x1b[m\x1b[H\x1b[2J"))
                << testing::PrintToString(out.substr(0, 80));
        }
        EXPECT_EQ(out.find("\x1b]"), c.title.empty() ? std::string::npos : out.find(pushed) + 7)
            << "one title, or none";
        EXPECT_EQ(out.find("WC2 "), std::string::npos) << "the bottom line was drawn";
        run.type("\x1b");
        EXPECT_EQ(run.wait_for_end(), 0);
        EXPECT_TRUE(run.output().ends_with("\x1b[?25h" + popped + "\x1b[8;24;80t\x1b[25;1H\r\n"))
            << testing::PrintToString(run.output().substr(run.output().size() - 60));
        EXPECT_TRUE(run.modes_as_before());
    }
    std::filesystem::remove(dir.file(odd_name));
    expect_no_file_written();
}

// Every way out gives the terminal back with the same bytes, after the
// last frame: the modes, the title, the size asked back, the shell's line
// below the frame (before the screen was drawn, only what was sent is
// undone); a signal's handler adds a reset of the scroll region, which a
// frame it cut short may have left set.
TEST_F(TerminalPlain, EveryWayOutGivesTheTerminalBackWithTheSameBytes) {
    const std::string modes = "\x1b[m\x1b[?7h\x1b[?1036l\x1b[?25h\x1b[23;0t";
    const std::string size_back = "\x1b[8;24;80t";
    const std::string below = "\x1b[25;1H\r\n";
    {
        SCOPED_TRACE("a normal end");
        PtyRun run(dir.path(), 80, 24);
        ASSERT_TRUE(run.read_until("Saved Game Summary"));
        run.type("\x1b[21~");
        EXPECT_EQ(run.wait_for_end(), 0);
        EXPECT_TRUE(run.output().ends_with(modes + size_back + below))
            << testing::PrintToString(run.output().substr(run.output().size() - 60));
    }
    {
        SCOPED_TRACE("a fatal end");
        // Before the screen: only the size was asked for, so only it is asked
        // back, and the message follows as plain text.
        PtyRun run(dir.path(), 80, 23);
        EXPECT_EQ(run.wait_for_end(), 1);
        EXPECT_NE(
            run.output().find("\x1b[8;23;80tFATAL ERROR:  Incompatible video display system\r\n"),
            std::string::npos)
            << testing::PrintToString(run.output());
    }
    {
        SCOPED_TRACE("a signal");
        PtyRun run(dir.path(), 80, 24);
        ASSERT_TRUE(run.read_until("Saved Game Summary"));
        kill(run.pid(), SIGTERM);
        EXPECT_EQ(run.wait_for_end(), 128 + SIGTERM);
        EXPECT_TRUE(run.output().ends_with(modes + "\x1b[r" + size_back + below))
            << testing::PrintToString(run.output().substr(run.output().size() - 60));
    }
    {
        SCOPED_TRACE("the input ended");
        // Keys from a pipe, so the program is told to draw whatever the
        // display; the terminal keeps its own modes, and turns LF into CR LF.
        PtyRun run(dir.path(), 80, 24, "xterm", {"/ASSUME"}, true);
        ASSERT_TRUE(run.read_until("Saved Game Summary"));
        run.close_input();
        EXPECT_EQ(run.wait_for_end(), 1);
        EXPECT_TRUE(run.output().ends_with(modes + "\x1b[25;1H\r\r\n" +
                                           "QUILON: the input has ended; no file was written.\r\n"))
            << testing::PrintToString(run.output().substr(run.output().size() - 90));
    }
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
