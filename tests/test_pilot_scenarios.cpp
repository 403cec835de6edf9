// The pilot display seen from the summary screen: opening a game, coming back
// to it highlighted, and the files a save writes after edits made there.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "console/console.h"
#include "editor/files.h"
#include "editor/summary.h"
#include "savedata/slot.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

SaveSet scenario_fixture() {
    SaveSet set{};
    make_demo_set(set);
    // Game 3: kills 255, so raising them by one changes both of their bytes.
    set_word(set[3], field::kills, 255);
    // Game 5: campaign 0, series 6, mission D, with plot values that no table
    // gives, so a series step must derive all three anew.
    set_word(set[5], field::campaign, 0);
    set_word(set[5], field::series, 6);
    set_word(set[5], field::mission, 3);
    set_word(set[5], field::plot, 7);
    set_word(set[5], field::briefing, 8);
    set_word(set[5], field::debriefing, 9);
    return set;
}

struct SavedFiles {
    std::vector<std::uint8_t> save, backup;
};

// Writes the fixture as the save file, runs the summary on the script and
// reads back both files.
SavedFiles edit_and_save(const TempDir& dir, const SaveSet& set, const std::string& script) {
    const std::string save = dir.file("SAVEGAME.WC2");
    const std::string backup = dir.file("SAVEGAME.WBK");
    EXPECT_LT(backup.size(), sizeof editor.backup_path);
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s", save.c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s", backup.c_str());
    write_file(save, set);
    start_script(script);
    load_into_editor(set);
    load_save_file(editor); // the save writes where the load found the file
    run_summary(editor);
    return {read_file(save), file_exists(backup) ? read_file(backup) : std::vector<std::uint8_t>{}};
}

std::set<int> differing_offsets(const std::vector<std::uint8_t>& a,
                                const std::vector<std::uint8_t>& b) {
    std::set<int> at;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) at.insert(static_cast<int>(i));
    return at;
}

} // namespace

TEST(PilotScenarios, RaisingKillsByOneChangesOnlyTheirTwoBytes) {
    const SaveSet set = scenario_fixture();
    const TempDir dir;
    const SavedFiles files = edit_and_save(dir, set, "3<Right><Down>+<Esc><Esc>");
    const std::vector<std::uint8_t> original = bytes_of(set);
    ASSERT_EQ(files.save.size(), original.size());
    EXPECT_EQ(differing_offsets(files.save, original),
              (std::set<int>{3 * slot_size + 69, 3 * slot_size + 70}));
    EXPECT_EQ(files.save[3 * slot_size + 69], 0x00);
    EXPECT_EQ(files.save[3 * slot_size + 70], 0x01);
    EXPECT_EQ(files.backup, original);
}

TEST(PilotScenarios, ASeriesStepChangesSeriesMissionAndTheDerivedValues) {
    const SaveSet set = scenario_fixture();
    const TempDir dir;
    // Game 5 opened with Enter on the highlight bar, then series +1.
    const SavedFiles files =
        edit_and_save(dir, set, "<Down><Down><Down><Down><Down><Enter><Down>+<Esc><Esc>");
    SaveSet expected = set;
    set_word(expected[5], field::series, 7);
    set_word(expected[5], field::mission, 0); // series 7 has no mission D
    set_word(expected[5], field::plot, 0);
    set_word(expected[5], field::briefing, 2);
    set_word(expected[5], field::debriefing, 3);
    EXPECT_EQ(files.save, bytes_of(expected));
    EXPECT_EQ(files.backup, bytes_of(set));
}

TEST(PilotScenarios, EscHandsTheCurrentGameBackToTheSummary) {
    const SaveSet set = scenario_fixture();
    struct Case {
        const char* script; // then ESC on the summary, nothing changed
        int highlighted;
    };
    const Case cases[] = {
        {"<Enter><Esc>", 0},
        {"2<PgDn><Esc>", 3},
        {"2<PgUp><PgUp><PgUp><Esc>", 0},
        {"8<PgDn><Esc>", 8},
        {"1<F3><PgDn><PgDn><Esc><Esc>", 3},
        {"<Down><Enter>6<Esc>", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const TempDir dir;
        const SavedFiles files = edit_and_save(dir, set, std::string(c.script) + "<Esc>");
        // Summary lines start on row 5, one per game; the bar is magenta.
        for (int game = 0; game < slot_count; ++game) {
            const int want = game == c.highlighted ? colour_magenta : colour_blue;
            EXPECT_EQ(background_of(window_attr(2, game + 5)), want) << "game " << game;
        }
        EXPECT_FALSE(editor.changes_flag);
        EXPECT_TRUE(files.backup.empty()); // nothing changed: nothing saved
        EXPECT_EQ(files.save, bytes_of(set));
    }
}
