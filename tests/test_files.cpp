// Loading and saving the saved-games file, and DOS-style names on this host.
// What a save does under faults is in test_save_faults.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "console/console.h"
#include "editor/arguments.h"
#include "editor/entry.h"
#include "editor/files.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

SaveSet demo() {
    static SaveSet set;
    make_demo_set(set);
    return set;
}

void set_paths(const TempDir& dir, const char* save, const char* backup) {
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s/%s", dir.path().c_str(), save);
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s/%s", dir.path().c_str(),
                  backup);
}

std::vector<std::string> folder_listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Start-up in a folder: the editor opens SAVEGAME.WC2 there.
[[noreturn]] void start_editor_in(const std::string& folder) {
    start_script("<Esc>");
    dump_screen_at_exit();
    if (chdir(folder.c_str()) != 0) std::_Exit(99);
    char name[] = "quilon";
    char* argv[] = {name, nullptr};
    std::exit(10 + run_editor(editor, 1, argv));
}

TEST(LoadDeathTest, RefusesWhatIsNoSavedGamesFileAndWritesNothing) {
    std::vector<std::uint8_t> full = bytes_of(demo());
    std::vector<std::uint8_t> all_w = full;
    for (int k = 0; k < slot_count; ++k)
        all_w[k * slot_size + field::game_name.offset] = 'W';
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* bytes; // nullptr: no file at all
        bool folder;
        const char* message;
    };
    const std::vector<std::uint8_t> short_file(full.begin(), full.end() - 1);
    const std::vector<std::uint8_t> empty_file;
    for (const Case& c : {
             Case{"missing", nullptr, false, "FATAL ERROR:  Unable to open SAVEGAME.WC2"},
             Case{"one byte short", &short_file, false,
                  "FATAL ERROR:  Only 8 reads came in size 1672"},
             Case{"zero bytes", &empty_file, false, "FATAL ERROR:  Only 0 reads came in size 1672"},
             Case{"all names begin with W", &all_w, false, "FATAL ERROR:  Game save file is empty"},
             Case{"a folder", nullptr, true, "FATAL ERROR:  Unable to open SAVEGAME.WC2"},
         }) {
        TempDir dir;
        if (c.bytes) write_file(dir.file("SAVEGAME.WC2"), *c.bytes);
        if (c.folder) std::filesystem::create_directory(dir.file("SAVEGAME.WC2"));
        const auto before = folder_listing(dir);
        {
            EXPECT_EXIT(start_editor_in(dir.path()), testing::ExitedWithCode(1), c.message)
                << c.what;
        }
        EXPECT_EQ(folder_listing(dir), before) << c.what;
        if (c.bytes) {
            EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), *c.bytes) << c.what;
        }
    }
}

TEST(LoadDeathTest, AnEmptySlotEverywhereStillLoadsWhenOneNameIsNotW) {
    SaveSet set = demo();
    for (SaveSlot& slot : set)
        set_word(slot, field::in_use, 0);
    TempDir dir;
    write_file(dir.file("SAVEGAME.WC2"), set);
    EXPECT_EXIT(start_editor_in(dir.path()), testing::ExitedWithCode(10), "Saved Game Summary");
}

// Every byte of the file, the tail beyond the nine slots too, is kept in the
// backup; the save file gets the nine slots.
TEST(Save, BackupIsTheFileAsLoadedAndTheSaveDiffersOnlyWhereEdited) {
    TempDir dir;
    std::vector<std::uint8_t> original = bytes_of(demo());
    original.insert(original.end(), {1, 2, 3, 4, 5}); // a tail beyond nine slots
    write_file(dir.file("GAME.WC2"), original);
    set_paths(dir, "GAME.WC2", "GAME.WBK");
    load_save_file(editor);
    EXPECT_EQ(bytes_of(editor.working_copy),
              std::vector<std::uint8_t>(original.begin(), original.end() - 5));

    set_word(editor.working_copy[4], field::kills,
             static_cast<std::int16_t>(get_word(editor.working_copy[4], field::kills) + 1));
    EXPECT_EQ(save_changes(editor), SaveProblem::none);
    const auto saved = read_file(dir.file("GAME.WC2"));
    const auto backup = read_file(dir.file("GAME.WBK"));
    ASSERT_EQ(saved.size(), 15048u);
    EXPECT_EQ(backup, original);
    std::vector<int> changed;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] != original[i]) changed.push_back(static_cast<int>(i));
    }
    // 44 kills + 1 = 45: only the low byte of the word at slot 4, offset 69, changes.
    EXPECT_EQ(changed, std::vector<int>{4 * 1672 + 69});
}

// The save goes where the load found the file, through every link the
// player made: a link to a folder, an absolute link, ".." after a link; the
// links stay as they were and the backup stands beside the name given.
TEST(Save, WritesTheFileTheLinksLeadToAndLeavesTheLinks) {
    TempDir dir;
    const std::vector<std::uint8_t> original = bytes_of(demo());
    std::filesystem::create_directories(dir.file("real/deep"));
    std::filesystem::create_directory(dir.file("game"));
    write_file(dir.file("real/deep/saved.dat"), original);
    std::filesystem::create_directory_symlink(dir.file("real/deep"), dir.file("hop"));
    std::filesystem::create_symlink("../hop/../deep/saved.dat", dir.file("game/SAVEGAME.WC2"));
    set_paths(dir, "game/SAVEGAME.WC2", "game/SAVEGAME.WBK");
    load_save_file(editor);
    set_word(editor.working_copy[1], field::kills, 7);
    EXPECT_EQ(save_changes(editor), SaveProblem::none);

    EXPECT_EQ(read_file(dir.file("real/deep/saved.dat")), bytes_of(editor.working_copy));
    EXPECT_EQ(read_file(dir.file("game/SAVEGAME.WBK")), original);
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("game/SAVEGAME.WC2")),
              "../hop/../deep/saved.dat");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("hop")));
    EXPECT_EQ(folder_listing(dir), (std::vector<std::string>{"game", "hop", "real"}));
}

TEST(HostNames, DosNamesFindFilesWithoutRegardToCase) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("Saves/old"));
    write_file(dir.file("Saves/old/savegame.wc2"), std::vector<std::uint8_t>{1});
    write_file(dir.file("Saves/SaveGame.WC2"), std::vector<std::uint8_t>{2});
    struct Case {
        std::string dos;
        std::string host;
    };
    for (const Case& c : {
             Case{dir.path() + "/SAVES/OLD/SAVEGAME.WC2", dir.path() + "/Saves/old/savegame.wc2"},
             Case{dir.path() + "\\SAVES\\SAVEGAME.WC2", dir.path() + "/Saves/SaveGame.WC2"},
             Case{dir.path() + "/SAVES/../SAVES/OLD\\SAVEGAME.WC2",
                  dir.path() + "/Saves/../Saves/old/savegame.wc2"},
             Case{dir.path() + "/SAVES/NEW.WBK", dir.path() + "/Saves/NEW.WBK"},
             Case{dir.path() + "/NOWHERE/NEW.WBK", dir.path() + "/NOWHERE/NEW.WBK"},
         }) {
        char out[PATH_MAX];
        ASSERT_TRUE(map_host_path(c.dos.c_str(), out, sizeof out)) << c.dos;
        EXPECT_EQ(std::string(out), c.host) << c.dos;
    }
    char tiny[8];
    EXPECT_FALSE(map_host_path("ABCDEFGHIJ", tiny, sizeof tiny));
}

// A folder or a file that exists exactly as the player typed it wins over
// its upper-case twin; the case-blind match serves only where there is no
// exact one, and a DOS name typed in any case still finds what is there.
TEST(HostNames, WhatExistsAsTypedWinsOverATwinInAnotherCase) {
    TempDir dir;
    const std::vector<std::uint8_t> mine = bytes_of(demo());
    SaveSet other_set = demo();
    set_word(other_set[0], field::kills, 999);
    const std::vector<std::uint8_t> twin = bytes_of(other_set);
    std::filesystem::create_directories(dir.file("Games"));
    std::filesystem::create_directories(dir.file("GAMES"));
    write_file(dir.file("Games/SAVEGAME.WC2"), mine);
    write_file(dir.file("GAMES/SAVEGAME.WC2"), twin);
    write_file(dir.file("Games/game1.wc2"), mine);
    write_file(dir.file("Games/GAME1.WC2"), twin);
    struct Case {
        std::string typed;
        std::string host; // what it maps to, below the folder
    };
    for (const Case& c : {
             Case{"Games/SAVEGAME.WC2", "Games/SAVEGAME.WC2"},
             Case{"GAMES/SAVEGAME.WC2", "GAMES/SAVEGAME.WC2"},
             Case{"games/savegame.wc2", "GAMES/SAVEGAME.WC2"}, // no exact one: as today
             Case{"Games/game1.wc2", "Games/game1.wc2"}, Case{"Games/Game1.wc2", "Games/GAME1.WC2"},
             Case{"Games/new.wbk", "Games/NEW.WBK"}, // a new file: in upper case
         }) {
        std::string dos = dir.path() + "/" + c.typed;
        std::transform(dos.begin(), dos.end(), dos.begin(),
                       [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; });
        const std::string typed = dir.path() + "/" + c.typed;
        char out[PATH_MAX];
        ASSERT_TRUE(map_host_path(dos.c_str(), out, sizeof out, typed.c_str())) << c.typed;
        EXPECT_EQ(std::string(out), dir.path() + "/" + c.host) << c.typed;
    }

    // Through the command line: the argument as typed reaches the load.
    const std::string argument = dir.file("Games/SAVEGAME.WC2");
    std::vector<char> typed_argument(argument.begin(), argument.end());
    typed_argument.push_back(0);
    char name[] = "quilon";
    char* argv[] = {name, typed_argument.data(), nullptr};
    parse_arguments(2, argv, editor);
    load_save_file(editor);
    EXPECT_EQ(bytes_of(editor.working_copy), mine);
    EXPECT_NE(std::string(editor.loaded.real_path).find("/Games/SAVEGAME.WC2"), std::string::npos);
    editor.typed_save_path[0] = editor.typed_backup_path[0] = 0; // for the tests after this one
}

TEST(HostNames, ASaveOverAnExistingLowerCaseBackupWritesThatFile) {
    TempDir dir;
    const auto original = bytes_of(demo());
    write_file(dir.file("savegame.wc2"), original);
    write_file(dir.file("savegame.wbk"), std::vector<std::uint8_t>{9, 9});
    set_paths(dir, "SAVEGAME.WC2", "SAVEGAME.WBK");
    load_save_file(editor);
    EXPECT_EQ(save_changes(editor), SaveProblem::none);
    EXPECT_EQ(read_file(dir.file("savegame.wbk")), original);
    EXPECT_EQ(folder_listing(dir), (std::vector<std::string>{"savegame.wbk", "savegame.wc2"}));
}

} // namespace
