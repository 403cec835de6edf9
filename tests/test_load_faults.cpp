// Loading what is no whole saved-games file, beyond the cases of
// test_files.cpp: a file the user may not read, a file that opens but cannot
// be read, and a file longer than nine slots. A refusal ends with its message
// and status 1 and writes nothing; the longer file loads its first 15048 bytes.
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

TEST(LoadFaultsDeathTest, AFileThatCannotBeReadIsRefusedAndNothingIsWritten) {
    const auto original = bytes_of(demo());
    struct Case {
        const char* what;
        bool unreadable; // mode 0; otherwise a link to what opens but fails to read
        const char* message;
    };
    for (const Case& c : {
             // No read permission: the open itself is refused.
             Case{"no read permission", true, "FATAL ERROR:  Unable to open SAVEGAME.WC2"},
             // The open succeeds and the first read fails (the child's own
             // memory at address 0 is not mapped): counted like an empty file.
             Case{"a read that fails", false, "FATAL ERROR:  Only 0 reads came in size 1672"},
         }) {
        TempDir dir;
        if (c.unreadable) {
            write_file(dir.file("SAVEGAME.WC2"), original);
            chmod(dir.file("SAVEGAME.WC2").c_str(), 0);
        } else {
            fs::create_symlink("/proc/self/mem", dir.file("SAVEGAME.WC2"));
        }
        const auto before = folder_listing(dir.path());
        EXPECT_EXIT(run_program_in(dir.path(), "<Esc>", c.unreadable), testing::ExitedWithCode(1),
                    c.message)
            << c.what;
        EXPECT_EQ(folder_listing(dir.path()), before) << c.what;
        if (c.unreadable) {
            chmod(dir.file("SAVEGAME.WC2").c_str(), 0644);
            EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), original) << c.what;
        }
    }
}

TEST(LoadFaultsDeathTest, ALongerFileLoadsItsNineSlotsAndIsLeftAsItWasWithoutAnEdit) {
    TempDir dir;
    std::vector<std::uint8_t> longer = bytes_of(demo());
    longer.insert(longer.end(), 3000, 0xEE);
    write_file(dir.file("SAVEGAME.WC2"), longer);
    // The summary of the file, then ESC: nothing changed, so nothing is saved.
    EXPECT_EXIT(run_program_in(dir.path(), "<Down><Up><Esc>", false), testing::ExitedWithCode(10),
                "Saved Game Summary");
    EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"SAVEGAME.WC2"});
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), longer);
}

} // namespace
