// The frame and the summary screen on the scripted console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "editor/entry.h"
#include "editor/files.h"
#include "editor/frame.h"
#include "editor/summary.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

// Scripted keys drive the frame and the summary screen, and the tests then read the console's
// cells, the editor's fields and the files on disk. A test starts its script first, loads a set
// into the editor, runs the screen until a key leaves it, and looks at what remains. The editor
// and the console are shared by the tests, so paths and flags are set where a test depends on
// them. Rows and columns are counted from 1, either on the 80 x 25 screen or in the window inside
// the frame.
std::string repeat(char ch, int count) {
    return std::string(static_cast<std::size_t>(count), ch);
}

bool row_starts_with(int row, std::string_view text) {
    return window_row(row).starts_with(text);
}

TEST(Frame, DrawsTheBoxThePathAndTheCornerWithoutScrolling) {
    start_script("");
    std::strcpy(editor.save_path, "SAVES\\GAME1.WC2");
    editor.assume_flag = false;
    draw_frame(editor);
    // The pieces add up to the full width: 1 + 5 + 16 + 36 + 16 + 5 + 1 = 80.
    EXPECT_EQ(screen_row(1), "\xDA" + repeat('\xC4', 5) + " QUILON Ver 1.3 " + repeat('\xC4', 36) +
                                 " QUILON Project " + repeat('\xC4', 5) + "\xBF");
    // Had writing the last corner scrolled the screen, the bottom line would have moved up to row
    // 24 and failed here.
    for (int r = 2; r <= 24; ++r) {
        EXPECT_EQ(screen_row(r), "\xB3" + repeat(' ', 78) + "\xB3") << "row " << r;
    }
    // The path with its two blanks takes 17 cells after the first 9, so 53 line characters and the
    // corner fill the row to 80.
    EXPECT_EQ(screen_row(25), "\xC0" + repeat('\xC4', 8) + " SAVES\\GAME1.WC2 " +
                                  repeat('\xC4', 80 - 9 - 17 - 1) + "\xD9");
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c)
            ASSERT_EQ(console_cell_attr(c, r), 0x1F) << c << "," << r;
    }
    // The window leaves 76 columns by 22 rows, and its cell 1,1 is screen cell 3,3: window row r
    // is screen row r + 2.
    const ConsoleWindow w = console_window();
    EXPECT_EQ(w.left, 3);
    EXPECT_EQ(w.top, 3);
    EXPECT_EQ(w.right, 78);
    EXPECT_EQ(w.bottom, 24);
}

// Up to 67 characters a path is shown whole. A longer one becomes "..." and its end, starting at a
// folder's slash where possible: the 68-character case loses "/GAMES" and shows 65. With one
// folder of 80 letters, a cut at the slash would leave just the file name, so the cut falls inside
// the folder and all 67 places are used.
TEST(Frame, ALongPathKeepsItsEndAndAControlByteShowsAsAGlyph) {
    struct Case {
        std::string path, shown; // shown between the blanks at column 10
    };
    const std::string folders = "/HOME/PLAYER/GAMES/DOSBOX/DRIVE_C/GAMES/SPACE/FIGHTER2";
    const std::string fits = "/GAMES/" + repeat('X', 47) + "/SAVEGAME.WC2"; // 67 characters
    // clang-format off
    const Case cases[] = {
        // path, what the bottom line shows of it
        {"SAVES\\GAME1.WC2",                       "SAVES\\GAME1.WC2"},
        {fits,                                     fits},
        {fits + "X",                               ".../" + repeat('X', 47) + "/SAVEGAME.WC2X"},
        {folders + "/GAMEDAT/SAVEGAME.WC2",        ".../GAMES/DOSBOX/DRIVE_C/GAMES/SPACE/FIGHTER2/GAMEDAT/SAVEGAME.WC2"},
        {"/" + repeat('L', 80) + "/SAVEGAME.WC2", "..." + repeat('L', 51) + "/SAVEGAME.WC2"},
        {"A\nB\x1b[2J.WC2",                      "A\nB\x1b[2J.WC2"}, // bytes, not controls
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        start_script("");
        std::snprintf(editor.save_path, sizeof editor.save_path, "%s", c.path.c_str());
        editor.assume_flag = true;
        draw_frame(editor);
        const std::string bottom = "\xC0" + repeat('\xC4', 8) + " " + c.shown + " ";
        // With 67 characters shown, the left part is 78 long, which leaves one line character
        // before the corner.
        EXPECT_EQ(screen_row(25),
                  bottom + repeat('\xC4', 79 - static_cast<int>(bottom.size())) + "\xD9");
        EXPECT_EQ(script_caption(), "QUILON - " + c.shown) << "the name for a window's title";
        EXPECT_EQ(screen_row(1).substr(0, 6), "\xDA" + repeat('\xC4', 5)); // nothing scrolled
        for (int r = 2; r <= 24; ++r)
            EXPECT_EQ(screen_row(r), "\xB3" + repeat(' ', 78) + "\xB3") << "row " << r;
    }
    // The editor outlives this test, so the flag must not stay set for the ones after it.
    editor.assume_flag = false;
}

// The start-up checks the display after the load and before the frame.
TEST(FrameDeathTest, AnUnusableDisplayEndsTheProgramUnlessAssumed) {
    TempDir dir;
    SaveSet set{};
    make_demo_set(set);
    write_file(dir.file("SAVEGAME.WC2"), set);
    // Runs in the child process of EXPECT_EXIT and ends by exiting, so the change of directory and
    // the editor's state don't reach the other tests.
    auto start_in = [&](const char* option) {
        start_script("<F10>", false);
        // EXPECT_EXIT matches its text against standard error, so the screen has to be dumped
        // there for the summary's title to be found.
        dump_screen_at_exit();
        if (chdir(dir.path().c_str()) != 0) std::_Exit(99);
        char name[] = "quilon";
        char assume[16];
        // argv needs writable characters, hence the copy of the option into an array.
        std::snprintf(assume, sizeof assume, "%s", option ? option : "");
        char* argv[] = {name, option ? assume : nullptr, nullptr};
        // Adding 10 tells a normal return of 0, seen as status 10, from the exit with status 1
        // inside the start-up check.
        std::exit(10 + run_editor(editor, option ? 2 : 1, argv));
    };
    EXPECT_EXIT(start_in(nullptr), testing::ExitedWithCode(1),
                "FATAL ERROR:  Incompatible video display system");
    EXPECT_EXIT(start_in("/ASSUME"), testing::ExitedWithCode(10), "Saved Game Summary");
    start_script("", false);
    draw_frame(editor); // the frame itself asks nothing of the display
    EXPECT_EQ(console_cell_char(80, 25), 0xD9);
}

class Summary : public testing::Test {
  protected:
    // Neither path is written here, so a file found after a run was put there by that run or by
    // the test itself.
    void SetUp() override {
        make_demo_set(set);
        std::snprintf(editor.save_path, sizeof editor.save_path, "%s/S.WC2", dir.path().c_str());
        std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s/S.WBK",
                      dir.path().c_str());
    }
    // Each call loads the set afresh, so a test changes the set before calling this and may call
    // it several times. The script must end with a key that leaves the summary.
    void run(std::string_view script) {
        start_script(script);
        load_into_editor(set);
        run_summary(editor);
    }
    // The game whose line carries the highlight: magenta behind its first cell.
    int highlighted() {
        // Stays -1 when no line is highlighted. A second highlighted line fails the test at once,
        // and the later of the two is returned.
        int found = -1;
        for (int k = 0; k < slot_count; ++k) {
            if (background_of(window_attr(1, k + 5)) == colour_magenta) {
                EXPECT_EQ(found, -1) << "two lines highlighted";
                found = k;
            }
        }
        return found;
    }
    SaveSet set;
    TempDir dir;
};

TEST_F(Summary, ShowsTitleHeadingGamesAndHelp) {
    // A name is padded to 32 characters and followed by four blanks, so one of 35 overruns its
    // column by three.
    put_text(set[2], field::game_name, "A name of exactly thirty-five chars");
    run("<Esc>");
    // Game 2's name of 35 characters pushes its campaign, series and mission
    // three columns right; game 6 is empty; game 8 shows the last-mission text.
    EXPECT_EQ(window_text(),
              "                           Saved Game Summary\n"
              "\n"
              "Game   Game Name                           Campaign     Series     Mission\n"
              "\n"
              " 0     Gateway patrol                      Enigma          1          A\n"
              " 1     Before the nebula run               Enigma          6          D\n"
              " 2     A name of exactly thirty-five chars    Enigma          7          C\n"
              " 3     SOP trials                          SOP 1           3          B\n"
              " 4     Deep strike                         SOP 2           5          D\n"
              " 5     Last stand at Orin                  SOP 3           2          A\n"
              " 6          Empty Game\n"
              " 7     Endgame                             Enigma         12          D\n"
              " 8     At end of last completed mission    Enigma         12          D\n"
              "\n"
              "Press <CR>     to view data for selected game\n"
              "Press <ESC>    to exit and save any changes\n"
              "Press <F10>    to quit without saving\n"
              "Press <UP Arr> for the previous summary line\n"
              "Press <DN Arr> for the next summary line\n"
              "Press 0-8      to view data for corresponding game\n");
    // White on blue but for game 0's highlight, its 71 characters on magenta.
    EXPECT_EQ(window_colours(), "\n\n\n\n" + std::string(71, '#') + "\n");
}

TEST_F(Summary, ControlBytesInANameOrAMissionOutOfRangeLeaveTheLayoutIntact) {
    // Each control byte takes one cell like a letter: these 19 characters are padded with 13
    // blanks to 32, and the campaign keeps its column.
    put_text(set[0], field::game_name, "Line\nfeed\rand\bbell\a");
    set_word(set[0], field::mission, -55); // 'A' - 55 would be a line feed
    run("<Esc>");
    EXPECT_TRUE(row_starts_with(5, std::string(" 0     Line\nfeed\rand\bbell\a             "
                                               "    Enigma          1          ?")))
        << window_row(5);
    EXPECT_TRUE(row_starts_with(6, " 1     Before the nebula run")) << window_row(6);
}

TEST_F(Summary, ANameThatFillsItsRoomIsCutSoTheLineFitsItsRow) {
    put_text(set[2], field::game_name, repeat('N', 38)); // no NUL in its 38 bytes
    put_text(set[3], field::game_name, repeat('M', 37));
    run("<Esc>");
    // The line is 7 + 37 + 4 + 28 = 76 characters, exactly the window's width. A 38th character of
    // the name would run over into the next row.
    EXPECT_EQ(window_row(7), " 2     " + repeat('N', 37) + "    Enigma          7          C");
    EXPECT_EQ(window_row(8), " 3     " + repeat('M', 37) + "    SOP 1           3          B");
    EXPECT_TRUE(row_starts_with(9, " 4     Deep strike ")) << window_row(9);
}

TEST_F(Summary, HighlightCoversExactlyTheCharactersOfTheLine) {
    // Emptying game 0 lets one test measure both kinds of line: a game's with 71 characters and an
    // empty slot's with 43.
    set_word(set[0], field::in_use, 0);
    run("<Down><Esc>");
    EXPECT_EQ(highlighted(), 1);
    EXPECT_EQ(window_attr(71, 6), 0x5F);
    EXPECT_EQ(window_attr(72, 6), 0x1F);
    run("<Esc>");
    EXPECT_EQ(window_attr(43, 5), 0x5F) << "an empty slot's line is 43 characters";
    EXPECT_EQ(window_attr(44, 5), 0x1F);
}

TEST_F(Summary, MovesAndWrapsWithEveryKeyOfItsTable) {
    struct Case {
        const char* script;
        int expected;
    };
    // An arrow key sends 0 and then a scan code, 72 ("H") for up and 80 ("P") for down, so those
    // capitals alone move too. Small letters and 9, which has no game, leave the highlight where
    // it is.
    for (const Case& c : {
             Case{"<Esc>", 0},
             Case{"<Up><Esc>", 8},
             Case{"-<Esc>", 8},
             Case{"H<Esc>", 8},
             Case{"<Down><Down><Esc>", 2},
             Case{"++P<Esc>", 3},
             Case{"<Up><Down><Esc>", 0},
             Case{"<Up>+<Esc>", 0},
             Case{"hpd9x<F1><Esc>", 0},
         }) {
        run(c.script);
        EXPECT_EQ(highlighted(), c.expected) << c.script;
    }
    // The length is given because the string starts with a NUL, where a plain C string would end.
    run(std::string("\0-<Esc>", 7)); // Alt+X sends 0 then 45, "-"
    EXPECT_EQ(highlighted(), 8);
}

TEST_F(Summary, OpensTheGameOfEnterOrADigitAndHighlightsTheOneReturned) {
    // Inside the pilot display PgDn moves to the next game before ESC returns.
    run("<Down><Down><Enter><PgDn><Esc><Esc>");
    EXPECT_EQ(highlighted(), 3);
    run("5<Esc><Esc>");
    EXPECT_EQ(highlighted(), 5);
}

TEST_F(Summary, EscOrF10WithoutAChangeWriteNothing) {
    // F10 sends 0 and then 68, which is "D", so the letter alone quits as well.
    for (const char* script : {"<Esc>", "<F10>", "D"}) {
        run(script);
        // Using exactly the script's bytes shows that no question was asked: its answer would have
        // needed a further key.
        EXPECT_EQ(script_keys_used(), static_cast<int>(keys(script).size())) << script;
        EXPECT_FALSE(file_exists(editor.save_path)) << script;
        EXPECT_FALSE(file_exists(editor.backup_path)) << script;
    }
}

TEST_F(Summary, EscWithAChangeSavesBackupAndFile) {
    write_file(editor.save_path, set);
    start_script("<Esc>");
    load_into_editor(set);
    load_save_file(editor); // the save writes where the load found the file
    // The edit goes into the working copy and leaves the set as it was, so the backup can be
    // compared with the old contents and the file with the new.
    set_word(editor.working_copy[1], field::kills, 1000);
    // The change was made behind the screens' back, so the flag is set by hand; without it Esc
    // writes nothing.
    editor.changes_flag = true;
    run_summary(editor);
    EXPECT_EQ(read_file(editor.backup_path), bytes_of(set));
    EXPECT_EQ(read_file(editor.save_path), bytes_of(editor.working_copy));
}

TEST_F(Summary, QuitQuestionWaitsForYesOrNoAndLeavesNoTrace) {
    // Key bytes: Down 0-1, F10 2-3, x 4, n 5, F10 6-7, y 8.
    const char* script = "<Down><F10>xn<F10>y";
    // Plays the whole script again for each index and returns the screen as it stood before that
    // key byte was read. The last run's final screen stays on the console for the comparison at
    // the end.
    auto screen_before_key = [&](int index) {
        std::vector<std::uint8_t> image(screen_bytes);
        start_script(script);
        load_into_editor(set);
        editor.changes_flag = true;
        script_capture_before(index, image);
        run_summary(editor);
        // All nine bytes are read: "x" doesn't answer the question, "n" returns to the summary,
        // and the second F10 asks again.
        EXPECT_EQ(script_keys_used(), 9);
        return image;
    };
    const auto before_f10 = screen_before_key(2);
    const auto asking = screen_before_key(4);
    const auto after_no = screen_before_key(6);
    const std::vector<std::uint8_t> at_end(console_image().begin(), console_image().end());

    // The question at window 25,22, which is screen column 27 of row 24.
    std::string question;
    for (int c = 27; c < 27 + 27; ++c) {
        // A cell is two bytes, character then attribute, so column 27 of row 24 starts at 2 * (80
        // * 23 + 26) = 3732.
        const int at = 2 * (80 * 23 + c - 1);
        question.push_back(static_cast<char>(asking[at]));
        EXPECT_EQ(asking[at + 1], 0x1A) << "light green on blue";
    }
    EXPECT_EQ(question, "Changes will be lost, Exit?");
    EXPECT_EQ(after_no, before_f10) << "no: every cell stands as before F10";
    EXPECT_EQ(at_end, before_f10) << "yes: the question is gone, nothing scrolled";
    EXPECT_FALSE(file_exists(editor.save_path)) << "yes leaves without saving";
}

// What a tap on each screen row would type, '.' for nothing, at each key.
std::vector<std::string> taps_at_key;
void note_taps(int) {
    std::string rows;
    for (int r = 1; r <= screen_rows; ++r) {
        const std::uint8_t key = console_tap_key(r);
        rows.push_back(key != 0 ? static_cast<char>(key) : '.');
    }
    taps_at_key.push_back(rows);
}

TEST_F(Summary, GameLinesTypeTheirDigitsWhenTappedAndOnlyOnTheSummary) {
    taps_at_key.clear();
    // The summary, the pilot display, its help, the pilot display, the summary.
    start_script("<Enter><F1><Esc><Esc><Esc>");
    // One note is taken per key waited for, not per byte: F1 sends two bytes, yet five keys give
    // five entries.
    script_watch(note_taps, nullptr);
    load_into_editor(set);
    run_summary(editor);
    // The watcher is taken off again so that later tests don't go on adding to the list.
    script_watch(nullptr, nullptr);
    // Game k's line stands on screen row k + 7.
    const std::string summary = "......012345678..........";
    const std::string none(screen_rows, '.');
    EXPECT_EQ(taps_at_key, (std::vector<std::string>{summary, none, none, none, summary}));
}

} // namespace
