// The real binary on a real terminal: quilon in a private tmux server of
// 80 x 25, keys sent as tmux sends them, the screen read back with
// capture-pane, polled with a time limit. A small shell around the program
// records the terminal's modes (stty -g) before and after it and its exit
// status, so every way out is checked to give the terminal back.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/files.h"
#include "editor/summary.h"
#include "savedata/slot.h"
#include "tests/support.h"
#include "tests/tmux.h"
#include "tools/fixture.h"

namespace {

bool have_tmux() {
    return run_command({"tmux", "-V"}).status == 0;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program in `dir` with the demo file, between two records of the
// terminal's modes; its status goes on to the pane's own record.
std::string wrapped(const TempDir& dir, const std::string& env = "") {
    const std::string d = "'" + dir.path() + "'";
    return "cd " + d + " && ulimit -c 0; stty -g > stty.before; env LANG=C.UTF-8 " + env + " '" +
           QUILON_BINARY + "'; s=$?; stty -g > stty.after; (exit $s)";
}

void expect_terminal_given_back(const TempDir& dir) {
    const std::string before = read_text(dir.file("stty.before"));
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_text(dir.file("stty.after")), before)
        << "the terminal's modes are not as they were";
}

// The game whose summary line carries the magenta highlight, or -1.
int highlighted_game(Tmux& t) {
    const std::vector<std::string> rows = t.rows(true);
    for (int game = 0; game <= 8; ++game) {
        const std::size_t row = static_cast<std::size_t>(game) + 6; // game k on screen row k + 7
        if (row < rows.size() && rows[row].find("\x1b[45m") != std::string::npos) return game;
    }
    return -1;
}

void wait_for_highlight(Tmux& t, int game) {
    int last = -1;
    const bool ok = poll_until([&] { return (last = highlighted_game(t)) == game; });
    EXPECT_TRUE(ok) << "highlight on " << last << ", wanted " << game << "\n" << t.screen();
}

SaveSet demo_set() {
    SaveSet set{};
    make_demo_set(set);
    return set;
}

class TerminalTmux : public testing::Test, protected DemoFolder {
  protected:
    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(TerminalTmux, KeysActAsThePcKeysOnEveryScreen) {
    Tmux t(wrapped(dir));
    t.wait_for_text("Saved Game Summary");
    wait_for_highlight(t, 0);
    t.keys({"Down"});
    wait_for_highlight(t, 1);
    t.keys({"S-Down"});
    wait_for_highlight(t, 2);
    t.keys({"S-Up"});
    wait_for_highlight(t, 1);
    t.keys({"Up"});
    wait_for_highlight(t, 0);
    t.keys({"Up"});
    wait_for_highlight(t, 8);
    const std::string at_eight = t.screen(true);
    t.keys({"M-x"}); // Alt+X gives 0 and 45, "-": up, not an end
    wait_for_highlight(t, 7);

    // Keys the summary has no use for leave it as it is; Down then shows game 8.
    t.keys({"Home", "End", "IC", "DC", "PPage", "NPage", "F1", "F2", "F5", "F9", "F11", "F12",
            "C-Left", "M-Up", "C-c", "C-z", "C-\\"});
    t.bytes("\x1b[99~\x1b[<0;10;5M\x1b[I\x1b[O\x1b[200~\x1b[201~\x1b[?1;2c");
    t.bytes("\x1b]11;rgb:0000/0000/0000\x07\x1bP1$r0m\x1b\\");
    t.keys({"Down"});
    wait_for_highlight(t, 8);
    EXPECT_EQ(t.screen(true), at_eight);
    t.keys({"Up"});
    wait_for_highlight(t, 7);

    t.keys({"Enter"});
    t.wait_for_text("Game              7");
    for (const auto& [key, title] : std::vector<std::pair<std::string, std::string>>{
             {"F1", "Press ESC to return to the pilot display"},
             {"F2", "Series    Mission 1"},
             {"F3", " 7-000)"},
             {"F4", "Hex dump"},
             {"F5", "Zero   "}}) {
        t.keys({key});
        t.wait_for_text(title);
        t.keys({"Escape"});
        t.wait_without(title);
        t.wait_for_text("Game              7");
    }
    t.keys({"NPage"});
    t.wait_for_text("Game              8");
    t.keys({"Down", "Right", "Down", "Left"}); // marks Series, then Kills in section 1, then Series
    const std::string series_marked = t.wait_for(
        [](const std::string& s) {
            const std::size_t at = s.find("Series");
            const std::size_t green = s.find("\x1b[92m", at);
            return at != std::string::npos && green != std::string::npos && green < at + 40;
        },
        true, "Series marked in light green");
    t.keys({"PPage"});
    t.wait_for_text("Game              7");

    // No key below may act on the pilot display: an ESC would leave it, a
    // digit open another game, "+" or "-" edit a field.
    t.keys({"Home", "End", "IC", "DC", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "S-F1", "C-F2",
            "M-F3", "C-Up", "M-Down", "C-PPage", "C-c"});
    t.bytes("\x1b[99~\x1b[1;99A\x1b[<0;3;4M\x1b[M !!\x1b[I\x1b[200~\x1b[201~\x1b[?62;c");
    t.bytes("\x1b]0;title\x07\x1b_Gi=1\x1b\\\x1b[24;80R");
    t.keys({"NPage"});
    t.wait_for_text("Game              8");
    EXPECT_EQ(t.screen(true), series_marked);

    t.keys({"Escape"});
    t.wait_for_text("Saved Game Summary");
    wait_for_highlight(t, 8);
    t.keys({"F10"});
    EXPECT_EQ(t.wait_exit(), 0);
    expect_terminal_given_back(dir);
    expect_no_file_written();
    // The last screen stays, and the shell's output starts on a fresh line
    // below it: in a pane of 25 rows the frame moves up by one, so its bottom
    // line stands whole on row 24 with the shell's line under it.
    const std::vector<std::string> rows = t.rows();
    ASSERT_GE(rows.size(), 24u);
    EXPECT_NE(rows[5].find("Gateway patrol"), std::string::npos) << t.screen();
    EXPECT_TRUE(rows[23].starts_with("\u2514\u2500")) << t.screen();
    EXPECT_TRUE(rows[23].ends_with("\u2500\u2518")) << t.screen();
}

TEST_F(TerminalTmux, ResizingBelowTheSizeAndBackGivesTheScreenBackCellForCell) {
    Tmux t(wrapped(dir));
    t.wait_for_text("Saved Game Summary");
    t.keys({"Down", "Down"});
    wait_for_highlight(t, 2);
    const std::string before = t.screen(true);
    t.tmux({"resize-window", "-t", "t", "-x", "70", "-y", "20"});
    const std::string small = t.wait_for_text("QUILON needs a terminal of at least 80 x 24");
    EXPECT_NE(small.find("this one is 70 x 20"), std::string::npos);
    t.keys({"Down"}); // a key the player cannot see act is not taken
    t.tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
    t.wait_for([&before](const std::string& s) { return s == before; }, true, "the same screen");
    t.keys({"Down"});
    wait_for_highlight(t, 3);
}

// tmux sizes its panes itself and ignores the request to grow, so a pane of
// 80 x 24 runs the program on 24 rows: every screen as on 80 x 25 but for
// the frame's bottom line, the file's name in the pane's title meanwhile
// (tmux keeps a stack of titles) and the old title back at the end. Made
// 80 x 25, the pane shows the whole screen, and 24 rows again after that.
TEST_F(TerminalTmux, AtEightyByTwentyFourEachScreenIsTheTopOfTheOneAtEightyByTwentyFive) {
    TempDir second;
    write_file(second.file("SAVEGAME.WC2"), loaded);
    const std::string titled = "printf '\\033]2;before\\033\\\\'; ";
    Tmux full(titled + wrapped(dir, "TERM=tmux-256color"));
    Tmux part(titled + wrapped(second, "TERM=tmux-256color"), "", 24);
    auto title = [](const Tmux& t) {
        return t.tmux({"display", "-p", "-t", "t", "#{pane_title}"}).out;
    };
    auto same_top = [&](std::size_t rows) {
        part.wait_for(
            [&](const std::string&) {
                const std::vector<std::string> a = full.rows(true), b = part.rows(true);
                return a.size() >= rows && b.size() >= rows &&
                       std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(rows),
                                  b.begin());
            },
            true, "the same " + std::to_string(rows) + " rows as at 80 x 25");
    };
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"", "Saved Game Summary"}, {"Down", "Saved Game Summary"},
        {"Enter", "Kill Points"},   {"F3", " 1-000)"},
        {"Escape", "Kill Points"},  {"Escape", "Saved Game Summary"}};
    for (const auto& [key, text] : steps) {
        SCOPED_TRACE(key);
        if (!key.empty()) {
            full.keys({key});
            part.keys({key});
        }
        full.wait_for_text(text);
        part.wait_for_text(text);
        same_top(24);
    }
    EXPECT_EQ(title(part), "QUILON - SAVEGAME.WC2\n");
    EXPECT_EQ(title(full), "before\n") << "the title changed where the bottom line shows the name";
    EXPECT_EQ(part.rows().size(), 24u);
    part.tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
    same_top(25);
    part.tmux({"resize-window", "-t", "t", "-x", "80", "-y", "24"});
    part.wait_for([&](const std::string& s) { return s.find("SAVEGAME.WC2") == std::string::npos; },
                  false, "24 rows again");
    same_top(24);
    full.keys({"F10"});
    part.keys({"F10"});
    EXPECT_EQ(full.wait_exit(), 0);
    EXPECT_EQ(part.wait_exit(), 0);
    EXPECT_EQ(title(part), "before\n");
    expect_terminal_given_back(second);
    expect_no_file_written();
}

TEST_F(TerminalTmux, StopAndContinueGiveTheTerminalBackAndThenTheScreen) {
    // An interactive shell with job control, so the stopped program's shell takes the terminal.
    Tmux t("env PS1='ready$ ' sh -i");
    t.wait_for_text("ready$");
    t.keys({"cd '" + dir.path() + "' && env LANG=C.UTF-8 '" + QUILON_BINARY + "'", "Enter"});
    t.wait_for_text("Saved Game Summary");
    t.keys({"Down"});
    wait_for_highlight(t, 1);
    const std::string before = t.screen(true);
    const pid_t pid = t.program_pid();
    ASSERT_GT(pid, 0);

    kill(pid, SIGTSTP);
    ASSERT_TRUE(poll_until([pid] {
        return read_text("/proc/" + std::to_string(pid) + "/stat").find(") T ") !=
               std::string::npos;
    })) << "the program did not stop";
    // The shell is back: its commands run on a terminal in its normal modes.
    t.keys({"echo \"$(stty -a | tr ' ;' '\\n\\n' | grep -c -x -e icanon -e echo -e isig -e icrnl "
            "-e opost -e ixon) normal modes\"",
            "Enter"});
    t.wait_for_text("6 normal modes");
    t.keys({"clear", "Enter"});
    t.wait_without("Saved Game Summary");

    t.keys({"fg", "Enter"});
    t.wait_for([&before](const std::string& s) { return s == before; }, true, "the screen back");
    t.keys({"Down"});
    wait_for_highlight(t, 2);
}

TEST_F(TerminalTmux, SignalsFromOutsideEndTheProgramWritingNoFile) {
    const std::vector<std::pair<int, int>> signals = {
        {SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}, {SIGQUIT, 131}, {SIGSEGV, 139}};
    for (const auto& [signal_number, status] : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        Tmux t(wrapped(dir));
        t.wait_for_text("Saved Game Summary");
        t.keys({"Enter"});
        t.wait_for_text("Game              0");
        t.keys({"+"}); // an edit: ESC would now save
        t.wait_for_text("SOP 1");
        const pid_t pid = t.program_pid();
        ASSERT_GT(pid, 0);
        kill(pid, signal_number);
        EXPECT_EQ(t.wait_exit(), status);
        expect_terminal_given_back(dir);
        expect_no_file_written();
    }
}

TEST_F(TerminalTmux, ClosingThePaneEndsTheProgramWritingNoFile) {
    Tmux t(wrapped(dir));
    t.wait_for_text("Saved Game Summary");
    t.keys({"Enter"});
    t.wait_for_text("Game              0");
    t.keys({"+"});
    t.wait_for_text("SOP 1");
    const pid_t pid = t.program_pid();
    ASSERT_GT(pid, 0);
    t.tmux({"kill-pane", "-t", "t"});
    EXPECT_TRUE(poll_until([pid] {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    })) << "the program is still running after its terminal went away";
    expect_no_file_written();
}

TEST_F(TerminalTmux, ControlBytesInAGameNameShowAsGlyphsAndDriveNothing) {
    SaveSet set = demo_set();
    put_text(set[0], field::game_name, "\x1b]2;pwned\x07\x1b[2J\x01\x7f\x9b\x0d\x0a!");
    write_file(dir.file("SAVEGAME.WC2"), set);
    Tmux t(wrapped(dir));
    t.wait_for_text("Saved Game Summary");
    const std::vector<std::string> rows = t.rows();
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(rows[6],
              "│  0     ←]2;pwned•←[2J☺⌂¢♪◙!                Enigma          1          A      │");
    EXPECT_TRUE(rows[0].starts_with("┌───── QUILON Ver 1.3 ────")) << rows[0];
    EXPECT_NE(rows[7].find("1     Before the nebula run"), std::string::npos);
    EXPECT_TRUE(rows[24].starts_with("└──────── SAVEGAME.WC2 ─")) << rows[24];
    EXPECT_EQ(t.tmux({"display", "-p", "-t", "t", "#{pane_title}"}).out.find("pwned"),
              std::string::npos)
        << "the name set the terminal's title";
    t.keys({"Enter"});
    t.wait_for_text("←]2;pwned•←[2J☺⌂¢♪◙!");
    t.keys({"Escape"});
    t.wait_for_text("Saved Game Summary");
    t.keys({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0);
    expect_terminal_given_back(dir);
}

// What the summary saves after these keys, typed one at a time on the
// scripted console: the save file's bytes.
std::vector<std::uint8_t> saved_after_typing(const SaveSet& set, const std::string& script) {
    TempDir typed;
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s",
                  typed.file("SAVEGAME.WC2").c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s",
                  typed.file("SAVEGAME.WBK").c_str());
    write_file(typed.file("SAVEGAME.WC2"), set);
    load_into_editor(set);
    load_save_file(editor); // the file's identity, as start-up takes it
    start_script(script);
    run_summary(editor);
    return read_file(typed.file("SAVEGAME.WC2"));
}

TEST_F(TerminalTmux, APasteOfTenThousandKeysActsOnEveryKeyInOrder) {
    constexpr int pluses = 10000;
    const std::vector<std::uint8_t> typed =
        saved_after_typing(demo_set(), "<Enter><Right>" + std::string(pluses, '+') + "<Esc><Esc>");
    SaveSet expected{};
    std::copy(typed.begin(), typed.end(), expected.data()->data());
    const std::string missions = " " + std::to_string(get_word(expected[0], field::missions));
    ASSERT_NE(get_word(expected[0], field::missions), get_word(demo_set()[0], field::missions));

    Tmux t(wrapped(dir));
    t.wait_for_text("Saved Game Summary");
    t.keys({"Enter"});
    t.wait_for_text("Game              0");
    t.keys({"Right"}); // the counters: Missions marked
    t.tmux({"set-buffer", "-b", "paste", std::string(pluses, '+')});
    t.tmux({"paste-buffer", "-b", "paste", "-t", "t"});
    t.wait_for(
        [&missions](const std::string& screen) {
            const std::size_t row = screen.find("Missions");
            const std::size_t end = screen.find('\n', row);
            return row != std::string::npos &&
                   screen.substr(row, end - row).find(missions + " ") != std::string::npos;
        },
        false, "Missions at" + missions);
    t.keys({"Escape"});
    t.wait_for_text("Saved Game Summary");
    t.keys({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0);
    expect_terminal_given_back(dir);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), typed)
        << "the pasted keys saved another file than the same keys typed";
}

} // namespace

TEST_F(TerminalTmux, AFileNameWithControlBytesLeavesTheFrameWhole) {
    // A line feed and an ESC sequence in the name: as the argument is
    // upper-cased, the file on disk is found without regard to case.
    const std::string name = "a\nb\x1b[2J.wc2";
    write_file(dir.file(name), read_file(dir.file("SAVEGAME.WC2")));
    Tmux t("cd " + shell_quoted(dir.path()) + " && env LANG=C.UTF-8 " +
           shell_quoted(QUILON_BINARY) + " " + shell_quoted(name));
    t.wait_for_text("Saved Game Summary");
    const std::vector<std::string> rows = t.rows();
    ASSERT_GE(rows.size(), 25u);
    EXPECT_TRUE(rows[0].starts_with("┌───── QUILON Ver 1.3 ────")) << t.screen();
    EXPECT_TRUE(rows[24].starts_with("└──────── A◙B←[2J.WC2 ─")) << t.screen();
    EXPECT_TRUE(rows[24].ends_with("─┘")) << t.screen();
    t.keys({"F10"});
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(TerminalTmux, NoExtendedKeyAnswersTheQuitQuestion) {
    Tmux t(wrapped(dir));
    t.wait_for_text("Saved Game Summary");
    t.keys({"Enter"});
    t.wait_for_text("Kill Points");
    t.keys({"+", "Escape"});
    t.wait_for_text("Saved Game Summary");
    t.keys({"F10"});
    t.wait_for_text("Changes will be lost, Exit?");
    // Shift+F6 gives 0 then 'Y', Alt+2 gives 0 then 'y': neither answers,
    // so the N after them is what takes the question away.
    t.keys({"S-F6", "M-2", "F1", "Up", "n"});
    t.wait_without("Changes will be lost, Exit?");
    EXPECT_NE(t.program_pid(), 0) << "the program ended before the N";
    t.keys({"F10"});
    t.wait_for_text("Changes will be lost, Exit?");
    t.keys({"y"});
    EXPECT_EQ(t.wait_exit(), 0);
    expect_terminal_given_back(dir);
    expect_no_file_written();
}
