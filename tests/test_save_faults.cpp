// The save under faults. One table runs the whole editor in a folder for
// each fault: what stands at the backup's name, what the save file is, what
// another program did to it while the editor ran, and what the run may do
// (the permission bits, a file-size limit, a small disk). Each row edits game
// 0, leaves with ESC, answers "File changed since loaded, save anyway?" where
// it is asked, and checks the status, the message and what each name holds. A
// save that fails keeps the editor on the summary with its message; the row
// then leaves with F10.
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
#include "tests/call_trace.h"
#include "tests/fault_run.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Game 0, section 1 (missions), one up, back to the summary, ESC saves.
constexpr const char* edit_and_save = "<Enter><Right>+<Esc><Esc>";
// A refused save stays on the summary; the row leaves without saving.
constexpr const char* leave_after_refusal = "<F10>y";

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
enum class Holds { nothing, folder, loaded, edited, elsewhere, old_backup, elsewhere_other };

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
// Temporary names of saves: ".quilon-" and twelve letters and digits.
bool is_temp_name(const std::string& name) {
    return name.size() == 20 && name.starts_with(".quilon-");
}

// A file's times set back by two minutes: a leftover old enough to remove.
void age(const std::string& path) {
    const timespec old_times[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    utimensat(AT_FDCWD, path.c_str(), old_times, 0);
}

// A save that is still running in another process (another PID namespace or
// client, as far as this one can tell): its temporary file is locked, old as
// it is. The process holds the lock until the test lets it go.
pid_t locking_save = 0;
int locking_save_pipe = -1;
void end_locking_save() {
    if (locking_save <= 0) return;
    close(locking_save_pipe);
    waitpid(locking_save, nullptr, 0);
    locking_save = 0;
}
bool hold_locked(const std::string& path) {
    int to_child[2];
    int ready[2];
    if (pipe(to_child) != 0 || pipe(ready) != 0) return false;
    locking_save = fork();
    if (locking_save == 0) {
        close(to_child[1]);
        close(ready[0]);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
        age(path);
        char byte = 1;
        ssize_t ignored = write(ready[1], &byte, 1);
        ignored = read(to_child[0], &byte, 1); // until the test closes its end
        (void)ignored;
        _exit(0);
    }
    close(to_child[0]);
    close(ready[1]);
    locking_save_pipe = to_child[1];
    char byte = 0;
    const bool locked = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return locked;
}

// What saves that ended part-way left: one old and unlocked (removed), one
// that a save killed a moment ago left (young: kept, it may be a save that
// has not locked it yet), one that a running save holds locked (kept), and
// a name of the earlier scheme, which means nothing now (kept).
bool leftovers(const std::string& f) {
    write_file(at(f, ".quilon-oldunlocked1"), contents.other);
    age(at(f, ".quilon-oldunlocked1"));
    write_file(at(f, ".quilon-youngunlock1"), contents.other);
    write_file(at(f, ".SAVEGAME.WBK.quilon-1"), contents.other);
    return hold_locked(at(f, ".quilon-lockedbyone1"));
}

// Folders and another owner's files at the names the earlier scheme would
// have used for the next processes (their numbers can be seen by anyone):
// no save depends on a name that can be guessed.
bool planted_at_old_names(const std::string& f) {
    for (pid_t pid = getpid(); pid < getpid() + 64; ++pid) {
        const std::string mark = ".quilon-" + std::to_string(pid);
        fs::create_directory(at(f, (".SAVEGAME.WC2" + mark).c_str()));
        write_file(at(f, (".SAVEGAME.WBK" + mark).c_str()), contents.other);
    }
    return true;
}

// The player's link to a file whose name is as long as a name may be.
const std::string long_name(250, 'g');
bool link_to_long_name(const std::string& f) {
    fs::rename(at(f, "SAVEGAME.WC2"), at(f, long_name.c_str()));
    fs::create_symlink(long_name, at(f, "SAVEGAME.WC2"));
    return true;
}

// The folder is sticky and everyone may write it, like /tmp; another user
// has put a link at the file's name to one of root's files.
bool others_link_in_shared_folder(const std::string& f) {
    if (geteuid() != 0) return false;
    fs::rename(at(f, "SAVEGAME.WC2"), at(f, "ROOTS.DAT"));
    fs::create_symlink("ROOTS.DAT", at(f, "SAVEGAME.WC2"));
    return chmod(at(f, "ROOTS.DAT").c_str(), 0600) == 0 &&
           lchown(at(f, "SAVEGAME.WC2").c_str(), other_owner, other_group) == 0 &&
           chmod(f.c_str(), 01777) == 0;
}

// A file whose owner has no write bit, though its group has: it is not
// read-only, root may save it, and its backup must not block the next save.
bool owner_without_write(const std::string& f) {
    return geteuid() == 0 && chmod(at(f, "SAVEGAME.WC2").c_str(), 0460) == 0;
}

// Root ignores the permission bits, but not a file the player made read-only.
bool read_only_save_as_root(const std::string& f) {
    return geteuid() == 0 && read_only_save(f);
}
bool read_only_backup_as_root(const std::string& f) {
    return geteuid() == 0 && read_only_backup(f);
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

// mv SAVEGAME.WC2 MOVED.WC2; ln OTHER.DAT SAVEGAME.WC2: a hard link to
// someone else's file at the name, which a save in place would write through.
void hard_link_swapped_in() {
    write_file("OTHER.DAT", contents.other);
    fs::rename("SAVEGAME.WC2", "MOVED.WC2");
    fs::create_hard_link("OTHER.DAT", "SAVEGAME.WC2");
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
void locked_and_young_leftovers_kept(const std::string& f) {
    end_locking_save();
    EXPECT_FALSE(file_exists(at(f, ".quilon-oldunlocked1")));
    for (const char* kept :
         {".quilon-youngunlock1", ".quilon-lockedbyone1", ".SAVEGAME.WBK.quilon-1"})
        EXPECT_TRUE(file_exists(at(f, kept))) << kept;
}
void planted_names_untouched(const std::string& f) {
    const std::string mark = ".quilon-" + std::to_string(getpid() + 1);
    EXPECT_TRUE(fs::is_directory(at(f, (".SAVEGAME.WC2" + mark).c_str())));
    EXPECT_EQ(read_file(at(f, (".SAVEGAME.WBK" + mark).c_str())), contents.other);
}
void long_name_edited(const std::string& f) {
    EXPECT_TRUE(is_link(at(f, "SAVEGAME.WC2")));
    EXPECT_EQ(read_file(at(f, long_name.c_str())), contents.edited);
}
void roots_file_untouched(const std::string& f) {
    EXPECT_EQ(read_file(at(f, "ROOTS.DAT")), contents.loaded);
    EXPECT_TRUE(is_link(at(f, "SAVEGAME.WC2")));
}
void victim_untouched(const std::string& f) {
    EXPECT_EQ(read_file(at(f, "OTHER.DAT")), contents.other);
    EXPECT_EQ(read_file(at(f, "MOVED.WC2")), contents.loaded); // the loaded file, moved away
    EXPECT_FALSE(fs::equivalent(at(f, "SAVEGAME.WC2"), at(f, "OTHER.DAT")));
}
// The backup takes the file's mode with its owner's write bit, so it never
// blocks a later save; the file keeps its own.
void backup_writable_by_owner(const std::string& f) {
    struct stat save, backup;
    ASSERT_EQ(stat(at(f, "SAVEGAME.WC2").c_str(), &save), 0);
    ASSERT_EQ(stat(at(f, "SAVEGAME.WBK").c_str(), &backup), 0);
    EXPECT_EQ(save.st_mode & 07777, 0460u);
    EXPECT_EQ(backup.st_mode & 07777, 0660u);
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
    const char* shows; // the summary, or why the save was refused, or the fatal message
    Holds save;        // SAVEGAME.WC2 afterwards, read through a link
    Holds backup;      // SAVEGAME.WBK afterwards
    void (*also)(const std::string& folder);
};

using enum Holds;
using enum Limit;

// What a run shows at its end: the summary after a save; the summary with
// why the save was refused, after which the row leaves with F10 (status 10
// all the same); a fatal message at the load (status 1).
constexpr const char* saved = "Saved Game Summary";
constexpr const char* refused = "Unable to save changes";
constexpr const char* unable_to_open = "FATAL ERROR:  Unable to open SAVEGAME.WC2";
bool is_refusal(const char* shows) {
    return std::string_view(shows).starts_with(refused);
}

// Every row that saves: the backup holds the file as it stood on disk, the
// save file the edit. Every refused row writes nothing at all, unless the
// refusal came after the backup was in place.
// clang-format off
const SaveFault save_faults[] = {
    // what                                      prepare                       meanwhile                answer       limit        shows                                                     save       backup      also
    {"a folder at the backup name",               folder_at_backup,             nullptr,                 no_question, none,        "Unable to save changes: the backup is a folder",        loaded,    folder,     nullptr},
    {"a read-only backup of an earlier run",      read_only_backup,             nullptr,                 no_question, permissions, "Unable to save changes: the backup is read-only",       loaded,    old_backup, nullptr},
    {"a read-only backup as root",                read_only_backup_as_root,     nullptr,                 no_question, none,        "Unable to save changes: the backup is read-only",       loaded,    old_backup, nullptr},
    {"a read-only folder",                        read_only_folder,             nullptr,                 no_question, permissions, "Unable to save changes: the folder is read-only",       loaded,    nothing,    nullptr},
    {"a read-only save file",                     read_only_save,               nullptr,                 no_question, permissions, "Unable to save changes: the file is read-only",         loaded,    nothing,    nullptr},
    {"a read-only save file as root",             read_only_save_as_root,       nullptr,                 no_question, none,        "Unable to save changes: the file is read-only",         loaded,    nothing,    nullptr},
    {"a file whose owner may not write it",       owner_without_write,          nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     backup_writable_by_owner},
    {"a file-size limit below the file's size",   nullptr,                      nullptr,                 no_question, file_size,   "Unable to save changes: over the file-size limit",      loaded,    nothing,    nullptr},
    {"a disk that fills while the file is saved", nullptr,                      nullptr,                 no_question, small_disk,  "Unable to save changes: the disk is full",              loaded,    loaded,     nullptr},
    {"a file named as its own backup",            named_as_backup,              nullptr,                 no_question, none,        "Unable to save changes: the file is its own backup",    nothing,   loaded,     nullptr},
    {"a link from the file to its backup",        link_to_own_backup,           nullptr,                 no_question, none,        "Unable to save changes: the file is its own backup",    loaded,    nothing,    nullptr},
    {"a link at the backup name",                 backup_link_to_other,         nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     other_file_untouched},
    {"a lower-case link at the backup name",      lower_case_backup_link,       nullptr,                 no_question, none,        saved,                                                   edited,    nothing,    lower_case_backup_replaced},
    {"a dangling link at the backup name",        dangling_backup_link,         nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     link_target_not_made},
    {"a link to a folder at the backup name",     backup_link_to_folder,        nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     linked_folder_kept},
    {"a FIFO at the backup name",                 fifo_at_backup,               nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     backup_is_a_file},
    {"the player's own link to the file",         players_link,                 nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     players_link_kept},
    {"the player's link to a 250-character name", link_to_long_name,            nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     long_name_edited},
    {"another user's link in a shared folder",    others_link_in_shared_folder, nullptr,                 no_question, none,        unable_to_open,                                          loaded,    nothing,    roots_file_untouched},
    {"a file with a second hard link",            hard_link,                    nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     both_names_edited},
    {"a hard link swapped in before the question",nullptr,                      hard_link_swapped_in,    yes,         none,        saved,                                                   edited,    elsewhere_other, victim_untouched},
    {"a file of mode 0640",                       mode_0640,                    nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     both_0640},
    {"a file of another owner",                   owned_by_another,             nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     both_owned_by_another},
    {"a file whose owner cannot be kept",         owned_by_another_writable,    nullptr,                 no_question, no_chown,    saved,                                                   edited,    loaded,     rewritten_in_place},
    {"a file longer than nine games",             longer_file,                  nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     nullptr},
    {"what killed saves left",                    leftovers,                    nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     locked_and_young_leftovers_kept},
    {"things planted at the old temporary names", planted_at_old_names,         nullptr,                 no_question, none,        saved,                                                   edited,    loaded,     planted_names_untouched},
    {"a change on disk saved over",               nullptr,                      write_elsewhere,         yes,         none,        saved,                                                   edited,    elsewhere,  nullptr},
    {"a change on disk kept",                     nullptr,                      write_elsewhere,         no,          none,        saved,                                                   elsewhere, nothing,    nullptr},
    {"a second editor's save in between",         nullptr,                      second_editor_saves,     yes,         none,        saved,                                                   edited,    elsewhere,  nullptr},
    {"the file replaced by a link",               nullptr,                      link_in_place_of_save,   yes,         none,        saved,                                                   edited,    loaded,     link_target_untouched},
    {"the file gone",                             mode_0640,                    remove_save,             no_question, none,        saved,                                                   edited,    loaded,     both_0640},
    {"a folder in place of the file",             nullptr,                      folder_in_place_of_save, yes,         none,        "Unable to save changes: the file is a folder now",      folder,    nothing,    nullptr},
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
    case elsewhere_other: EXPECT_EQ(read_file(path), contents.other); return;
    default: return;
    }
}

// The temporary files in the folder (and the folders in it): a save that
// ended, whether it saved or refused, leaves none of its own.
std::vector<std::string> temporary_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (is_temp_name(name)) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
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
    if (row.prepare && !row.prepare(folder)) GTEST_SKIP() << "needs root";
    if (row.limit == small_disk && !can_mount_small_disk())
        GTEST_SKIP() << "no right to mount a file system here";
    contents.edited = with_edit(contents.loaded);
    contents.elsewhere = saved_elsewhere(contents.loaded);
    const auto planted = temporary_files(folder);

    const std::string script = std::string(edit_and_save) + row.answer +
                               (is_refusal(row.shows) ? leave_after_refusal : "");
    const ProgramRun run{.script = script.c_str(),
                         .file = file_argument,
                         .bound = bound_of(row.limit),
                         .file_limit = row.limit == file_size ? 10000 : 0,
                         .after_load = row.meanwhile};
    const bool fatal = std::string_view(row.shows).starts_with("FATAL");
    EXPECT_EXIT(run_row(folder, row, run), testing::ExitedWithCode(fatal ? 1 : 10), row.shows);
    chmod(folder.c_str(), 0700);
    expect_holds(at(folder, "SAVEGAME.WC2"), row.save);
    expect_holds(at(folder, "SAVEGAME.WBK"), row.backup);
    auto left = temporary_files(folder);
    std::erase_if(left, [&](const std::string& name) {
        return std::find(planted.begin(), planted.end(), name) != planted.end();
    });
    EXPECT_EQ(left, std::vector<std::string>{});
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

// A save refused keeps the editor on the summary: why, where the quit
// question stands and in its colours, through moves of the highlight; the
// quit question takes its place and, after N, gives it back; ESC once the
// cause is gone saves.
TEST(SaveRefused, SaysWhyWhereTheQuitQuestionStandsUntilESCTriesAgain) {
    TempDir dir;
    const Bytes loaded = bytes_of(demo());
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s",
                  dir.file("SAVEGAME.WC2").c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s",
                  dir.file("SAVEGAME.WBK").c_str());
    // Key bytes: Enter 0, Right 1-2, + 3, Esc 4, Esc 5 (refused), Up 6-7,
    // F10 8-9, n 10, Esc 11 (saves). The folder in the backup's way goes
    // before the last key press, the ninth.
    const char* script = "<Enter><Right>+<Esc><Esc><Up><F10>n<Esc>";
    static std::string backup_folder;
    backup_folder = dir.file("SAVEGAME.WBK");
    auto screen_before_key = [&](int index) {
        std::vector<std::uint8_t> image(screen_bytes);
        write_file(dir.file("SAVEGAME.WC2"), loaded);
        fs::remove_all(dir.file("SAVEGAME.WBK"));
        fs::create_directory(dir.file("SAVEGAME.WBK"));
        start_script(script);
        script_capture_before(index, image);
        script_watch(
            [](int press) {
                if (press == 8) fs::remove(backup_folder);
            },
            nullptr);
        load_into_editor(demo());
        load_save_file(editor);
        run_summary(editor);
        EXPECT_EQ(script_keys_used(), 12);
        return image;
    };
    auto row_22_text = [](const std::vector<std::uint8_t>& image, std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>(
                image[cell_offset(25 + static_cast<int>(i) + inner_left - 1, 22 + inner_top - 1)]);
        return text;
    };
    const std::string message = "Unable to save changes: the backup is a folder";
    const auto refused_now = screen_before_key(6);
    const auto after_up = screen_before_key(8);
    const auto asking = screen_before_key(10);
    const auto after_no = screen_before_key(11);
    EXPECT_EQ(row_22_text(refused_now, message.size()), message);
    for (std::size_t i = 0; i < message.size(); ++i) {
        const int at = cell_offset(25 + static_cast<int>(i) + inner_left - 1, 22 + inner_top - 1);
        EXPECT_EQ(text_colour_of(refused_now[at + 1]), colour_light_green) << i;
        EXPECT_EQ(background_of(refused_now[at + 1]), colour_blue) << i;
    }
    EXPECT_EQ(row_22_text(after_up, message.size()), message);
    // The question alone, the message's longer tail blanked.
    EXPECT_EQ(row_22_text(asking, message.size()),
              "Changes will be lost, Exit?" + std::string(message.size() - 27, ' '));
    EXPECT_EQ(after_no, after_up);
    // The last ESC saved: both files, the edit kept all along.
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), loaded);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), with_edit(loaded));
    script_watch(nullptr, nullptr);
}

// ---- The sweeps -----------------------------------------------------------------

// swap: what the tracer does to the folder at the stop (swap_folder's swap).
enum class Fault { signal, fail_write, fail_sync, fail_rename, swap };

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
    case Fault::signal:
    case Fault::swap: return false;
    }
    return false;
}

// The swap of the Fault::swap sweep: done by the tracer while the save is
// stopped at a system call.
void (*swap_folder)() = nullptr;

enum class Ended { finished, failed, signalled, no_trace };

struct Outcome {
    Ended ended;
    bool hit;   // the fault was made
    int signal; // for Ended::signalled
};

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
        // ESC looks at the file before it saves; a player asked would say yes.
        if (sweep.fault == Fault::swap) (void)save_file_changed(editor);
        _exit(save_changes(editor) == SaveProblem::none ? 0 : 1);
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
        if (sweep.fault == Fault::signal || sweep.fault == Fault::swap) {
            if (++count == stop) {
                if (sweep.fault == Fault::signal) kill(pid, sweep.value);
                if (sweep.fault == Fault::swap) swap_folder();
                hit = true;
            }
            continue;
        }
        if (failing) { // the exit of the call skipped at its entry
            set_result(pid, false, sweep.value);
            failing = false;
            continue;
        }
        CallStop call;
        if (call_at_stop(pid, call) && call.entry && is_faulted_call(sweep.fault, call.number) &&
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
                // What the killed save left, old enough for the next save to remove.
                for (const std::string& name : listing(dir.path()))
                    if (is_temp_name(name)) age(dir.file(name));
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

// A watcher swaps a hard link to someone else's file in at the name, at each
// system call from the look ESC takes to the end of the save: the other file
// is never written, and a save that says it succeeded has the edit either at
// the name or in the file it loaded (which the watcher moved away).
TEST(SaveSwap, AHardLinkSwappedInAtEachSystemCallNeverReachesTheOtherFile) {
    if (!calls_told_apart) GTEST_SKIP() << "system calls are told apart on x86-64 only";
    static TempDir dir;
    const Bytes original = bytes_of(demo());
    const Bytes changed = with_edit(original);
    const Bytes victim(save_set_size + 100, 0x77);
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s", dir.file("GAME.WC2").c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s",
                  dir.file("GAME.WBK").c_str());
    swap_folder = [] {
        fs::rename(dir.file("GAME.WC2"), dir.file("MOVED.WC2"));
        fs::create_hard_link(dir.file("VICTIM.DAT"), dir.file("GAME.WC2"));
    };
    int hits = 0;
    for (int stop = 1;; ++stop) {
        ASSERT_LT(stop, 3000) << "the save never ends";
        for (const char* name : {"GAME.WC2", "GAME.WBK", "MOVED.WC2", "VICTIM.DAT"})
            fs::remove(dir.file(name));
        write_file(dir.file("GAME.WC2"), original);
        write_file(dir.file("VICTIM.DAT"), victim);
        chmod(dir.file("VICTIM.DAT").c_str(), 0600);
        load_save_file(editor);
        std::memcpy(editor.working_copy.data(), changed.data(), changed.size());
        const Outcome outcome = save_with_fault({"swap", Fault::swap, 0}, stop);
        if (outcome.ended == Ended::no_trace) GTEST_SKIP() << "tracing is not allowed here";
        EXPECT_EQ(read_file(dir.file("VICTIM.DAT")), victim) << "stop " << stop;
        if (!outcome.hit) break;
        ++hits;
        if (outcome.ended == Ended::finished) {
            const bool at_name = read_file(dir.file("GAME.WC2")) == changed;
            const bool in_loaded =
                file_exists(dir.file("MOVED.WC2")) && read_file(dir.file("MOVED.WC2")) == changed;
            EXPECT_TRUE(at_name || in_loaded) << "stop " << stop << ": a save that wrote no edit";
        } else {
            EXPECT_EQ(outcome.ended, Ended::failed) << "stop " << stop;
        }
    }
    EXPECT_GT(hits, 20);
}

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
        follow_calls(pid, status, [&](pid_t traced_pid) {
            CallStop call;
            if (!sent && call_at_stop(traced_pid, call) && call.entry &&
                is_faulted_call(Fault::fail_rename, call.number)) {
                kill(traced_pid, SIGTERM);
                sent = true;
            }
        });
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
