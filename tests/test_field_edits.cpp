// Field edits on the working copy: one table of steps with the slot before and
// after, checked field by field and byte by byte, and what each step draws.
#include <gtest/gtest.h>

#include <string>

#include "pilot/field_edits.h"
#include "savedata/slot.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

constexpr int edited_game = 2;

struct Fields {
    std::int16_t campaign, series, mission;
    std::int16_t plot, briefing, debriefing;
    std::int16_t missions, kills;
};

struct EditCase {
    const char* what;
    bool in_use;
    Fields before;
    int section, field, step;
    int result;
    Fields after; // ignored when the step is refused: the slot must stay as it was
};

// Plot values 7, 8, 9 are in no table: they show whether a step derived new
// ones or kept what was stored.
// clang-format off
constexpr EditCase edit_cases[] = {
    // what, in use, before, section, field, step, result, after; before and after are campaign, series, mission, plot, briefing, debriefing, missions, kills
    // Campaign steps: resets, and the derived values kept.
    {"campaign +1 from 0 resets series 8 to 1 and mission B to A", true,  {0, 8, 1, 7, 8, 9, 5, 5},     0, 0, +1,  1, {1, 1, 0, 7, 8, 9, 5, 5}},
    {"campaign -1 from 1 keeps series 3 mission C and the plot", true,  {1, 3, 2, 0, 1, 2, 5, 5},     0, 0, -1,  1, {0, 3, 2, 0, 1, 2, 5, 5}},
    {"campaign +1 from 1 to 2 keeps series 5 mission D", true,  {1, 5, 3, 7, 8, 9, 5, 5},     0, 0, +1,  1, {2, 5, 3, 7, 8, 9, 5, 5}},
    {"campaign +1 from 3 refused",       true,  {3, 1, 0, 0, 1, 2, 5, 5},     0, 0, +1,  0, {}},
    {"campaign -1 from 0 refused",       true,  {0, 1, 0, 0, 1, 2, 5, 5},     0, 0, -1,  0, {}},
    {"campaign +10 refused",             true,  {0, 1, 0, 0, 1, 2, 5, 5},     0, 0, +10, 0, {}},
    {"campaign -10 refused",             true,  {3, 1, 0, 0, 1, 2, 5, 5},     0, 0, -10, 0, {}},
    // Series steps: bounds, +10 and -10, mission reset, derived values.
    {"series +1 from 6 mission D: series 7 has no D, mission A", true,  {0, 6, 3, 7, 8, 9, 5, 5},     0, 1, +1,  1, {0, 7, 0, 0, 2, 3, 5, 5}},
    {"series -1 from 8 mission D lands on 7 mission A", true,  {0, 8, 3, 7, 8, 9, 5, 5},     0, 1, -1,  1, {0, 7, 0, 0, 2, 3, 5, 5}},
    {"series +1 keeps mission C where the series has one", true,  {0, 3, 2, 7, 8, 9, 5, 5},     0, 1, +1,  1, {0, 4, 2, 0, 1, 2, 5, 5}},
    {"series +10 from 1 in campaign 0",  true,  {0, 1, 0, 7, 8, 9, 5, 5},     0, 1, +10, 1, {0, 11, 0, 0, 1, 3, 5, 5}},
    {"series +10 from 2 in campaign 0",  true,  {0, 2, 3, 7, 8, 9, 5, 5},     0, 1, +10, 1, {0, 12, 3, 0, 1, 3, 5, 5}},
    {"series +10 from 3 refused",        true,  {0, 3, 0, 0, 2, 3, 5, 5},     0, 1, +10, 0, {}},
    {"series -10 from 11 in campaign 0", true,  {0, 11, 2, 7, 8, 9, 5, 5},    0, 1, -10, 1, {0, 1, 2, 0, 2, 3, 5, 5}},
    {"series -10 from 12 in campaign 0", true,  {0, 12, 1, 7, 8, 9, 5, 5},    0, 1, -10, 1, {0, 2, 1, 0, 2, 3, 5, 5}},
    {"series -10 from 10 refused",       true,  {0, 10, 0, 0, 1, 2, 5, 5},    0, 1, -10, 0, {}},
    {"series +1 from 12 refused",        true,  {0, 12, 0, 0, 1, 2, 5, 5},    0, 1, +1,  0, {}},
    {"series -1 from 1 refused",         true,  {0, 1, 0, 0, 1, 2, 5, 5},     0, 1, -1,  0, {}},
    {"series +1 from 5 in campaign 2 refused", true,  {2, 5, 0, 0, 1, 2, 5, 5},     0, 1, +1,  0, {}},
    {"series +10 in campaign 1 refused though +1 fits", true,  {1, 1, 0, 0, 1, 2, 5, 5},     0, 1, +10, 0, {}},
    {"series +1 in campaign 3 derives 0 1 2", true,  {3, 2, 3, 7, 8, 9, 5, 5},     0, 1, +1,  1, {3, 3, 3, 0, 1, 2, 5, 5}},
    // Mission steps.
    {"mission +1 from B in series 7",    true,  {0, 7, 1, 7, 8, 9, 5, 5},     0, 2, +1,  1, {0, 7, 2, 0, 1, 3, 5, 5}},
    {"mission D of series 7 cannot be reached from C", true,  {0, 7, 2, 0, 1, 3, 5, 5},     0, 2, +1,  0, {}},
    {"mission +1 from D refused",        true,  {0, 1, 3, 0, 1, 4, 5, 5},     0, 2, +1,  0, {}},
    {"mission -1 from A refused",        true,  {0, 1, 0, 0, 1, 2, 5, 5},     0, 2, -1,  0, {}},
    {"mission -1 from D derives series 1 mission C", true,  {0, 1, 3, 7, 8, 9, 5, 5},     0, 2, -1,  1, {0, 1, 2, 0, 2, 3, 5, 5}},
    {"mission +10 refused",              true,  {0, 1, 0, 0, 1, 2, 5, 5},     0, 2, +10, 0, {}},
    {"mission -10 refused",              true,  {0, 1, 3, 0, 1, 4, 5, 5},     0, 2, -10, 0, {}},
    // Missions flown and kills.
    {"missions +1",                      true,  {0, 1, 0, 7, 8, 9, 5, 5},     1, 0, +1,  1, {0, 1, 0, 7, 8, 9, 6, 5}},
    {"missions +10",                     true,  {0, 1, 0, 7, 8, 9, 5, 5},     1, 0, +10, 1, {0, 1, 0, 7, 8, 9, 15, 5}},
    {"missions 5 with -10 refused, not set to 0", true,  {0, 1, 0, 0, 1, 2, 5, 5},     1, 0, -10, 0, {}},
    {"missions 0 with -1 refused",       true,  {0, 1, 0, 0, 1, 2, 0, 5},     1, 0, -1,  0, {}},
    {"missions 10 with -10 reaches 0",   true,  {0, 1, 0, 0, 1, 2, 10, 5},    1, 0, -10, 1, {0, 1, 0, 0, 1, 2, 0, 5}},
    {"kills -1",                         true,  {0, 1, 0, 0, 1, 2, 5, 5},     1, 1, -1,  1, {0, 1, 0, 0, 1, 2, 5, 4}},
    {"kills 32766 +1 reaches 32767",     true,  {0, 1, 0, 0, 1, 2, 5, 32766}, 1, 1, +1,  1, {0, 1, 0, 0, 1, 2, 5, 32767}},
    {"kills 32767 +1 refused, no wrap",  true,  {0, 1, 0, 0, 1, 2, 5, 32767}, 1, 1, +1,  0, {}},
    {"kills 32758 +10 refused, no wrap", true,  {0, 1, 0, 0, 1, 2, 5, 32758}, 1, 1, +10, 0, {}},
    {"missions 32757 +10 reaches 32767", true,  {0, 1, 0, 0, 1, 2, 32757, 5}, 1, 0, +10, 1, {0, 1, 0, 0, 1, 2, 32767, 5}},
    {"stored missions -5 +10 reaches 5", true,  {0, 1, 0, 0, 1, 2, -5, 5},    1, 0, +10, 1, {0, 1, 0, 0, 1, 2, 5, 5}},
    {"stored missions -5 +1 refused",    true,  {0, 1, 0, 0, 1, 2, -5, 5},    1, 0, +1,  0, {}},
    // Fields and sections that do not exist.
    {"section 0 field 3 refused",        true,  {0, 1, 0, 0, 1, 2, 5, 5},     0, 3, +1,  0, {}},
    {"section 1 field 2 refused",        true,  {0, 1, 0, 0, 1, 2, 5, 5},     1, 2, +1,  0, {}},
    {"section 2 refused",                true,  {0, 1, 0, 0, 1, 2, 5, 5},     2, 0, +1,  0, {}},
    // Empty slots refuse every step.
    {"empty: campaign",                  false, {0, 1, 0, 0, 1, 2, 5, 5},     0, 0, +1,  0, {}},
    {"empty: series",                    false, {0, 1, 0, 0, 1, 2, 5, 5},     0, 1, +1,  0, {}},
    {"empty: mission",                   false, {0, 1, 0, 0, 1, 2, 5, 5},     0, 2, +1,  0, {}},
    {"empty: missions",                  false, {0, 1, 0, 0, 1, 2, 5, 5},     1, 0, +1,  0, {}},
    {"empty: kills",                     false, {0, 1, 0, 0, 1, 2, 5, 5},     1, 1, -1,  0, {}},
    // Stored values outside the tables: no lookup outside them, plot kept
    // when the tables have no such mission.
    {"campaign 4 -1 comes back to 3, series 20 reset", true,  {4, 20, 2, 7, 8, 9, 5, 5},    0, 0, -1,  1, {3, 1, 0, 7, 8, 9, 5, 5}},
    {"campaign 9 -1 refused",            true,  {9, 1, 0, 7, 8, 9, 5, 5},     0, 0, -1,  0, {}},
    {"campaign 9: no series step",       true,  {9, 1, 0, 7, 8, 9, 5, 5},     0, 1, +1,  0, {}},
    {"campaign 9: no mission step",      true,  {9, 1, 0, 7, 8, 9, 5, 5},     0, 2, +1,  0, {}},
    {"campaign -3 +1 refused",           true,  {-3, 1, 0, 7, 8, 9, 5, 5},    0, 0, +1,  0, {}},
    {"campaign 2 series 9: no mission step", true,  {2, 9, 0, 7, 8, 9, 5, 5},     0, 2, +1,  0, {}},
    {"campaign 2 series 9: campaign -1 resets series", true,  {2, 9, 1, 7, 8, 9, 5, 5},     0, 0, -1,  1, {1, 1, 0, 7, 8, 9, 5, 5}},
    {"stored series 0 +1 derives series 1", true,  {0, 0, 2, 7, 8, 9, 5, 5},     0, 1, +1,  1, {0, 1, 2, 0, 2, 3, 5, 5}},
    {"stored series 0: campaign +1 resets the mission", true,  {0, 0, 2, 7, 8, 9, 5, 5},     0, 0, +1,  1, {1, 0, 0, 7, 8, 9, 5, 5}},
    {"negative mission survives a series step, plot kept", true,  {0, 3, -2, 7, 8, 9, 5, 5},    0, 1, +1,  1, {0, 4, -2, 7, 8, 9, 5, 5}},
    {"negative mission -1 +1 reaches A", true,  {0, 3, -1, 7, 8, 9, 5, 5},    0, 2, +1,  1, {0, 3, 0, 0, 2, 3, 5, 5}},
    {"negative mission -2 +1 refused",   true,  {0, 3, -2, 7, 8, 9, 5, 5},    0, 2, +1,  0, {}},
    {"series 32767 +1 refused",          true,  {0, 32767, 0, 7, 8, 9, 5, 5}, 0, 1, +1,  0, {}},
};
// clang-format on

void put_fields(SaveSlot& slot, const Fields& f) {
    set_word(slot, field::campaign, f.campaign);
    set_word(slot, field::series, f.series);
    set_word(slot, field::mission, f.mission);
    set_word(slot, field::plot, f.plot);
    set_word(slot, field::briefing, f.briefing);
    set_word(slot, field::debriefing, f.debriefing);
    set_word(slot, field::missions, f.missions);
    set_word(slot, field::kills, f.kills);
}

SaveSet fixture_for(const EditCase& c) {
    SaveSet set{};
    for (int k = 0; k < slot_count; ++k)
        fill_pattern(set[k], 40 + k);
    for (int k = 0; k < slot_count; ++k) {
        if (k == edited_game) continue;
        set_word(set[k], field::in_use, 1);
        put_fields(set[k], {0, 1, 0, 0, 1, 2, 3, 4});
    }
    SaveSlot& slot = set[edited_game];
    set_word(slot, field::in_use, c.in_use ? 1 : 0);
    put_text(slot, field::game_name, "Edited");
    put_fields(slot, c.before);
    return set;
}

} // namespace

TEST(FieldEdits, StepsAreAcceptedWholeOrRefusedWhole) {
    for (const EditCase& c : edit_cases) {
        SCOPED_TRACE(c.what);
        const SaveSet before = fixture_for(c);
        start_script("");
        load_into_editor(before);
        const std::string screen_before = window_text();

        const bool accepted =
            change_field(editor.working_copy[edited_game], c.section, c.field, c.step);

        EXPECT_EQ(accepted, c.result == 1);
        SaveSet expected = before;
        if (c.result == 1) put_fields(expected[edited_game], c.after);
        // Every byte of every slot, so a step that touches anything beyond
        // its own fields shows up.
        EXPECT_TRUE(editor.working_copy == expected);
        const SaveSlot& slot = editor.working_copy[edited_game];
        const Fields& want = c.result == 1 ? c.after : c.before;
        EXPECT_EQ(get_word(slot, field::campaign), want.campaign);
        EXPECT_EQ(get_word(slot, field::series), want.series);
        EXPECT_EQ(get_word(slot, field::mission), want.mission);
        EXPECT_EQ(get_word(slot, field::plot), want.plot);
        EXPECT_EQ(get_word(slot, field::briefing), want.briefing);
        EXPECT_EQ(get_word(slot, field::debriefing), want.debriefing);
        EXPECT_EQ(get_word(slot, field::missions), want.missions);
        EXPECT_EQ(get_word(slot, field::kills), want.kills);
        // The pilot display sets the flag, the edit itself never does.
        EXPECT_FALSE(editor.changes_flag);
        // An edit draws nothing; the pilot display redraws what it changed.
        EXPECT_EQ(window_text(), screen_before);
    }
}

TEST(FieldEdits, RecomputeLeavesValuesWhenTheTablesHaveNoSuchMission) {
    struct Case {
        std::int16_t campaign, series, mission;
        std::int16_t plot, briefing, debriefing;
    };
    // clang-format off
    constexpr Case cases[] = {
        // campaign, series, mission, then plot, briefing, debriefing afterwards
        {0, 8,  2,  0, 0, 4}, // a triple with a zero briefing
        {0, 1,  3,  0, 1, 4}, // the first table's last column
        {2, 15, 3,  0, 1, 2}, // the second table reaches series 15
        {0, 13, 0,  7, 8, 9}, // past the first table: kept
        {1, 16, 0,  7, 8, 9}, // past the second table: kept
        {0, 2,  4,  7, 8, 9}, // mission E: kept
        {0, 2,  -1, 7, 8, 9}, // negative mission: kept
        {5, 1,  0,  7, 8, 9}, // campaign outside the table: kept
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.campaign << "/" << c.series << "/" << c.mission);
        SaveSet set{};
        fill_pattern(set[4], 4);
        set_word(set[4], field::in_use, 1);
        put_fields(set[4], {c.campaign, c.series, c.mission, 7, 8, 9, 1, 1});
        load_into_editor(set);
        recompute_plot_values(editor.working_copy[4]);
        EXPECT_EQ(get_word(editor.working_copy[4], field::plot), c.plot);
        EXPECT_EQ(get_word(editor.working_copy[4], field::briefing), c.briefing);
        EXPECT_EQ(get_word(editor.working_copy[4], field::debriefing), c.debriefing);
    }
}
