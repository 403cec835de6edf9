// The real binary on a pseudo-terminal of the test's own, where the test is
// the terminal: a model of xterm (the session benchmark's) draws what the
// program sends, and the test decides whether, when and how the terminal
// answers the question whether it repeats a character, how fast it reads
// (a slow line), or that it stops reading altogether. The program must act
// on what it was told, never take an answer for keys, keep held keys from
// running ahead of a slow line, and still end on a signal.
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

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/session_expected.h"
#include "bench/session_screen.h"
#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr SessionKey down_key{.name = "Down", .xterm = "\x1b[B", .pc = {0, 80}, .pc_length = 2};
constexpr SessionKey enter_key{.name = "Enter", .xterm = "\r", .pc = {13, 0}};
constexpr SessionKey escape_key{.name = "ESC", .xterm = "\x1b", .pc = {27, 0}, .escape = true};
constexpr SessionKey f10_key{.name = "F10", .xterm = "\x1b[21~", .pc = {0, 68}, .pc_length = 2};

constexpr std::string_view question = "\n \x1b[b\xc2\xa0\x1b[b\x1b[6n";
constexpr std::string_view request = "\x1b[6n";

// quilon on the slave side of a pseudo-terminal of 80 x 25 in `folder`,
// the test on the master side with the model. The model's answers to the
// program's requests (the question's first) go back as the test says.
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
    const std::string& out() const { return out_; }
    TerminalModel& model() { return model_; }

    // What the terminal does with its answers: sends them as they come,
    // never, or keeps them until the test releases them.
    enum class Answers { all, none, held };
    Answers answers = Answers::all;
    // Bytes the terminal reads a millisecond: a slow line; 0 reads all there is.
    int bytes_per_ms = 0;
    // The most bytes seen written and not yet read, just after a read.
    int most_unread = 0;

    // Reads and draws what comes until `done` holds, or the limit passes.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        auto budget_from = Clock::now();
        std::size_t budget_used = 0;
        while (!done()) {
            if (Clock::now() > end) return false;
            std::size_t room = 4096;
            if (bytes_per_ms > 0) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                                      budget_from)
                                    .count();
                const std::size_t allowed = static_cast<std::size_t>(ms) * bytes_per_ms;
                room = std::min(room, allowed - std::min(allowed, budget_used));
                if (room == 0) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
            }
            pollfd p{.fd = master_, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, 5) <= 0) continue;
            char bytes[4096];
            const ssize_t got = read(master_, bytes, room);
            if (got <= 0) {
                if (errno != EAGAIN) return done();
                continue;
            }
            budget_used += static_cast<std::size_t>(got);
            int unread = 0;
            if (ioctl(master_, FIONREAD, &unread) == 0) most_unread = std::max(most_unread, unread);
            if (bytes_per_ms > 0 && budget_used > 1 << 20) {
                budget_from = Clock::now();
                budget_used = 0;
            }
            out_.append(bytes, static_cast<std::size_t>(got));
            model_feed(model_, {reinterpret_cast<const std::uint8_t*>(bytes),
                                static_cast<std::size_t>(got)});
            pass_answers();
        }
        return true;
    }
    bool pump_until_text(std::string_view text) {
        return pump_until([this, text] { return out_.find(text) != std::string::npos; });
    }
    bool pump_until_shown(const ExpectedScreen& s) {
        return pump_until([this, &s] { return model_shows(model_, s.image, s.column, s.row); });
    }
    void pump_for(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }
    std::string difference(const ExpectedScreen& s) const {
        return model_difference(model_, s.image, s.column, s.row);
    }

    // Sends the answers kept so far, the first of them (the question's) as
    // `first` instead, and from then on every answer as it comes.
    void release_answers(std::string_view first) {
        const std::size_t end = held_.find('R');
        send(first);
        if (end != std::string::npos) send(std::string_view(held_).substr(end + 1));
        held_.clear();
        answers = Answers::all;
    }

    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The wait status once the program has ended, -1 when it has not within
    // the limit; the terminal goes on reading meanwhile.
    int wait_status(std::chrono::milliseconds limit, bool reading = true) {
        const auto end = Clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return status;
            }
            if (Clock::now() > end) return -1;
            if (reading) {
                pump_for(5ms);
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
    }
    // The terminal changes its width, and with it the program repaints.
    void resize(int columns) const {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    bool running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    // The terminal's modes now, against those it had before the program.
    bool modes_as_before() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now.c_iflag == modes_before_.c_iflag && now.c_oflag == modes_before_.c_oflag &&
               now.c_lflag == modes_before_.c_lflag && now.c_cflag == modes_before_.c_cflag;
    }

  private:
    void pass_answers() {
        if (answers == Answers::all) send(model_.replies);
        if (answers == Answers::held) held_ += model_.replies;
        model_.replies.clear();
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    termios modes_before_{};
    std::string out_;
    TerminalModel model_;
    std::string held_;
};

// How often REP follows a character of one byte, and of more than one.
struct Repeats {
    int after_one_byte = 0, after_more = 0;
};

Repeats repeats_in(std::string_view out) {
    Repeats r;
    static const std::regex rep("\x1b\\[[0-9]*b");
    const std::string text(out);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), rep);
         it != std::sregex_iterator(); ++it) {
        const auto at = static_cast<std::size_t>(it->position());
        if (at == 0) continue;
        const auto before = static_cast<std::uint8_t>(text[at - 1]);
        (before < 0x80 ? r.after_one_byte : r.after_more)++;
    }
    return r;
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The whole screen again (a change of size repaints it, with every kind of
// cell), then the keys, each once the screen before it is shown; the last
// ends the program, with status 0.
void repaint_then_type(PtyProgram& program, const std::vector<SessionKey>& keys,
                       const std::vector<ExpectedScreen>& screens) {
    program.resize(81);
    program.pump_for(50ms);
    program.resize(80);
    ASSERT_TRUE(program.pump_until_shown(screens[0])) << program.difference(screens[0]);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        program.send(keys[k].xterm);
        if (k + 1 < keys.size()) {
            ASSERT_TRUE(program.pump_until_shown(screens[k + 1]))
                << "after " << keys[k].name << ":\n"
                << program.difference(screens[k + 1]);
        }
    }
    const int status = program.wait_status(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

class TerminalPty : public testing::Test, protected DemoFolder {
  protected:
    // What the editor shows before each of these keys and after the last.
    std::vector<ExpectedScreen> screens_for(const std::vector<SessionKey>& keys) {
        TempDir replay;
        return expected_screens(keys, replay.path().c_str());
    }
};

// The first frame goes out with the question and never waits for its
// answer: it is the same whether the terminal answers at once, late or
// never, and has no REP. The frames after an answer repeat as it said,
// however late it came, and an answer is never taken for keys.
TEST_F(TerminalPty, TheFirstFrameNeverWaitsForTheAnswerAndLaterFramesRepeatAsItSays) {
    const std::vector<SessionKey> keys = {enter_key, escape_key, f10_key};
    const std::vector<ExpectedScreen> screens = screens_for(keys);
    struct Case {
        std::string answer; // empty: the terminal does not answer
        std::chrono::milliseconds after;
        bool one_byte, more;
    };
    const Case cases[] = {
        {"\x1b[2;5R", 0ms, true, true},   // both repeats moved the cursor
        {"\x1b[2;4R", 0ms, true, false},  // only after the space (as tmux)
        {"\x1b[2;3R", 0ms, false, false}, // neither
        {"", 0ms, false, false},          // no answer at all
        {"\x1b[2;5R", 400ms, true, true}, // an answer long after the first frame
    };
    std::string first_frame;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.answer.empty() ? "no answer" : c.answer.substr(1)) + " after " +
                     std::to_string(c.after.count()) + " ms");
        PtyProgram program(dir.path(), "xterm-256color");
        ASSERT_TRUE(program.started());
        program.answers = c.answer.empty() ? PtyProgram::Answers::none : PtyProgram::Answers::held;
        ASSERT_TRUE(program.pump_until_text(question)) << "the question was not asked";
        const std::size_t asked = program.out().find(question) + question.size();
        if (c.after == 0ms && !c.answer.empty()) program.release_answers(c.answer);
        ASSERT_TRUE(program.pump_until_shown(screens[0])) << program.difference(screens[0]);
        // The first frame's bytes, up to its request, do not depend on the answer.
        const std::size_t frame_end = program.out().find(request, asked);
        ASSERT_NE(frame_end, std::string::npos) << "no request after the first frame";
        const std::string frame = program.out().substr(asked, frame_end - asked);
        EXPECT_EQ(repeats_in(frame).after_one_byte, 0) << "REP before the terminal said it has it";
        if (first_frame.empty()) first_frame = frame;
        EXPECT_EQ(frame, first_frame) << "the first frame waited for the answer";
        if (c.after > 0ms) {
            program.pump_for(c.after);
            program.release_answers(c.answer);
            program.pump_for(50ms);
        }

        const std::size_t later = program.out().size();
        repaint_then_type(program, keys, screens);
        const Repeats r = repeats_in(std::string_view(program.out()).substr(later));
        EXPECT_EQ(r.after_one_byte > 0, c.one_byte);
        EXPECT_EQ(r.after_more > 0, c.more);
        EXPECT_TRUE(program.modes_as_before());
    }
}

// An answer whose ESC comes apart from its rest, by more than the 50 ms a
// lone ESC waits, is still the answer: ESC on the summary would end the
// program, and "[2;5R" typed would open game 2.
TEST_F(TerminalPty, ASplitAnswerIsTakenAsTheAnswerNeverAsKeys) {
    const std::vector<SessionKey> keys = {down_key, enter_key, escape_key, f10_key};
    const std::vector<ExpectedScreen> screens = screens_for(keys);
    for (const auto gap : {60ms, 300ms}) {
        SCOPED_TRACE(std::to_string(gap.count()) + " ms between the ESC and the rest");
        PtyProgram program(dir.path(), "xterm-256color");
        ASSERT_TRUE(program.started());
        program.answers = PtyProgram::Answers::held;
        ASSERT_TRUE(program.pump_until_text(question));
        program.send("\x1b");
        program.pump_for(gap);
        program.release_answers("[2;5R");
        program.pump_for(200ms);
        ASSERT_TRUE(program.running()) << "the answer's ESC was taken for the key";
        ASSERT_TRUE(
            model_shows(program.model(), screens[0].image, screens[0].column, screens[0].row))
            << program.difference(screens[0]);
        const std::size_t later = program.out().size();
        repaint_then_type(program, keys, screens);
        EXPECT_GT(repeats_in(std::string_view(program.out()).substr(later)).after_more, 0)
            << "the split answer was not taken as the answer";
        EXPECT_TRUE(program.modes_as_before());
        expect_no_file_written();
    }
}

// Keys held down over a slow line: the terminal reads 2 bytes a
// millisecond (about 19,200 bit/s) while Down comes every 10 ms. The program
// follows the line (its first frame took long to be shown), writes a frame
// only when the terminal has shown all but the last one, and so one frame
// shows the keys that came meanwhile; the screen they leave is the one the
// keys leave when drawn one by one.
TEST_F(TerminalPty, HeldKeysOverASlowLineAreShownInFewerFramesAndLeaveTheRightScreen) {
    constexpr int held = 40;
    std::vector<SessionKey> keys(held, down_key);
    keys.push_back(f10_key);
    const std::vector<ExpectedScreen> screens = screens_for(keys);
    PtyProgram program(dir.path(), "xterm-256color");
    ASSERT_TRUE(program.started());
    program.bytes_per_ms = 2;
    ASSERT_TRUE(program.pump_until_shown(screens[0])) << program.difference(screens[0]);
    program.pump_for(100ms); // the first frame's answer is back
    const std::size_t before_keys = program.out().size();
    program.most_unread = 0;
    for (int k = 0; k < held; ++k) {
        program.send(down_key.xterm);
        program.pump_for(10ms);
    }
    ASSERT_TRUE(program.pump_until_shown(screens[held])) << program.difference(screens[held]);
    // Each frame draws the highlight bar once: its colour is set once a frame.
    const std::string sent = program.out().substr(before_keys);
    static const std::regex magenta("\x1b\\[(?:[0-9]*;)*45(?:;[0-9]*)*m");
    const auto frames = std::distance(std::sregex_iterator(sent.begin(), sent.end(), magenta),
                                      std::sregex_iterator());
    EXPECT_GE(count_of(sent, request), 2u) << "the frames did not follow the line";
    EXPECT_LE(frames, held / 2) << "too few keys were merged into a frame";
    // Never more than the frame being read and the one after it waiting
    // (each frame ends with its request), where a frame for every key would
    // have filled the terminal's buffer.
    std::size_t largest = 0;
    for (std::size_t from = 0, end = 0; (end = sent.find(request, from)) != std::string::npos;
         from = end + request.size())
        largest = std::max(largest, end + request.size() - from);
    EXPECT_LE(program.most_unread, static_cast<int>(3 * largest))
        << "the frames ran ahead of the line";
    EXPECT_GE(count_of(sent, request), 2u) << "the frames did not follow the line";
    program.send(f10_key.xterm);
    const int status = program.wait_status(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(program.modes_as_before());
}

// Keys held in the hex dump over a slow line (4 bytes a millisecond), each
// moving the whole dump: the answers to the first frame tell the line's
// speed, and from then on a frame goes out row by row and the keys that
// come cut it short, so whenever a key comes the line holds little more
// than a row, and after the last one the screen waits for one frame only
// (sent whole, a frame may have just gone out when it comes).
TEST_F(TerminalPty, HeldKeysCutAFrameShortSoTheLastKeyWaitsBehindNoStaleRows) {
    constexpr SessionKey f3_key{.name = "F3", .xterm = "\x1bOR", .pc = {0, 61}, .pc_length = 2};
    constexpr SessionKey plus_key{.name = "+", .xterm = "+", .pc = {'+', 0}};
    constexpr SessionKey minus_key{.name = "-", .xterm = "-", .pc = {'-', 0}};
    constexpr int held = 150;
    std::vector<SessionKey> keys = {enter_key, f3_key};
    for (int k = 0; k < held; ++k)
        keys.push_back(k / 22 % 2 == 0 ? plus_key : minus_key);
    keys.insert(keys.end(), {escape_key, escape_key, f10_key});
    const std::vector<ExpectedScreen> screens = screens_for(keys);
    PtyProgram program(dir.path(), "xterm-256color");
    ASSERT_TRUE(program.started());
    program.bytes_per_ms = 4;
    ASSERT_TRUE(program.pump_until_shown(screens[0])) << program.difference(screens[0]);
    program.send(enter_key.xterm);
    ASSERT_TRUE(program.pump_until_shown(screens[1])) << program.difference(screens[1]);
    const std::size_t before_dump = program.out().size();
    program.send(f3_key.xterm);
    ASSERT_TRUE(program.pump_until_shown(screens[2])) << program.difference(screens[2]);
    program.pump_for(100ms); // the dump's answer is back
    const int whole_screen = static_cast<int>(program.out().size() - before_dump);
    program.most_unread = 0;
    for (int k = 0; k < held; ++k) {
        program.send(keys[static_cast<std::size_t>(2 + k)].xterm);
        program.pump_for(10ms);
    }
    // A row or two at most was ever waiting on the line, where a frame
    // sent whole puts a whole screen there.
    EXPECT_LE(program.most_unread, whole_screen / 4) << "a whole screen is " << whole_screen;
    ASSERT_TRUE(program.pump_until_shown(screens[2 + held]))
        << program.difference(screens[2 + held]);
    for (const SessionKey* key : {&escape_key, &escape_key}) {
        program.send(key->xterm);
        program.pump_for(200ms);
    }
    program.send(f10_key.xterm);
    const int status = program.wait_status(20s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(program.modes_as_before());
}

TEST_F(TerminalPty, TheLinuxConsoleIsNotAskedAndGetsNoRepeat) {
    PtyProgram program(dir.path(), "linux");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.pump_until_text("Saved Game Summary"));
    EXPECT_EQ(program.out().find("\x1b[6n"), std::string::npos);
    program.send("\x1b[21~");
    EXPECT_EQ(WEXITSTATUS(program.wait_status(10s)), 0);
    EXPECT_EQ(repeats_in(program.out()).after_one_byte, 0);
}

// A terminal that stops reading fills up; the program then waits for room
// to write, and an ending signal must still end it at once, with the modes
// given back and the signal's own status.
TEST_F(TerminalPty, ATerminalThatStopsReadingDoesNotHoldOffAnEndingSignal) {
    const std::vector<ExpectedScreen> screens = screens_for({f10_key});
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtyProgram program(dir.path(), "xterm-256color");
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.pump_until_shown(screens[0]));
        // From here nothing is read. Each change of size repaints the whole
        // screen (some 1,200 bytes), so 300 of them are far more than a
        // pseudo-terminal holds (64 kB and 4 kB on Linux).
        for (int i = 0; i < 300; ++i) {
            program.resize(i % 2 == 0 ? 81 : 80);
            std::this_thread::sleep_for(1ms);
        }
        kill(program.pid(), signal_number);
        const int status = program.wait_status(1s, false);
        ASSERT_NE(status, -1) << "still running a second after the signal";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(program.modes_as_before()) << "the terminal's modes were not given back";
        expect_no_file_written();
    }
}

} // namespace
