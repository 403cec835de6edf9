// The command line: the paths and the flag for each sort of argument list,
// the refusals (in process and through the real binary), and edits saved by
// the real binary on a terminal, whose backup must land beside the save file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/ascii.h"
#include "editor/arguments.h"
#include "tests/support.h"
#include "tests/tmux.h"
#include "tools/fixture.h"

namespace {

// parse_arguments with these arguments after the program name. The copies
// stay alive and writable, since the arguments are uppercased in place.
void parse(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::string program = "quilon";
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    parse_arguments(static_cast<int>(args.size() + 1), argv.data(), editor);
}

std::string repeat(char ch, std::size_t count) {
    return std::string(count, ch);
}

struct ArgumentsCase {
    std::vector<std::string> args;
    std::string save;
    std::string backup;
    int flag;
};

// clang-format off
const ArgumentsCase argument_cases[] = {
    // arguments, save_path, backup_path, assume_flag
    {{},                              "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    0},
    {{"game1"},                       "GAME1.WC2",                       "GAME1.WBK",                       0},
    {{"c:\\games\\save.dat"},         "C:\\GAMES\\SAVE.DAT",             "C:\\GAMES\\SAVE.WBK",             0},
    {{"C:SAVE"},                      "C:SAVE.WC2",                      "C:SAVE.WBK",                      0},
    {{"..\\SAVE"},                    "..\\SAVE",                        "..\\SAVE.WBK",                    0},
    {{"a.b.x"},                       "A.B.X",                           "A.WBK",                           0},
    {{"\\GAMES\\"},                   "\\GAMES\\.WC2",                   "\\GAMES\\.WBK",                   0},
    {{"one", "two"},                  "TWO.WC2",                         "TWO.WBK",                         0},
    {{"/assume"},                     "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    1},
    {{"-a", "game1"},                 "GAME1.WC2",                       "GAME1.WBK",                       1},
    {{"game1", "-a"},                 "GAME1.WC2",                       "GAME1.WBK",                       1},
    {{"/NOASSUME"},                   "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    1},
    {{"/assume=no"},                  "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    1},
    {{"/"},                           "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    1},
    {{"/?"},                          "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    0},
    {{"/help"},                       "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    0},
    {{"-H"},                          "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    0},
    {{"/nohelp", "x.wc2", "/h"},      "X.WC2",                           "X.WBK",                           0},
    // Folders typed with '/': the backup stays beside the save file.
    {{"old.saves/game1.wc2"},         "OLD.SAVES/GAME1.WC2",             "OLD.SAVES/GAME1.WBK",             0},
    {{"../saves/game1.wc2"},          "../SAVES/GAME1.WC2",              "../SAVES/GAME1.WBK",              0},
    {{"sub/../sub/game1.wc2"},        "SUB/../SUB/GAME1.WC2",            "SUB/../SUB/GAME1.WBK",            0},
    {{"saves/game1"},                 "SAVES/GAME1.WC2",                 "SAVES/GAME1.WBK",                 0},
    {{"../game1"},                    "../GAME1",                        "../GAME1.WBK",                    0}, // the dots of ".." count as a '.'
    {{"a\\b/c.dat"},                  "A\\B/C.DAT",                      "A\\B/C.WBK",                      0},
    // Host paths: folders of any length, absolute ones, and "--" before a name.
    {{"/home/me/dosgames/gamedat/savegame.wc2"}, "/HOME/ME/DOSGAMES/GAMEDAT/SAVEGAME.WC2", "/HOME/ME/DOSGAMES/GAMEDAT/SAVEGAME.WBK", 0},
    {{"dosbox/drive_c/GAMES/GAME2/SAVEGAME.WC2"}, "DOSBOX/DRIVE_C/GAMES/GAME2/SAVEGAME.WC2", "DOSBOX/DRIVE_C/GAMES/GAME2/SAVEGAME.WBK", 0},
    {{repeat('d', 27) + "/abcdefgh"}, repeat('D', 27) + "/ABCDEFGH.WC2", repeat('D', 27) + "/ABCDEFGH.WBK", 0},
    {{"a.b/" + repeat('d', 60) + "/abcdefgh"}, "A.B/" + repeat('D', 60) + "/ABCDEFGH", "A.B/" + repeat('D', 60) + "/ABCDEFGH.WBK", 0},
    {{"/saves/game1", "/a"},          "/SAVES/GAME1.WC2",                "/SAVES/GAME1.WBK",                1},
    {{"--", "-game.wc2"},             "-GAME.WC2",                       "-GAME.WBK",                       0},
    {{"--", "/x", "--"},              "--.WC2",                          "--.WBK",                          0}, // after "--" even "--" names the file
    {{"-a", "--"},                    "SAVEGAME.WC2",                    "SAVEGAME.WBK",                    1},
    {{"c:dir/save"},                  "C:DIR/SAVE.WC2",                  "C:DIR/SAVE.WBK",                  0},
    // The longest names that fit: 39 characters, pieces at their room.
    {{repeat('d', 26) + "/abcdefgh"}, repeat('D', 26) + "/ABCDEFGH.WC2", repeat('D', 26) + "/ABCDEFGH.WBK", 0},
    {{"a.b/" + repeat('d', 22) + "/abcdefgh"}, "A.B/" + repeat('D', 22) + "/ABCDEFGH", "A.B/" + repeat('D', 22) + "/ABCDEFGH.WBK", 0},
    {{"abcd:abcdefghi.abcd"},         "ABCD:ABCDEFGHI.ABCD",             "ABCD:ABCDEFGHI.WBK",              0},
};
// clang-format on

TEST(ParseArguments, PathsAndFlagForEachArgumentList) {
    for (const ArgumentsCase& c : argument_cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        editor.assume_flag = true; // the parser must set it either way
        parse(c.args);
        EXPECT_STREQ(editor.save_path, c.save.c_str()) << shown;
        EXPECT_STREQ(editor.backup_path, c.backup.c_str()) << shown;
        EXPECT_EQ(editor.assume_flag, c.flag == 1) << shown;
        // The typed spelling: the same paths in the case the player typed.
        if (editor.typed_save_path[0]) {
            std::string typed_upper = editor.typed_save_path;
            for (char& ch : typed_upper)
                ch = ascii_upper(ch);
            EXPECT_EQ(typed_upper, c.save) << shown;
        }
    }
    parse({"Saves/Game1"});
    EXPECT_STREQ(editor.typed_save_path, "Saves/Game1.WC2");
    EXPECT_STREQ(editor.typed_backup_path, "Saves/Game1.WBK");
    parse({});
    EXPECT_STREQ(editor.typed_save_path, "");
}

// The whole screen as one text (rows run on, as the console wraps them),
// trailing blanks cut.
void show_screen_at_exit() {
    std::string text;
    for (int row = 1; row <= 25; ++row)
        text += screen_row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    std::fputs(text.c_str(), stderr);
}

[[noreturn]] void parse_and_end(const std::vector<std::string>& args) {
    start_script("");
    std::atexit(show_screen_at_exit);
    parse(args);
    std::fputs("parse_arguments returned", stderr);
    std::_Exit(0);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (std::string_view("\\.[]()*+?{}|^$").find(ch) != std::string_view::npos) out += '\\';
        out += ch;
    }
    return out;
}

struct RefusalCase {
    std::vector<std::string> args;
    std::string shown; // the refused argument as the message shows it
};

// clang-format off
const RefusalCase refusal_cases[] = {
    // arguments, the refused argument as the message shows it
    {{"/x"},                          "/X"},
    {{"game1", "/x"},                 "/X"},
    {{"/x", "/y"},                    "/X"}, // the arguments after a refused one are not looked at
    {{"/NO"},                         "/NO"},
    {{"--assume"},                    "--ASSUME"},
    {{"/noa=1"},                      "/NOA=1"},
    // Over-long: nothing is cut, the argument is refused as a whole.
    {{"x" + repeat('a', 79)},         "X" + repeat('A', 79)}, // value of 80 characters
    {{"/help=" + repeat('v', 80)},    "/HELP=" + repeat('V', 80)}, // value of 80 characters
    {{"/home/me/abcdefghij.wc2"},     "/HOME/ME/ABCDEFGHIJ.WC2"}, // a host path's name of 10
    {{"--", "/x/abcdefghij"},         "/X/ABCDEFGHIJ"}, // after --, the name rules hold
    {{"saves/" + repeat('d', 4090)},  "SAVES/" + repeat('D', 168)}, // longer than the host allows; the message stops at 199 characters
    {{"abcde:x"},                     "ABCDE:X"}, // drive of 6
    {{"abcdefghij.wc2"},              "ABCDEFGHIJ.WC2"}, // name of 10
    {{"game1.abcde"},                 "GAME1.ABCDE"}, // extension of 6
    {{"game1", "/a", "abcdefghij"},   "ABCDEFGHIJ"}, // refused after a good file argument
};
// clang-format on

TEST(ParseArgumentsDeathTest, RefusedArgumentEndsTheProgramWithItsMessage) {
    for (const RefusalCase& c : refusal_cases) {
        EXPECT_EXIT(parse_and_end(c.args), testing::ExitedWithCode(1),
                    "^FATAL ERROR:  Invalid input supplied:  " + escaped(c.shown) + "$")
            << c.shown;
    }
}

TEST(ParseArguments, LongOptionWhoseValueFitsIsTaken) {
    // Only the value has to fit its 80 bytes, not the switch text.
    for (const std::string& typed : {"/assume" + repeat('x', 100), "/assume=" + repeat('v', 79)}) {
        editor.assume_flag = false;
        parse({typed});
        EXPECT_TRUE(editor.assume_flag) << typed;
        EXPECT_STREQ(editor.save_path, "SAVEGAME.WC2");
    }
}

// Every file in the folder with its bytes, to show that nothing was written.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>>
folder_state(const std::string& folder) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        files.emplace_back(entry.path().string(), entry.is_regular_file()
                                                      ? read_file(entry.path())
                                                      : std::vector<std::uint8_t>{});
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(QuilonBinary, RefusesBadArgumentsBeforeAnyFile) {
    struct Case {
        std::vector<std::string> args;
        std::string message; // the fatal line, then what to do about it on standard error
    };
    const std::string try_help = "\nTry 'quilon --help'.";
    // clang-format off
    const Case cases[] = {
        // arguments, what the program prints
        {{"/x"},             "FATAL ERROR:  Invalid input supplied:  /X" + try_help},
        {{"/NO"},            "FATAL ERROR:  Invalid input supplied:  /NO" + try_help},
        {{"--ASSUME"},       "FATAL ERROR:  Invalid input supplied:  --ASSUME" + try_help},
        {{"game1", "/x"},    "FATAL ERROR:  Invalid input supplied:  /X" + try_help},
        {{"abcdefghij.wc2"}, "FATAL ERROR:  Invalid input supplied:  ABCDEFGHIJ.WC2\n"
                             "quilon: a file name may have at most 9 characters before its first dot."},
        {{"saves/game.wc2xy"}, "FATAL ERROR:  Invalid input supplied:  SAVES/GAME.WC2XY\n"
                             "quilon: a file name may have at most 4 characters after its first dot."},
        {{"drive5:game"},    "FATAL ERROR:  Invalid input supplied:  DRIVE5:GAME\n"
                             "quilon: a drive may have at most 4 characters before its ':'."},
    };
    // clang-format on
    for (const Case& c : cases) {
        // With no save file, a run that went on would add "Unable to open".
        TempDir empty;
        const RunResult bare = run_quilon(empty.path(), c.args);
        EXPECT_EQ(bare.status, 1) << c.message;
        EXPECT_EQ(bare.out, c.message + "\n");

        TempDir folder;
        SaveSet set{};
        make_demo_set(set);
        write_file(folder.file("SAVEGAME.WC2"), set);
        write_file(folder.file("GAME1.WC2"), set);
        const auto before = folder_state(folder.path());
        const RunResult run = run_quilon(folder.path(), c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out, c.message + "\n");
        EXPECT_EQ(folder_state(folder.path()), before) << c.message;
    }
}

struct SaveCase {
    std::string argument;  // "@/" stands for the test's folder: an absolute path
    std::string subfolder; // made in the temporary folder; empty for none
    std::string file_on_disk;
    std::string backup_on_disk;
};

// clang-format off
const SaveCase save_cases[] = {
    // argument, folder made first, the file on disk, the backup it gets
    {"game1",                "",          "GAME1.WC2",           "GAME1.WBK"},
    {"game1",                "",          "game1.wc2",           "GAME1.WBK"},
    {"old.saves/game1.wc2",  "old.saves", "old.saves/game1.wc2", "old.saves/GAME1.WBK"},
    {"sub/../sub/game1.wc2", "sub",       "sub/game1.wc2",       "sub/GAME1.WBK"},
    {"sub\\game1.wc2",       "sub",       "sub/GAME1.WC2",       "sub/GAME1.WBK"},
    {"@/Saves/game1.wc2",    "Saves",     "Saves/game1.wc2",     "Saves/GAME1.WBK"},
    {"dosbox/drive_c/GAMES/GAME2/SAVEGAME.WC2", "dosbox/drive_c/GAMES/GAME2", "dosbox/drive_c/GAMES/GAME2/savegame.wc2", "dosbox/drive_c/GAMES/GAME2/SAVEGAME.WBK"},
    {"-- -game.wc2",         "",          "-game.wc2",           "-GAME.WBK"},
};
// clang-format on

TEST(QuilonOnTerminal, EditAndSaveWriteTheBackupBesideTheSaveFile) {
    for (const SaveCase& c : save_cases) {
        TempDir folder;
        if (!c.subfolder.empty()) std::filesystem::create_directories(folder.file(c.subfolder));
        SaveSet loaded{};
        make_demo_set(loaded);
        write_file(folder.file(c.file_on_disk), loaded);

        std::string arguments = c.argument.starts_with("-- ")
                                    ? "-- " + shell_quoted(c.argument.substr(3))
                                    : shell_quoted(c.argument);
        if (c.argument.starts_with("@/"))
            arguments = shell_quoted(folder.path() + c.argument.substr(1));
        Tmux run(shell_quoted(QUILON_BINARY) + " " + arguments, folder.path());
        ASSERT_TRUE(run.shows("Saved Game Summary")) << c.argument << "\n" << run.screen();
        run.keys({"Enter"});
        ASSERT_TRUE(run.shows("Kill Points")) << run.screen();
        run.keys({"Right"}); // the counters section: missions flown is marked
        run.keys({"+"});
        run.keys({"Escape"});
        ASSERT_TRUE(run.shows("Saved Game Summary")) << run.screen();
        run.keys({"Escape"});
        EXPECT_EQ(run.wait_exit(), 0) << run.screen();

        SaveSet edited = loaded;
        set_word(edited[0], field::missions,
                 static_cast<std::int16_t>(get_word(loaded[0], field::missions) + 1));
        EXPECT_EQ(read_file(folder.file(c.file_on_disk)), bytes_of(edited)) << c.argument;
        EXPECT_EQ(read_file(folder.file(c.backup_on_disk)), bytes_of(loaded)) << c.argument;
        int files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 2) << c.argument;
    }
}

TEST(QuilonBinary, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string starts; // the first line printed
    };
    // clang-format off
    const Case cases[] = {
        // arguments, first line printed
        {{"--help"},              "Usage: quilon [OPTION]... [FILE]"},
        {{"--HELP"},              "Usage: quilon [OPTION]... [FILE]"},
        {{"game1", "--Help"},     "Usage: quilon [OPTION]... [FILE]"},
        {{"--version"},           "quilon 1.3"},
        {{"--VERSION", "--help"}, "quilon 1.3"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        DemoFolder demo;
        const RunResult run = run_quilon(demo.dir.path(), c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.starts_with(c.starts + "\n")) << run.out;
        demo.expect_no_file_written();
    }
    const RunResult help = run_quilon(".", {"--help"});
    for (const char* part :
         {"SAVEGAME.WC2", ".WBK", "/ASSUME", "--version", "F10", "PgDn", "man quilon"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // After "--" they name the file like any other argument.
    TempDir empty;
    EXPECT_EQ(run_quilon(empty.path(), {"--", "--help"}).out,
              "FATAL ERROR:  Unable to open --HELP.WC2\n");
}

} // namespace
