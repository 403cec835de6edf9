// The commands beside the editor, through the real binary: --diff on equal
// files, on a file and its backup after an edit made in the editor, on a
// short file; --restore there and back, and refused; and what a save tells
// below the frame once the terminal is given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "savedata/slot.h"
#include "tests/support.h"
#include "tests/tmux.h"
#include "tools/fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The braces zero the set before the demo values go in, so a byte make_demo_set leaves alone is
// the same in every call and two sets can be compared whole.
SaveSet demo_set() {
    SaveSet set{};
    make_demo_set(set);
    return set;
}

// Standard output alone, and standard error alone, of one run.
struct Streams {
    // The exit status that both runs gave.
    int status;
    std::string out, err;
};
// Runs the command twice, each time with the other stream sent to /dev/null. The second run must
// therefore meet the same folder as the first: --diff and a refused --restore do, but a --restore
// that succeeds would be undone by the second run, so such tests call run_quilon instead.
Streams run_split(const TempDir& dir, const std::string& arguments) {
    // Only the path of the binary is quoted. The arguments go in bare so that the shell splits
    // them: "--diff a b c" arrives as four words.
    const std::string quilon = shell_quoted(QUILON_BINARY) + " " + arguments;
    const RunResult out = run_command({"sh", "-c", quilon + " 2>/dev/null"}, dir.path());
    const RunResult err = run_command({"sh", "-c", quilon + " >/dev/null"}, dir.path());
    EXPECT_EQ(out.status, err.status) << arguments;
    return {out.status, out.out, err.out};
}

// The editor in tmux on the folder's SAVEGAME.WC2: missions of game 0 up by
// two and game 4 into the next campaign, then ESC saves. Gives the pane's
// last screen, with what the program told below the frame.
std::string edit_in_the_editor(const TempDir& dir) {
    // The locale and terminal type are fixed here, so the screen text looked for below does not
    // depend on the settings of whoever runs the tests.
    Tmux t("env LANG=C.UTF-8 TERM=xterm " + shell_quoted(QUILON_BINARY), dir.path());
    EXPECT_TRUE(t.shows("Saved Game Summary")) << t.screen();
    // Right goes from the campaign field to the missions, and the two plus keys take game 0 from 2
    // to 4. Escape only leaves the pilot display here; nothing is saved yet.
    t.keys({"Enter", "Right", "+", "+", "Escape"});
    EXPECT_TRUE(t.shows("Press <CR>")) << t.screen();
    // The digit picks game 4, whose first field is the campaign, so a single plus is enough.
    t.keys({"4", "+", "Escape"});
    EXPECT_TRUE(t.shows("Press <CR>")) << t.screen();
    t.keys({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0) << t.screen();
    // Read after the program has ended, because the lines below the frame are printed only once
    // the terminal is given back.
    return t.screen();
}

// DemoFolder supplies the folder `dir`, with a SAVEGAME.WC2 in it, and `loaded`, the bytes of that
// file.
class Commands : public testing::Test, protected DemoFolder {
  protected:
    // A skip in SetUp skips the whole test, so without tmux none of the tests of this fixture run,
    // not even those that never open the editor.
    void SetUp() override {
        if (run_command({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(Commands, DiffSaysWhatTheEditorChangedAndNothingForEqualFiles) {
    // With no names given, --diff compares SAVEGAME.WBK with SAVEGAME.WC2. Equal files give status
    // 0 and no text; differences give 1 and trouble gives 2, as the tests below check.
    write_file(dir.file("SAVEGAME.WBK"), loaded);
    const Streams same = run_split(dir, "--diff");
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "");

    // Removed so that the backup compared from here on is the one the editor's save makes.
    fs::remove(dir.file("SAVEGAME.WBK"));
    const std::string screen = edit_in_the_editor(dir);
    const std::string lines = "game 0  Missions  2 -> 4\n"
                              "game 4  Campaign  SOP 2 -> SOP 3\n";
    // The same differences, whether the file is named or not, and both names.
    for (const char* arguments :
         {"--diff", "--DIFF savegame", "--diff SAVEGAME.WBK SAVEGAME.WC2"}) {
        // A name may come in lower case and without its extension, and one name alone is compared
        // with its own backup. With two names the old file comes first, which gives the direction
        // of the arrows.
        const Streams run = run_split(dir, arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_EQ(run.out, lines) << arguments;
        EXPECT_EQ(run.err, "") << arguments;
    }
    // Below the frame, once the terminal is back: what was written, then the lines.
    EXPECT_NE(screen.find("quilon: saved SAVEGAME.WC2, and the file as it was to SAVEGAME.WBK:\n" +
                          lines),
              std::string::npos)
        << screen;
}

TEST_F(Commands, DiffOfAFileThatCannotBeReadIsTroubleOnStandardError) {
    // The file is nine records of 1672 bytes, 15048 in all. One byte less leaves the ninth record
    // incomplete, hence the 8 reads in the first message.
    write_file(dir.file("SHORT.WC2"), Bytes(loaded.begin(), loaded.end() - 1));
    // clang-format off
    const struct { const char* arguments; const char* message; } cases[] = {
        {"--diff short.wc2 savegame.wc2", "quilon: SHORT.WC2: Only 8 reads came in size 1672\n"},
        {"--diff",                        "quilon: Unable to open SAVEGAME.WBK\n"},
        {"--diff nothere",                "quilon: Unable to open NOTHERE.WC2\n"},
        {"--diff /x",                     "quilon: unknown option /x after --diff\nTry 'quilon --help'.\n"},
        {"--diff a b c",                  "quilon: too many names; usage: quilon --diff [OLD [NEW]]\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Streams run = run_split(dir, c.arguments);
        // Status 2 keeps trouble apart from 1, which means that the files differ.
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(run.err, c.message) << c.arguments;
    }
}

TEST_F(Commands, RestoreTwiceGivesBackBothFilesAsTheyWere) {
    SaveSet edited = demo_set();
    // The demo set has 57 kills for game 2, so the restore has exactly one field to report besides
    // the extra bytes at the end.
    set_word(edited[2], field::kills, 77);
    const Bytes original_backup = [&] {
        Bytes b = loaded;
        b.insert(b.end(), {1, 2, 3}); // a backup keeps every byte of the file as it was
        return b;
    }();
    write_file(dir.file("SAVEGAME.WBK"), original_backup);
    write_file(dir.file("SAVEGAME.WC2"), edited);
    // A mode set on one name only: had the restore simply moved the backup into place, the
    // backup's mode would normally show up in the check below.
    chmod(dir.file("SAVEGAME.WC2").c_str(), 0640);
    const Bytes edited_bytes = read_file(dir.file("SAVEGAME.WC2"));

    const RunResult first = run_quilon(dir.path(), {"--restore"});
    EXPECT_EQ(first.status, 0) << first.out;
    // The lines read from the backup to the file, so 57 -> 77 is the change being undone, not the
    // one being made. Offset 15048 is 9 * 1672, the first byte after the nine games.
    EXPECT_EQ(first.out, "quilon: undoing in SAVEGAME.WC2 what its last save changed:\n"
                         "game 2  Kills  57 -> 77\n"
                         "after the nine games  3 bytes -> 0 bytes, 3 differ, the first at "
                         "offset 15048\n"
                         "quilon: SAVEGAME.WC2 now holds what SAVEGAME.WBK held, and SAVEGAME.WBK "
                         "what SAVEGAME.WC2 held: quilon --restore again undoes it.\n");
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), original_backup);
    // The edited file is not lost: it becomes the backup, which is what lets a second --restore go
    // back.
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), edited_bytes);
    struct stat st;
    ASSERT_EQ(stat(dir.file("SAVEGAME.WC2").c_str(), &st), 0);
    // The mask drops the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "each name keeps its own mode";

    const RunResult second = run_quilon(dir.path(), {"--restore"});
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), edited_bytes);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), original_backup);
    // Looked for after both runs, so a temporary file left by either one is found.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".quilon-"), std::string::npos);
}

TEST_F(Commands, RestoreRefusesAndWritesNothingWithoutAWholeDifferentBackup) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table capture nothing and get the folder
        // and the demo bytes as arguments.
        void (*prepare)(const TempDir& dir, const Bytes& loaded);
        // Null where only the beginning of the message is checked.
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"no backup",            [](const TempDir&, const Bytes&) {},
         "quilon: there is no backup SAVEGAME.WBK that is a regular file to restore from; nothing was written.\n"},
        {"a folder as backup",   [](const TempDir& d, const Bytes&) { fs::create_directory(d.file("SAVEGAME.WBK")); },
         "quilon: there is no backup SAVEGAME.WBK that is a regular file to restore from; nothing was written.\n"},
        {"a link as backup",     [](const TempDir& d, const Bytes& l) { write_file(d.file("OTHER.DAT"), l);
                                                                         // The link leads to a whole, readable file, so the
                                                                         // refusal can come only from its being a link.
                                                                         fs::create_symlink("OTHER.DAT", d.file("SAVEGAME.WBK")); },
         "quilon: there is no backup SAVEGAME.WBK that is a regular file to restore from; nothing was written.\n"},
        {"a short backup",       [](const TempDir& d, const Bytes& l) { write_file(d.file("SAVEGAME.WBK"), Bytes(l.begin(), l.begin() + 3 * 1672)); },
         "quilon: SAVEGAME.WBK: Only 3 reads came in size 1672\nquilon: SAVEGAME.WBK is no whole saved-games file; nothing was written.\n"},
        {"an equal backup",      [](const TempDir& d, const Bytes& l) { write_file(d.file("SAVEGAME.WBK"), l); },
         "quilon: SAVEGAME.WC2 and SAVEGAME.WBK hold the same; nothing to restore.\n"},
        {"a read-only file",     [](const TempDir& d, const Bytes& l) { Bytes b = l; b[70] ^= 1; write_file(d.file("SAVEGAME.WBK"), b);
                                                                         // One flipped bit makes the backup differ, so the
                                                                         // case is not refused for equal contents and the
                                                                         // mode 0444 is the reason left.
                                                                         chmod(d.file("SAVEGAME.WC2").c_str(), 0444); },
         nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that one preparation cannot affect the next.
        TempDir folder;
        write_file(folder.file("SAVEGAME.WC2"), loaded);
        c.prepare(folder, loaded);
        // Every regular file in the folder, as it was: none may change.
        auto regular_files = [&] {
            std::vector<std::pair<std::string, Bytes>> files;
            for (const auto& entry : fs::directory_iterator(folder.path())) {
                // symlink_status does not follow links: the link case lists OTHER.DAT and not the
                // link itself, and a folder is passed over rather than read.
                if (fs::is_regular_file(fs::symlink_status(entry.path())))
                    files.emplace_back(entry.path().filename().string(), read_file(entry.path()));
            }
            // A directory is listed in no set order, so the two lists could differ without any
            // change on disk.
            std::sort(files.begin(), files.end());
            return files;
        };
        // Taken after the preparation, so the files it made count as part of the state that must
        // stay.
        const auto before = regular_files();
        const Streams run = run_split(folder, "--restore");
        EXPECT_EQ(run.status, 1);
        if (c.message) {
            EXPECT_EQ(run.err, c.message);
        } else {
            EXPECT_NE(run.err.find("quilon: Unable to restore SAVEGAME.WC2: the file is read-only"),
                      std::string::npos)
                << run.err;
        }
        EXPECT_EQ(regular_files(), before) << "nothing is written, no temporary file is left";
        chmod(folder.file("SAVEGAME.WC2").c_str(), 0644);
    }
}

// What a save tells below the frame stops after 20 differences and names
// the command that shows them all, as one word for the shell.
TEST(WhatWasSaved, StopsAfterTwentyLinesAndNamesTheCommandForTheRest) {
    TempDir dir;
    // The space in the name forces the path to be quoted in the command that the last line prints.
    std::filesystem::create_directory(dir.file("my saves"));
    SaveSet before = demo_set();
    SaveSet after = before;
    // Three changed words in each of nine games make 27 changes, enough to pass the limit of 20.
    for (int game = 0; game < slot_count; ++game) {
        set_word(after[game], field::kills, static_cast<std::int16_t>(1000 + game));
        set_word(after[game], field::missions, static_cast<std::int16_t>(2000 + game));
        set_word(after[game], field::wing_kills, static_cast<std::int16_t>(3000 + game));
    }
    write_file(dir.file("my saves/SAVEGAME.WBK"), before);
    write_file(dir.file("my saves/SAVEGAME.WC2"), after);
    // print_what_was_saved finds both files through the paths in the global editor, so they are
    // set here without loading or saving anything.
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s",
                  dir.file("my saves/SAVEGAME.WC2").c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s",
                  dir.file("my saves/SAVEGAME.WBK").c_str());
    // Standard output into a file for the call.
    const int saved_out = dup(1);
    const int file = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // From here descriptor 1 is the file. The text must have reached it by the time the call
    // returns, because the next dup2 points the descriptor back at the real output.
    dup2(file, 1);
    print_what_was_saved(editor);
    dup2(saved_out, 1);
    close(saved_out);
    close(file);
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        // Only text ended by a newline counts as a line; a last piece without one is dropped.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    };
    const auto lines = lines_of(read_text(dir.file("out.txt")));
    // The first line says what was written, then the first 20 of the lines
    // --diff prints, then how many more.
    const RunResult all_run = run_quilon(dir.path(), {"--diff", "my saves/SAVEGAME.WC2"});
    EXPECT_EQ(all_run.status, 1);
    const auto all = lines_of(all_run.out);
    // Must hold before the ranges below are built, since they step 20 lines into the list and
    // subtract 20 from its size.
    ASSERT_GT(all.size(), 20u) << all_run.out;
    // One line on what was written, 20 differences and the closing line.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[1], "game 0  Missions  2 -> 2000");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 21),
              std::vector<std::string>(all.begin(), all.begin() + 20));
    // With 27 differences this line begins "and 7 more".
    EXPECT_EQ(lines[21], "and " + std::to_string(all.size() - 20) + " more: quilon --diff '" +
                             dir.file("my saves/SAVEGAME.WC2") + "'");
}

} // namespace
