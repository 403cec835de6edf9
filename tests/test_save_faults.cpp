// The save under faults: a backup that cannot be created, a save file that
// cannot be opened, writes that fail part-way, and the program killed at every
// step of the save. Whatever happens, the file as loaded survives in the
// backup or in the save file, and a failed save never ends with status 0.
// Root ignores permission bits, so the runs that need them drop the
// capabilities that let root write anything (only in the forked child).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor/files.h"
#include "tests/fault_run.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

namespace fs = std::filesystem;

// Game 0, section 1 (missions), one up, back to the summary, ESC saves.
constexpr const char* edit_and_save = "<Enter><Right>+<Esc><Esc>";
// The message stands where the summary left the cursor, at the end of a
// line, so it wraps inside the window.
constexpr const char* save_refused = "FATAL(.|\n)*ERROR:  Unable to save changes";

std::vector<std::uint8_t> edited(std::vector<std::uint8_t> bytes) {
    SaveSet set;
    std::memcpy(set.data(), bytes.data(), sizeof set);
    set_word(set[0], field::missions,
             static_cast<std::int16_t>(get_word(set[0], field::missions) + 1));
    return bytes_of(set);
}

[[noreturn]] void run_program_without_override(const std::string& folder) {
    run_program_in(folder, edit_and_save, true);
}

TEST(SaveFaultsDeathTest, ABackupThatCannotBeCreatedChangesNeitherFile) {
    const auto original = bytes_of(demo());
    const std::vector<std::uint8_t> old_backup(15048, 0xAB);
    struct Case {
        const char* what;
        bool backup_exists; // read-only, from an earlier run
        bool folder_read_only;
    };
    for (const Case& c : {
             Case{"a read-only backup file", true, false},
             Case{"a read-only folder", false, true},
         }) {
        TempDir dir;
        const std::string folder = dir.file("games");
        fs::create_directory(folder);
        write_file(folder + "/SAVEGAME.WC2", original);
        if (c.backup_exists) {
            write_file(folder + "/SAVEGAME.WBK", old_backup);
            chmod((folder + "/SAVEGAME.WBK").c_str(), 0444);
        }
        if (c.folder_read_only) chmod(folder.c_str(), 0555);
        EXPECT_EXIT(run_program_without_override(folder), testing::ExitedWithCode(1), save_refused)
            << c.what;
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(read_file(folder + "/SAVEGAME.WC2"), original) << c.what;
        if (c.backup_exists) {
            EXPECT_EQ(read_file(folder + "/SAVEGAME.WBK"), old_backup) << c.what;
        } else {
            EXPECT_FALSE(file_exists(folder + "/SAVEGAME.WBK")) << c.what;
        }
    }
}

TEST(SaveFaultsDeathTest, ASaveFileThatCannotBeOpenedKeepsItsBytesBesideACompleteBackup) {
    const auto original = bytes_of(demo());
    TempDir dir;
    write_file(dir.file("SAVEGAME.WC2"), original);
    chmod(dir.file("SAVEGAME.WC2").c_str(), 0444); // readable for the load, not writable
    EXPECT_EXIT(run_program_without_override(dir.path()), testing::ExitedWithCode(1), save_refused);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), original);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), original);
}

// A file may not grow past this in the child: the backup's write stops short
// of its 15048 bytes, then fails.
[[noreturn]] void run_program_with_file_limit(const std::string& folder, rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
    const rlimit fsize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) std::_Exit(98);
    run_program_in(folder, edit_and_save);
}

TEST(SaveFaultsDeathTest, ABackupWriteCutShortEndsTheRunWithTheSaveFileUntouched) {
    const auto original = bytes_of(demo());
    TempDir dir;
    write_file(dir.file("SAVEGAME.WC2"), original);
    EXPECT_EXIT(run_program_with_file_limit(dir.path(), 10000), testing::ExitedWithCode(1),
                save_refused);
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), original);
    // The write did go part of the way: the fault hit inside the write, not at the open.
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")).size(), 10000u);
}

TEST(SaveFaultsDeathTest, ASaveFileOnAFullDeviceFailsAfterACompleteBackup) {
    const auto original = bytes_of(demo());
    TempDir dir;
    write_file(dir.file("GAME.WC2"), original);
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s/GAME.WC2", dir.path().c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s/GAME.WBK", dir.path().c_str());
    load_save_file(editor);
    set_word(editor.working_copy[0], field::kills, 99);
    std::strcpy(editor.save_path, "/dev/full"); // opens, and every write fails: no space left
    EXPECT_EXIT(
        {
            start_script("");
            dump_screen_at_exit();
            save_changes(editor);
        },
        testing::ExitedWithCode(1), "FATAL ERROR:  Unable to save changes");
    EXPECT_EQ(read_file(dir.file("GAME.WBK")), original);
    EXPECT_EQ(read_file(dir.file("GAME.WC2")), original);
}

// A file system of 8 KiB in a mount namespace of the child's own: the save
// file's write fills it part-way, then finds no space. Needs the right to mount.
bool mount_small_file_system(const std::string& at) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("quilon-test", at.c_str(), "tmpfs", 0, "size=8k") == 0;
}

bool can_mount_small_file_system() {
    TempDir probe;
    const pid_t pid = fork();
    if (pid == 0) _exit(mount_small_file_system(probe.path()) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SaveFaultsDeathTest, ASaveFileWriteCutShortByAFullDiskIsReportedNotSuccess) {
    if (!can_mount_small_file_system()) GTEST_SKIP() << "no right to mount a file system here";
    const auto original = bytes_of(demo());
    TempDir dir;
    write_file(dir.file("GAME.WC2"), original);
    fs::create_directory(dir.file("full"));
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s/GAME.WC2", dir.path().c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s/GAME.WBK", dir.path().c_str());
    load_save_file(editor);
    set_word(editor.working_copy[0], field::kills, 99);
    static std::string full_save;
    full_save = dir.file("full/GAME.WC2");
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s", full_save.c_str());
    EXPECT_EXIT(
        {
            if (!mount_small_file_system(dir.file("full"))) std::_Exit(98);
            start_script("");
            dump_screen_at_exit();
            // What the failed write left, seen before the child's file system goes.
            std::atexit([] {
                struct stat st;
                if (stat(full_save.c_str(), &st) == 0)
                    std::fprintf(stderr, "save file holds %lld bytes\n",
                                 static_cast<long long>(st.st_size));
            });
            save_changes(editor);
        },
        testing::ExitedWithCode(1),
        "save file holds 8192 bytes(.|\n)*FATAL ERROR:  Unable to save changes");
    EXPECT_EQ(read_file(dir.file("GAME.WBK")), original);
}

// The save run in a traced child that is killed with SIGKILL when it reaches
// its stop-th system call entry or exit, or that ends before it gets there.
enum class Traced { killed, finished, failed, no_trace };

Traced save_killed_at(int stop) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(97);
        raise(SIGSTOP);
        save_changes(editor); // a failure ends with status 1 from in here
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return Traced::no_trace;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int stops = 0;
    int pass_signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal);
        pass_signal = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status) == 0 ? Traced::finished : Traced::failed;
        }
        if (WIFSIGNALED(status)) return Traced::failed;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (++stops == stop) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return Traced::killed;
            }
        } else if (WSTOPSIG(status) != SIGSTOP) {
            pass_signal = WSTOPSIG(status);
        }
    }
}

TEST(SaveFaults, KilledAtEveryStepOfTheSaveTheFileAsLoadedSurvives) {
    const auto original = bytes_of(demo());
    const auto changed = edited(original);
    const std::vector<std::uint8_t> stale_backup(15048, 0x5A);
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

        int kills = 0;
        bool save_file_was_hit = false; // a kill landed after the save file was opened
        for (int stop = 1;; ++stop) {
            ASSERT_LT(stop, 2000) << "the save never ends";
            write_file(save, original);
            if (earlier_backup) {
                write_file(backup, stale_backup);
            } else {
                fs::remove(backup);
            }
            const Traced outcome = save_killed_at(stop);
            if (outcome == Traced::no_trace) GTEST_SKIP() << "tracing is not allowed here";
            ASSERT_NE(outcome, Traced::failed) << "stop " << stop;
            const auto on_disk_save = read_file(save);
            const auto on_disk_backup =
                file_exists(backup) ? read_file(backup) : std::vector<std::uint8_t>{};
            if (outcome == Traced::finished) {
                EXPECT_EQ(on_disk_backup, original);
                EXPECT_EQ(on_disk_save, changed);
                break;
            }
            ++kills;
            EXPECT_TRUE(on_disk_backup == original || on_disk_save == original)
                << "killed at stop " << stop << ": backup " << on_disk_backup.size()
                << " bytes, save file " << on_disk_save.size() << " bytes, neither as loaded";
            if (on_disk_save != original) save_file_was_hit = true;
        }
        // The sweep reached into the save file's own write, where only the backup holds.
        EXPECT_GT(kills, 8);
        EXPECT_TRUE(save_file_was_hit);
    }
}

} // namespace
