// Read-only files through the real binary in tmux, as the player meets them:
// the frame says " (read-only)" from the start, a save refused keeps the
// edits on the summary with the reason, ESC after the player has made the
// file writable from another shell saves, and F10 then Y ends writing
// nothing. Each case runs as an ordinary user and, where the tests run as
// root, as root too: a file without any write bit is read-only for root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "savedata/slot.h"
#include "tests/support.h"
#include "tests/tmux.h"
#include "tools/fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr uid_t ordinary_user = 65534; // nobody, on Debian and most systems

struct ReadOnlyCase {
    const char* what;
    bool for_root; // whether root is refused too (root may write any folder)
    void (*make_read_only)(const TempDir& dir);
    void (*make_writable)(const TempDir& dir);
    const char* reason;
};

// clang-format off
const ReadOnlyCase read_only_cases[] = {
    // what            root   made read-only                                              made writable again                                         the reason shown
    {"the file",       true,  [](const TempDir& d) { chmod(d.file("SAVEGAME.WC2").c_str(), 0444); },  [](const TempDir& d) { chmod(d.file("SAVEGAME.WC2").c_str(), 0644); },  "the file is read-only"},
    {"the backup",     true,  [](const TempDir& d) { write_file(d.file("SAVEGAME.WBK"), Bytes(9, 1));
                                                     chmod(d.file("SAVEGAME.WBK").c_str(), 0444); },  [](const TempDir& d) { chmod(d.file("SAVEGAME.WBK").c_str(), 0644); },  "the backup is read-only"},
    {"the folder",     false, [](const TempDir& d) { chmod(d.path().c_str(), 0555); },                [](const TempDir& d) { chmod(d.path().c_str(), 0755); },                "the folder is read-only"},
};
// clang-format on

// The program as the user runs it: an ordinary user through setpriv, the
// folder then theirs.
std::string program_as(uid_t user) {
    std::string line = "env LANG=C.UTF-8 TERM=xterm ";
    if (user != 0)
        line += "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) +
                " --clear-groups ";
    return line + shell_quoted(QUILON_BINARY);
}

std::vector<uid_t> users_to_try() {
    if (geteuid() != 0) return {geteuid()};
    return {ordinary_user, 0};
}

bool can_become(uid_t user) {
    return user == geteuid() ||
           run_command({"setpriv", "--reuid=" + std::to_string(user),
                        "--regid=" + std::to_string(user), "--clear-groups", "true"})
                   .status == 0;
}

class ReadOnly : public testing::TestWithParam<ReadOnlyCase> {
  protected:
    void SetUp() override {
        if (run_command({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
        SaveSet set{};
        make_demo_set(set);
        loaded = bytes_of(set);
    }
    // A folder of the user's with the demo file in it, made read-only as the case says.
    void prepare(const TempDir& dir, uid_t user) const {
        write_file(dir.file("SAVEGAME.WC2"), loaded);
        chmod(dir.path().c_str(), 0755);
        GetParam().make_read_only(dir);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            lchown(entry.path().c_str(), user, user);
        lchown(dir.path().c_str(), user, user);
    }
    // The editor open on an edit of game 0 (missions one up), back on the
    // summary, ESC refused with the case's reason.
    void edit_and_see_refusal(Tmux& t) const {
        ASSERT_TRUE(t.shows("Saved Game Summary")) << t.screen();
        EXPECT_NE(t.rows().back().find(" SAVEGAME.WC2 (read-only) "), std::string::npos)
            << t.screen();
        t.keys({"Enter", "Right", "+", "Escape"});
        ASSERT_TRUE(t.shows("Press <CR>")) << t.screen();
        t.keys({"Escape"});
        ASSERT_TRUE(t.shows(std::string("Unable to save changes: ") + GetParam().reason))
            << t.screen();
        EXPECT_TRUE(t.shows("Saved Game Summary")) << t.screen();
    }
    // The editor run as each user the case is tried as, in a folder of that
    // user's made read-only, on to the refused save; then `after` with the
    // editor and the folder.
    template <class After> void for_each_user(After after) {
        for (const uid_t user : users_to_try()) {
            SCOPED_TRACE(user == 0 ? "as root" : "as an ordinary user");
            if (user == 0 && !GetParam().for_root) continue;
            if (!can_become(user)) GTEST_SKIP() << "cannot run as user " << user;
            TempDir dir;
            prepare(dir, user);
            const bool had_backup = file_exists(dir.file("SAVEGAME.WBK"));
            const Bytes backup = had_backup ? read_file(dir.file("SAVEGAME.WBK")) : Bytes{};
            Tmux t(program_as(user), dir.path());
            edit_and_see_refusal(t);
            EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), loaded);
            after(t, dir, had_backup, backup);
        }
    }
    Bytes loaded;
};

TEST_P(ReadOnly, IsShownAtStartKeepsTheEditsAndSavesOnceWritable) {
    for_each_user([&](Tmux& t, const TempDir& dir, bool, const Bytes&) {
        GetParam().make_writable(dir);
        t.keys({"Escape"});
        EXPECT_EQ(t.wait_exit(), 0) << t.screen();
        const Bytes saved = read_file(dir.file("SAVEGAME.WC2"));
        EXPECT_NE(saved, loaded);
        EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), loaded);
    });
}

TEST_P(ReadOnly, F10ThenYesEndsWritingNothing) {
    for_each_user([&](Tmux& t, const TempDir& dir, bool had_backup, const Bytes& backup_before) {
        t.keys({"F10"});
        ASSERT_TRUE(t.shows("Changes will be lost, Exit?")) << t.screen();
        t.keys({"y"});
        EXPECT_EQ(t.wait_exit(), 0) << t.screen();
        GetParam().make_writable(dir);
        EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), loaded);
        EXPECT_EQ(file_exists(dir.file("SAVEGAME.WBK")), had_backup);
        if (had_backup) {
            EXPECT_EQ(read_file(dir.file("SAVEGAME.WBK")), backup_before);
        }
    });
}

std::string case_name(const testing::TestParamInfo<ReadOnlyCase>& info) {
    std::string name = info.param.what;
    name.erase(0, name.find(' ') + 1); // "the file" is File
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Each, ReadOnly, testing::ValuesIn(read_only_cases), case_name);

} // namespace
