// Loading what is no whole saved-games file that can be read, beyond the
// cases of test_files.cpp: a file the user may not read, a file that opens
// but cannot be read, a FIFO, a device or a looping link where the file
// should be, a temporary file a killed save left, and a file longer than nine
// slots. A refusal ends with its message and status 1, at once, and writes
// nothing; the longer file loads its first 15048 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "tests/fault_run.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void unreadable(const std::string& save) {
    write_file(save, demo());
    chmod(save.c_str(), 0);
}
// The open succeeds and the first read fails (the child's own memory at
// address 0 is not mapped): counted like an empty file.
void read_fails(const std::string& save) {
    fs::create_symlink("/proc/self/mem", save);
}
// Opening a FIFO for reading would wait for a writer that never comes.
void fifo(const std::string& save) {
    mkfifo(save.c_str(), 0644);
}
void device(const std::string& save) {
    fs::create_symlink("/dev/null", save);
}
void looping_link(const std::string& save) {
    fs::create_symlink("SAVEGAME.WC2", save);
}
// What a save that was killed part-way leaves: never taken for the file.
void leftover_only(const std::string& save) {
    const fs::path path(save);
    write_file((path.parent_path() / ".SAVEGAME.WC2.quilon-99999").string(), demo());
}

TEST(LoadFaultsDeathTest, WhatCannotBeReadAsAFileIsRefusedAtOnceAndNothingIsWritten) {
    constexpr const char* cannot_open = "FATAL ERROR:  Unable to open SAVEGAME.WC2";
    struct Case {
        const char* what;
        void (*make)(const std::string& save);
        Bound bound;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"no read permission",           unreadable,    Bound::by_permissions, cannot_open},
        {"a read that fails",            read_fails,    Bound::as_test,        "FATAL ERROR:  Only 0 reads came in size 1672"},
        {"a FIFO",                       fifo,          Bound::as_test,        cannot_open},
        {"a link to a device",           device,        Bound::as_test,        cannot_open},
        {"a link to itself",             looping_link,  Bound::as_test,        cannot_open},
        {"only a killed save's leftover", leftover_only, Bound::as_test,        cannot_open},
    };
    // clang-format on
    for (const Case& c : cases) {
        TempDir dir;
        const std::string save = dir.file("SAVEGAME.WC2");
        c.make(save);
        const auto before = folder_listing(dir.path());
        const bool regular = fs::is_regular_file(fs::symlink_status(save));
        const auto bytes = regular ? read_file(save) : std::vector<std::uint8_t>{};
        // The child ends by SIGALRM if the load waits.
        EXPECT_EXIT(run_program_in(dir.path(), {.script = "<Esc>", .bound = c.bound}),
                    testing::ExitedWithCode(1), c.message)
            << c.what;
        EXPECT_EQ(folder_listing(dir.path()), before) << c.what;
        if (regular) {
            EXPECT_EQ(read_file(save), bytes) << c.what;
        }
    }
}

TEST(LoadFaultsDeathTest, ALongerFileLoadsItsNineSlotsAndIsLeftAsItWasWithoutAnEdit) {
    TempDir dir;
    std::vector<std::uint8_t> longer = bytes_of(demo());
    longer.insert(longer.end(), 3000, 0xEE);
    write_file(dir.file("SAVEGAME.WC2"), longer);
    // The summary of the file, then ESC: nothing changed, so nothing is saved.
    EXPECT_EXIT(run_program_in(dir.path(), {.script = "<Down><Up><Esc>"}),
                testing::ExitedWithCode(10), "Saved Game Summary");
    EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"SAVEGAME.WC2"});
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), longer);
}

} // namespace
