// The save under faults. One table runs the whole editor in a folder for
// each fault: what stands at the backup's name, what the save file is, what
// another program did to it while the editor ran, and what the run may do
// (the permission bits, a file-size limit, a small disk). Each row edits game
// 0, leaves with ESC, answers "File changed since loaded, save anyway?" where
// it is asked, and checks the status, the message and what each name holds.
// Then the sweeps: the save killed or signalled at each of its system calls,
// and a failure injected at each write, sync and rename. Whatever happens,
// each name holds its old contents or its new ones, whole, and a save that
// ends leaves no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/console.h"
#include "console/script.h"
#include "editor/files.h"
#include "editor/frame.h"
#include "editor/summary.h"
#include "tests/fault_run.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Game 0, section 1 (missions), one up, back to the summary, ESC saves.
constexpr const char* edit_and_save = "<Enter><Right>+<Esc><Esc>";
// The message stands where the summary left the cursor, at the end of a
// line, so it wraps inside the window.
constexpr const char* save_refused = "FATAL(.|\n)*ERROR:(.|\n)*Unable to save changes";

// The nine slots of an image with game 0's missions one up: what the save
// file holds after the edit above.
Bytes with_edit(const Bytes& bytes) {
    SaveSet set;
    std::memcpy(set.data(), bytes.data(), sizeof set);
    set_word(set[0], field::missions,
             static_cast<std::int16_t>(get_word(set[0], field::missions) + 1));
    return bytes_of(set);
}

// What another program saves meanwhile: game 2's kills one up, as a second
// editor makes it with these keys.
constexpr const char* second_editor_keys = "2<Right><Down>+<Esc><Esc>";
Bytes saved_elsewhere(const Bytes& bytes) {
    SaveSet set;
    std::memcpy(set.data(), bytes.data(), sizeof set);
    set_word(set[2], field::kills, static_cast<std::int16_t>(get_word(set[2], field::kills) + 1));
    return bytes_of(set);
}

// What a row's names can hold afterwards.
enum class Holds { nothing, folder, loaded, edited, elsewhere, old_backup };

// What the run may do beyond what the test may.
enum class Limit { none, permissions, no_chown, file_size, small_disk };

// The contents of one row's run, set before it forks.
struct Contents {
    Bytes loaded;     // the save file as the editor loads it
    Bytes edited;     // what the editor saves
    Bytes elsewhere;  // what another program saves while the editor runs
    Bytes old_backup; // a backup of an earlier run
    Bytes other;      // a file of someone else's that no save may touch
};
Contents contents;
const char* file_argument = nullptr; // the file named on the command line, if a row names one

std::string at(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

bool is_link(const std::string& path) {
    return fs::is_symlink(fs::symlink_status(path));
}

bool is_plain_file(const std::string& path) {
    return fs::is_regular_file(fs::symlink_status(path));
}

// ---- What a row sets up before the run (false: the row needs root) ----------

bool folder_at_backup(const std::string& f) {
    fs::create_directory(at(f, "SAVEGAME.WBK"));
    return true;
}
bool read_only_backup(const std::string& f) {
    write_file(at(f, "SAVEGAME.WBK"), contents.old_backup);
    return chmod(at(f, "SAVEGAME.WBK").c_str(), 0444) == 0;
}
bool read_only_folder(const std::string& f) {
    return chmod(f.c_str(), 0555) == 0;
}
bool read_only_save(const std::string& f) {
    return chmod(at(f, "SAVEGAME.WC2").c_str(), 0444) == 0;
}
// quilon savegame.wbk: the file is named as its own backup.
bool named_as_backup(const std::string& f) {
    fs::rename(at(f, "SAVEGAME.WC2"), at(f, "SAVEGAME.WBK"));
    file_argument = "savegame.wbk";
    return true;
}
// The save file is the player's link to what is the backup's name in another case.
bool link_to_own_backup(const std::string& f) {
    fs::rename(at(f, "SAVEGAME.WC2"), at(f, "savegame.wbk"));
    fs::create_symlink("savegame.wbk", at(f, "SAVEGAME.WC2"));
    return true;
}
bool backup_link_to_other(const std::string& f) {
    write_file(at(f, "OTHER.DAT"), contents.other);
    fs::create_symlink("OTHER.DAT", at(f, "SAVEGAME.WBK"));
    return true;
}
bool lower_case_backup_link(const std::string& f) {
    write_file(at(f, "OTHER.DAT"), contents.other);
    fs::create_symlink("OTHER.DAT", at(f, "savegame.wbk"));
    return true;
}
bool dangling_backup_link(const std::string& f) {
    fs::create_symlink("NEW.DAT", at(f, "SAVEGAME.WBK"));
    return true;
}
bool backup_link_to_folder(const std::string& f) {
    fs::create_directory(at(f, "sub"));
    write_file(at(f, "sub/KEEP.DAT"), contents.other);
    fs::create_symlink("sub", at(f, "SAVEGAME.WBK"));
    return true;
}
bool fifo_at_backup(const std::string& f) {
    return mkfifo(at(f, "SAVEGAME.WBK").c_str(), 0644) == 0;
}
bool players_link(const std::string& f) {
    fs::create_directory(at(f, "games"));
    fs::rename(at(f, "SAVEGAME.WC2"), at(f, "games/REAL.WC2"));
    fs::create_symlink("games/REAL.WC2", at(f, "SAVEGAME.WC2"));
    return true;
}
bool hard_link(const std::string& f) {
    fs::create_hard_link(at(f, "SAVEGAME.WC2"), at(f, "OTHER.WC2"));
    return true;
}
bool mode_0640(const std::string& f) {
    return chmod(at(f, "SAVEGAME.WC2").c_str(), 0640) == 0;
}
constexpr uid_t other_owner = 4242;
constexpr gid_t other_group = 4243;
bool owned_by_another(const std::string& f) {
    return geteuid() == 0 && chown(at(f, "SAVEGAME.WC2").c_str(), other_owner, other_group) == 0 &&
           mode_0640(f);
}
ino_t inode_before = 0;
// Another owner's file that the player may write, as a shared group's file.
bool owned_by_another_writable(const std::string& f) {
    const std::string save = at(f, "SAVEGAME.WC2");
    struct stat st;
    if (stat(save.c_str(), &st) != 0) return false;
    inode_before = st.st_ino;
    return geteuid() == 0 && chown(save.c_str(), other_owner, other_group) == 0 &&
           chmod(save.c_str(), 0666) == 0;
}
bool longer_file(const std::string& f) {
    for (int i = 0; i < 52; ++i)
        contents.loaded.push_back(static_cast<std::uint8_t>(i * 7));
    write_file(at(f, "SAVEGAME.WC2"), contents.loaded);
    return true;
}
pid_t ended_process() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}
std::string temp_of(const char* name, pid_t pid) {
    return std::string(".") + name + ".quilon-" + std::to_string(pid);
}
// What saves killed part-way left, and one of this test, which still runs.
bool leftovers(const std::string& f) {
    const pid_t gone = ended_process();
    write_file(at(f, temp_of("SAVEGAME.WC2", gone).c_str()), contents.other);
    write_file(at(f, temp_of("SAVEGAME.WBK", gone).c_str()), contents.other);
    write_file(at(f, temp_of("SAVEGAME.WBK", getpid()).c_str()), contents.other);
    return true;
}

// ---- What happens to the folder between the load and the summary ------------

void write_elsewhere() {
    write_file("SAVEGAME.WC2", contents.elsewhere);
}
void second_editor_saves() {
    const pid_t pid = fork();
    if (pid == 0) run_program_in(".", {.script = second_editor_keys});
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 10) std::_Exit(97);
}
void link_in_place_of_save() {
    write_file("OTHER.DAT", contents.elsewhere);
    fs::remove("SAVEGAME.WC2");
    fs::create_symlink("OTHER.DAT", "SAVEGAME.WC2");
}
void remove_save() {
    fs::remove("SAVEGAME.WC2");
}
void folder_in_place_of_save() {
    fs::remove("SAVEGAME.WC2");
    fs::create_directory("SAVEGAME.WC2");
}

// ---- What a row checks beyond its two names -----------------------------------

void backup_is_a_file(const std::string& f) {
    EXPECT_TRUE(is_plain_file(at(f, "SAVEGAME.WBK")));
}
void other_file_untouched(const std::string& f) {
    EXPECT_EQ(read_file(at(f, "OTHER.DAT")), contents.other);
    backup_is_a_file(f);
}
void lower_case_backup_replaced(const std::string& f) {
    EXPECT_TRUE(is_plain_file(at(f, "savegame.wbk")));
    EXPECT_EQ(read_file(at(f, "savegame.wbk")), contents.loaded);
    EXPECT_EQ(read_file(at(f, "OTHER.DAT")), contents.other);
}
void link_target_not_made(const std::string& f) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(f, "NEW.DAT"))));
    backup_is_a_file(f);
}
void linked_folder_kept(const std::string& f) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(at(f, "sub"))));
    EXPECT_EQ(read_file(at(f, "sub/KEEP.DAT")), contents.other);
    backup_is_a_file(f);
}
void players_link_kept(const std::string& f) {
    EXPECT_TRUE(is_link(at(f, "SAVEGAME.WC2")));
    EXPECT_EQ(fs::read_symlink(at(f, "SAVEGAME.WC2")), "games/REAL.WC2");
    // The backup stands beside the name the player gave, nothing beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(at(f, "games")), fs::directory_iterator()), 1);
}
void both_names_edited(const std::string& f) {
    EXPECT_EQ(read_file(at(f, "OTHER.WC2")), contents.edited);
    EXPECT_TRUE(fs::equivalent(at(f, "SAVEGAME.WC2"), at(f, "OTHER.WC2")));
}
void mode_of(const std::string& f, mode_t mode) {
    for (const char* name : {"SAVEGAME.WC2", "SAVEGAME.WBK"}) {
        struct stat st;
        ASSERT_EQ(stat(at(f, name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
}
void both_0640(const std::string& f) {
    mode_of(f, 0640);
}
void both_owned_by_another(const std::string& f) {
    both_0640(f);
    for (const char* name : {"SAVEGAME.WC2", "SAVEGAME.WBK"}) {
        struct stat st;
        ASSERT_EQ(stat(at(f, name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, other_owner) << name;
        EXPECT_EQ(st.st_gid, other_group) << name;
    }
}
void rewritten_in_place(const std::string& f) {
    struct stat st;
    ASSERT_EQ(stat(at(f, "SAVEGAME.WC2").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode_before);
    EXPECT_EQ(st.st_uid, other_owner);
    EXPECT_EQ(st.st_gid, other_group);
}
void running_process_leftover_kept(const std::string& f) {
    EXPECT_TRUE(file_exists(at(f, temp_of("SAVEGAME.WBK", getpid()).c_str())));
}
void link_target_untouched(const std::string& f) {
    EXPECT_EQ(read_file(at(f, "OTHER.DAT")), contents.elsewhere);
    EXPECT_TRUE(is_plain_file(at(f, "SAVEGAME.WC2")));
}

// ---- The table ----------------------------------------------------------------

constexpr const char* no_question = ""; // none is asked
constexpr const char* yes = "y";        // save anyway
constexpr const char* no = "n<F10>y";   // no, then leave without saving

struct SaveFault {
    const char* what;
    bool (*prepare)(const std::string& folder); // before the run; nullptr: the demo file alone
    void (*meanwhile)();                        // in the folder, after the load
    const char* answer;
    Limit limit;
    int status;   // 10: a normal end; 1: "Unable to save changes"
    Holds save;   // SAVEGAME.WC2 afterwards, read through a link
    Holds backup; // SAVEGAME.WBK afterwards
    void (*also)(const std::string& folder);
};

using enum Holds;
using enum Limit;

// Every row but the refusals (status 1) saves: the backup holds the file as
// it stood on disk, the save file the edit.
// clang-format off
const SaveFault save_faults[] = {
    // what                                      prepare                    meanwhile                answer       limit        status save       backup      also
    {"a folder at the backup name",               folder_at_backup,          nullptr,                 no_question, none,        1,  loaded,    folder,     nullptr},
    {"a read-only backup of an earlier run",      read_only_backup,          nullptr,                 no_question, permissions, 1,  loaded,    old_backup, nullptr},
    {"a read-only folder",                        read_only_folder,          nullptr,                 no_question, permissions, 1,  loaded,    nothing,    nullptr},
    {"a read-only save file",                     read_only_save,            nullptr,                 no_question, permissions, 1,  loaded,    loaded,     nullptr},
    {"a file-size limit below the file's size",   nullptr,                   nullptr,                 no_question, file_size,   1,  loaded,    nothing,    nullptr},
    {"a disk that fills while the file is saved", nullptr,                   nullptr,                 no_question, small_disk,  1,  loaded,    loaded,     nullptr},
    {"a file named as its own backup",            named_as_backup,           nullptr,                 no_question, none,        1,  nothing,   loaded,     nullptr},
    {"a link from the file to its backup",        link_to_own_backup,        nullptr,                 no_question, none,        1,  loaded,    nothing,    nullptr},
    {"a link at the backup name",                 backup_link_to_other,      nullptr,                 no_question, none,        10, edited,    loaded,     other_file_untouched},
    {"a lower-case link at the backup name",      lower_case_backup_link,    nullptr,                 no_question, none,        10, edited,    nothing,    lower_case_backup_replaced},
    {"a dangling link at the backup name",        dangling_backup_link,      nullptr,                 no_question, none,        10, edited,    loaded,     link_target_not_made},
    {"a link to a folder at the backup name",     backup_link_to_folder,     nullptr,                 no_question, none,        10, edited,    loaded,     linked_folder_kept},
    {"a FIFO at the backup name",                 fifo_at_backup,            nullptr,                 no_question, none,        10, edited,    loaded,     backup_is_a_file},
    {"the player's own link to the file",         players_link,              nullptr,                 no_question, none,        10, edited,    loaded,     players_link_kept},
    {"a file with a second hard link",            hard_link,                 nullptr,                 no_question, none,        10, edited,    loaded,     both_names_edited},
    {"a file of mode 0640",                       mode_0640,                 nullptr,                 no_question, none,        10, edited,    loaded,     both_0640},
    {"a file of another owner",                   owned_by_another,          nullptr,                 no_question, none,        10, edited,    loaded,     both_owned_by_another},
    {"a file whose owner cannot be kept",         owned_by_another_writable, nullptr,                 no_question, no_chown,    10, edited,    loaded,     rewritten_in_place},
    {"a file longer than nine games",             longer_file,               nullptr,                 no_question, none,        10, edited,    loaded,     nullptr},
    {"what killed saves left",                    leftovers,                 nullptr,                 no_question, none,        10, edited,    loaded,     running_process_leftover_kept},
    {"a change on disk saved over",               nullptr,                   write_elsewhere,         yes,         none,        10, edited,    elsewhere,  nullptr},
    {"a change on disk kept",                     nullptr,                   write_elsewhere,         no,          none,        10, elsewhere, nothing,    nullptr},
    {"a second editor's save in between",         nullptr,                   second_editor_saves,     yes,         none,        10, edited,    elsewhere,  nullptr},
    {"the file replaced by a link",               nullptr,                   link_in_place_of_save,   yes,         none,        10, edited,    loaded,     link_target_untouched},
    {"the file gone",                             mode_0640,                 remove_save,             no_question, none,        10, edited,    loaded,     both_0640},
    {"a folder in place of the file",             nullptr,                   folder_in_place_of_save, yes,         none,        1,  folder,    loaded,     nullptr},
};
// clang-format on

// A file system of 40 KiB in a mount namespace of the child's own, over the
// folder: room for the save file and the new backup, not for the new save
// file beside them. What it holds at the end comes back into the folder.
std::string small_disk_folder;

std::vector<std::pair<std::string, Bytes>> take_files(const std::string& folder) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    }
    return files;
}

void put_files(const std::string& folder, const std::vector<std::pair<std::string, Bytes>>& files) {
    for (const auto& [name, bytes] : files)
        write_file(folder + "/" + name, bytes);
}

bool mount_small_disk(const std::string& folder) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("quilon-test", folder.c_str(), "tmpfs", 0, "size=40k") == 0;
}

bool move_onto_small_disk(const std::string& folder) {
    const auto files = take_files(folder);
    if (!mount_small_disk(folder)) return false;
    put_files(folder, files);
    small_disk_folder = folder;
    std::atexit([] {
        const auto after = take_files(small_disk_folder);
        if (chdir("/") != 0 || umount2(small_disk_folder.c_str(), MNT_DETACH) != 0) return;
        for (const auto& entry : fs::directory_iterator(small_disk_folder))
            fs::remove(entry.path());
        put_files(small_disk_folder, after);
    });
    return true;
}

bool can_mount_small_disk() {
    TempDir probe;
    const pid_t pid = fork();
    if (pid == 0) _exit(mount_small_disk(probe.path()) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void run_row(const std::string& folder, const SaveFault& row, const ProgramRun& run) {
    if (row.limit == small_disk && !move_onto_small_disk(folder)) std::_Exit(98);
    run_program_in(folder, run);
}

Bound bound_of(Limit limit) {
    switch (limit) {
    case permissions: return Bound::by_permissions;
    case no_chown: return Bound::without_chown;
    default: return Bound::as_test;
    }
}

void expect_holds(const std::string& path, Holds holds) {
    SCOPED_TRACE(path);
    switch (holds) {
    case nothing: EXPECT_FALSE(fs::exists(fs::symlink_status(path))); return;
    case folder: EXPECT_TRUE(fs::is_directory(path)); return;
    default: break;
    }
    // A FIFO left there would make the read wait.
    ASSERT_TRUE(fs::is_regular_file(path)) << "no file to read";
    switch (holds) {
    case loaded: EXPECT_EQ(read_file(path), contents.loaded); return;
    case edited: EXPECT_EQ(read_file(path), contents.edited); return;
    case elsewhere: EXPECT_EQ(read_file(path), contents.elsewhere); return;
    case old_backup: EXPECT_EQ(read_file(path), contents.old_backup); return;
    default: return;
    }
}

// The temporary files in the folder (and the folders in it) of processes that
// have ended: what a save that ended would have left.
std::vector<std::string> leftovers_of_ended(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::size_t mark = name.rfind(".quilon-");
        if (name[0] != '.' || mark == std::string::npos) continue;
        const long pid = std::atol(name.c_str() + mark + 8);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            found.push_back(name);
    }
    return found;
}

class SaveFaultsDeathTest : public testing::TestWithParam<SaveFault> {};

TEST_P(SaveFaultsDeathTest, EachNameEndsWholeAndAsTheRowSays) {
    const SaveFault& row = GetParam();
    TempDir dir;
    const std::string& folder = dir.path();
    contents = {};
    contents.loaded = bytes_of(demo());
    contents.old_backup = Bytes(save_set_size, 0x5A);
    contents.other = Bytes(100, 0x77);
    file_argument = nullptr;
    write_file(at(folder, "SAVEGAME.WC2"), contents.loaded);
    if (row.prepare && !row.prepare(folder)) GTEST_SKIP() << "needs root to give a file away";
    if (row.limit == small_disk && !can_mount_small_disk())
        GTEST_SKIP() << "no right to mount a file system here";
    contents.edited = with_edit(contents.loaded);
    contents.elsewhere = saved_elsewhere(contents.loaded);

    const std::string script = std::string(edit_and_save) + row.answer;
    const ProgramRun run{.script = script.c_str(),
                         .file = file_argument,
                         .bound = bound_of(row.limit),
                         .file_limit = row.limit == file_size ? 10000 : 0,
                         .after_load = row.meanwhile};
    EXPECT_EXIT(run_row(folder, row, run), testing::ExitedWithCode(row.status),
                row.status == 1 ? save_refused : "Saved Game Summary");
    chmod(folder.c_str(), 0700);
    expect_holds(at(folder, "SAVEGAME.WC2"), row.save);
    expect_holds(at(folder, "SAVEGAME.WBK"), row.backup);
    EXPECT_EQ(leftovers_of_ended(folder), std::vector<std::string>{});
    if (row.also) row.also(folder);
}

// A test name made of the row's words: "a read-only folder" is AReadOnlyFolder.
std::string words_name(const char* what) {
    std::string name;
    bool word_start = true;
    for (const char* p = what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += word_start ? static_cast<char>(std::toupper(*p)) : *p;
            word_start = false;
        } else if (*p != '\'') {
            word_start = true;
        }
    }
    return name;
}

void PrintTo(const SaveFault& row, std::ostream* out) {
    *out << row.what;
}

std::string row_name(const testing::TestParamInfo<SaveFault>& info) {
    return words_name(info.param.what);
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFaultsDeathTest, testing::ValuesIn(save_faults), row_name);

// ---- The question on the summary ------------------------------------------------

TEST(SaveQuestion, StandsWhereTheQuitQuestionStandsAndNoLeavesTheSummaryAsItWas) {
    TempDir dir;
    const Bytes loaded = bytes_of(demo());
    const Bytes elsewhere = saved_elsewhere(loaded);
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s",
                  dir.file("SAVEGAME.WC2").c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s",
                  dir.file("SAVEGAME.WBK").c_str());
    // Key bytes: Enter 0, Right 1-2, + 3, Esc 4, Esc 5 (asks), n 6, F10 7-8, y 9.
    const char* script = "<Enter><Right>+<Esc><Esc>n<F10>y";
    auto screen_before_key = [&](int index) {
        std::vector<std::uint8_t> image(screen_bytes);
        write_file(dir.file("SAVEGAME.WC2"), loaded);
        start_script(script);
        script_capture_before(index, image);
        load_into_editor(demo());
        load_save_file(editor);
        write_file(dir.file("SAVEGAME.WC2"), elsewhere); // another program saves meanwhile
        run_summary(editor);
        EXPECT_EQ(script_keys_used(), 10);
        return image;
    };
    const auto before_esc = screen_before_key(5);
    const auto asking = screen_before_key(6);
    const auto after = screen_before_key(7);

    const std::string question = "File changed since loaded, save anyway?";
    for (int i = 0; i < static_cast<int>(question.size()); ++i) {
        const int at = cell_offset(25 + i + inner_left - 1, 22 + inner_top - 1);
        EXPECT_EQ(asking[at], static_cast<std::uint8_t>(question[i])) << i;
        EXPECT_EQ(text_colour_of(asking[at + 1]), colour_light_green) << i;
        EXPECT_EQ(background_of(asking[at + 1]), colour_blue) << i;
    }
    // No: the question is gone and every cell is as before ESC; F10 and Y then leave.
    EXPECT_EQ(after, before_esc);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), elsewhere);
    EXPECT_FALSE(file_exists(dir.file("SAVEGAME.WBK")));
}

// ---- The sweeps -----------------------------------------------------------------

enum class Fault { signal, fail_write, fail_sync, fail_rename };

struct Sweep {
    const char* what;
    Fault fault;
    int value; // the signal sent, or the error the call gives
};

// clang-format off
constexpr Sweep sweeps[] = {
    {"SIGKILL at each system call", Fault::signal,      SIGKILL},
    {"SIGTERM at each system call", Fault::signal,      SIGTERM},
    {"SIGHUP at each system call",  Fault::signal,      SIGHUP},
    {"a full disk at each write",   Fault::fail_write,  ENOSPC},
    {"EIO at each sync",            Fault::fail_sync,   EIO},
    {"EIO at each rename",          Fault::fail_rename, EIO},
};
// clang-format on

bool is_faulted_call(Fault fault, long nr) {
    switch (fault) {
    case Fault::fail_write: return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev;
    case Fault::fail_sync: return nr == SYS_fsync || nr == SYS_fdatasync;
    case Fault::fail_rename: return nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2;
    case Fault::signal: return false;
    }
    return false;
}

enum class Ended { finished, failed, signalled, no_trace };

struct Outcome {
    Ended ended;
    bool hit;   // the fault was made
    int signal; // for Ended::signalled
};

#if defined(__x86_64__)
constexpr bool calls_told_apart = true;
#else
constexpr bool calls_told_apart = false;
#endif

// The system call a tracee stopped at, and whether at its entry, where the
// kernel has put -ENOSYS in the result register.
bool call_at_stop(pid_t pid, long& nr, bool& entry) {
#if defined(__x86_64__)
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
    nr = static_cast<long>(regs.orig_rax);
    entry = static_cast<long>(regs.rax) == -ENOSYS;
    return true;
#else
    (void)pid, (void)nr, (void)entry;
    return false;
#endif
}

// Changes a system call's result: skipped at its entry, given -error at its exit.
bool set_result(pid_t pid, bool entry, int error) {
#if defined(__x86_64__)
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
    if (entry) {
        regs.orig_rax = static_cast<unsigned long long>(-1);
    } else {
        regs.rax = static_cast<unsigned long long>(-error);
    }
    return ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
#else
    (void)pid, (void)entry, (void)error;
    return false;
#endif
}

// The save run in a traced child; the fault is made at its stop-th system
// call stop (for a signal) or at its stop-th faulted call.
Outcome save_with_fault(const Sweep& sweep, int stop) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(97);
        raise(SIGSTOP);
        save_changes(editor); // a failure ends with status 1 from in here
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return {Ended::no_trace, false, 0};
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int count = 0;
    bool hit = false;
    bool failing = false;
    int pass_signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal);
        pass_signal = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status))
            return {WEXITSTATUS(status) == 0 ? Ended::finished : Ended::failed, hit, 0};
        if (WIFSIGNALED(status)) return {Ended::signalled, hit, WTERMSIG(status)};
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            if (WSTOPSIG(status) != SIGSTOP) pass_signal = WSTOPSIG(status);
            continue;
        }
        if (sweep.fault == Fault::signal) {
            if (++count == stop) {
                kill(pid, sweep.value);
                hit = true;
            }
            continue;
        }
        if (failing) { // the exit of the call skipped at its entry
            set_result(pid, false, sweep.value);
            failing = false;
            continue;
        }
        long nr = 0;
        bool entry = false;
        if (call_at_stop(pid, nr, entry) && entry && is_faulted_call(sweep.fault, nr) &&
            ++count == stop) {
            failing = hit = set_result(pid, true, sweep.value);
        }
    }
}

std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SaveSweeps : public testing::TestWithParam<Sweep> {};

TEST_P(SaveSweeps, EachNameHoldsItsOldOrItsNewContentsWhole) {
    const Sweep& sweep = GetParam();
    if (sweep.fault != Fault::signal && !calls_told_apart)
        GTEST_SKIP() << "results are changed on x86-64 only";
    const Bytes original = bytes_of(demo());
    const Bytes changed = with_edit(original);
    const Bytes stale_backup(save_set_size, 0x5A);
    for (const bool earlier_backup : {false, true}) {
        SCOPED_TRACE(earlier_backup ? "over a backup of an earlier run" : "with no backup yet");
        TempDir dir;
        const std::string save = dir.file("GAME.WC2");
        const std::string backup = dir.file("GAME.WBK");
        std::snprintf(editor.save_path, sizeof editor.save_path, "%s", save.c_str());
        std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s", backup.c_str());
        write_file(save, original);
        load_save_file(editor);
        std::memcpy(editor.working_copy.data(), changed.data(), changed.size());
        const Bytes old_backup = earlier_backup ? stale_backup : Bytes{};

        int hits = 0;
        int held = 0;             // a signal that came during the save acted after it
        bool past_backup = false; // a fault came after the backup was in place
        bool past_save = false;   // and one after the save file was replaced
        for (int stop = 1;; ++stop) {
            ASSERT_LT(stop, 3000) << "the save never ends";
            write_file(save, original);
            if (earlier_backup) {
                write_file(backup, stale_backup);
            } else {
                fs::remove(backup);
            }
            const Outcome outcome = save_with_fault(sweep, stop);
            if (outcome.ended == Ended::no_trace) GTEST_SKIP() << "tracing is not allowed here";
            const Bytes on_disk_save = read_file(save);
            const Bytes on_disk_backup = file_exists(backup) ? read_file(backup) : Bytes{};
            const bool old_pair = on_disk_save == original && on_disk_backup == old_backup;
            const bool backed_up = on_disk_save == original && on_disk_backup == original;
            const bool new_pair = on_disk_save == changed && on_disk_backup == original;
            EXPECT_TRUE(old_pair || backed_up || new_pair)
                << "stop " << stop << ": backup " << on_disk_backup.size() << " bytes, save file "
                << on_disk_save.size() << " bytes, not old or new whole";
            if (!outcome.hit) {
                ASSERT_EQ(outcome.ended, Ended::finished) << "stop " << stop;
                EXPECT_TRUE(new_pair);
                // The save that ended removed what the killed ones left.
                EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"GAME.WBK", "GAME.WC2"}));
                break;
            }
            ++hits;
            past_backup = past_backup || on_disk_backup == original;
            past_save = past_save || new_pair;
            if (sweep.fault == Fault::signal && sweep.value == SIGKILL) {
                EXPECT_EQ(outcome.ended, Ended::signalled) << "stop " << stop;
                continue;
            }
            // Held signals and failures leave no temporary file.
            for (const std::string& name : listing(dir.path()))
                EXPECT_EQ(name.find(".quilon-"), std::string::npos) << "stop " << stop;
            if (sweep.fault == Fault::signal) {
                // Held: it acts once the save has ended, never in the middle.
                EXPECT_FALSE(backed_up) << "stop " << stop;
                if (outcome.ended == Ended::signalled) {
                    EXPECT_EQ(outcome.signal, sweep.value) << "stop " << stop;
                    if (new_pair) ++held;
                } else {
                    EXPECT_EQ(outcome.ended, Ended::finished) << "stop " << stop;
                    EXPECT_TRUE(new_pair) << "stop " << stop;
                }
            } else {
                EXPECT_EQ(outcome.ended, Ended::failed) << "stop " << stop;
            }
        }
        EXPECT_GT(hits, sweep.fault == Fault::signal ? 20 : 1);
        EXPECT_TRUE(past_backup);
        // Only a signal or a sync comes after the last write and the last rename.
        if (sweep.fault == Fault::signal || sweep.fault == Fault::fail_sync) {
            EXPECT_TRUE(past_save);
        }
        if (sweep.fault == Fault::signal && sweep.value != SIGKILL) {
            EXPECT_GT(held, 20);
        }
    }
}

void PrintTo(const Sweep& sweep, std::ostream* out) {
    *out << sweep.what;
}

std::string sweep_name(const testing::TestParamInfo<Sweep>& info) {
    return words_name(info.param.what);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SaveSweeps, testing::ValuesIn(sweeps), sweep_name);

// ---- A held signal on the player's terminal ---------------------------------------

// The real program on a terminal of the test's own, traced so that SIGTERM
// comes while the save renames its backup into place: the save still ends
// whole, then the signal ends the program with its usual status and the
// terminal's modes given back.
TEST(SaveSignals, ASignalDuringTheSaveActsWhenItHasEndedWithTheTerminalGivenBack) {
    if (!calls_told_apart) GTEST_SKIP() << "system calls are told apart on x86-64 only";
    TempDir dir;
    const Bytes original = bytes_of(demo());
    write_file(dir.file("SAVEGAME.WC2"), original);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave_name = ptsname(master);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master, TIOCSWINSZ, &size);
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int fd = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(97);
        execl(QUILON_BINARY, QUILON_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The player: waits for the first screen, then types the edit and two
    // ESCs as the kitty keyboard protocol sends them, which need no pause.
    std::atomic<bool> done{false};
    std::string output;
    std::thread player([&] {
        bool typed = false;
        while (!done) {
            pollfd p{.fd = master, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
            if (!typed && output.find("Saved Game Summary") != std::string::npos) {
                const std::string keys = "\r\x1b[C+\x1b[27u\x1b[27u";
                typed =
                    write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
            }
        }
    });

    int status = 0;
    waitpid(pid, &status, 0);
    bool sent = false;
    const bool traced = WIFSTOPPED(status);
    if (traced) {
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        int pass_signal = 0;
        for (;;) {
            ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal);
            pass_signal = 0;
            if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                pass_signal = WSTOPSIG(status);
                continue;
            }
            long nr = 0;
            bool entry = false;
            if (!sent && call_at_stop(pid, nr, entry) && entry &&
                is_faulted_call(Fault::fail_rename, nr)) {
                kill(pid, SIGTERM);
                sent = true;
            }
        }
    }
    done = true;
    player.join();
    if (!traced) {
        close(slave);
        close(master);
        GTEST_SKIP() << "tracing is not allowed here";
    }

    EXPECT_TRUE(sent) << "the save never renamed a file; the terminal showed:\n" << output;
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM); // status 143 for the shell
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    // Autowrap and the cursor given back after the last frame.
    EXPECT_NE(output.rfind("\x1b[?7h"), std::string::npos);
    close(slave);
    close(master);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), original);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), with_edit(original));
}

} // namespace
