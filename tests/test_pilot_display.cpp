// The pilot display on the scripted console: snapshots of an in-use game, an
// empty slot and slot 8 with their colours, the marks as the arrows, digits
// and game keys move them, and edit keys with the changes flag.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "editor/frame.h"
#include "pilot/fields.h"
#include "pilot/pilot_display.h"
#include "savedata/slot.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

constexpr int window_columns = inner_columns;

// A window row with these texts at these columns, blanks elsewhere.
std::string row_of(std::initializer_list<std::pair<int, std::string_view>> texts) {
    std::string row(window_columns, ' ');
    for (const auto& [column, text] : texts)
        row.replace(column - 1, text.size(), text);
    return row;
}
const std::string blank_row(window_columns, ' ');

// A row of window_colours(): these colour marks at these columns, '.' (white)
// elsewhere, ending with its last mark.
std::string colours_of(std::initializer_list<std::pair<int, std::string_view>> marks) {
    std::string row;
    for (const auto& [column, mark] : marks) {
        if (row.size() < column - 1 + mark.size()) row.resize(column - 1 + mark.size(), '.');
        row.replace(column - 1, mark.size(), mark);
    }
    return row + "\n";
}

// The colours of a pilot display with this field marked: green (A) on it,
// yellow (E) on the other editable values, white everywhere else.
std::string marked_colours(int section, int field) {
    std::string rows[3];
    for (const EditableField& f : editable_fields) {
        std::string& row = rows[f.row - 5];
        const char mark = f.section == section && f.field == field ? 'A' : 'E';
        if (row.size() < static_cast<std::size_t>(f.column - 1 + f.width))
            row.resize(static_cast<std::size_t>(f.column - 1 + f.width), '.');
        row.replace(static_cast<std::size_t>(f.column - 1), static_cast<std::size_t>(f.width),
                    static_cast<std::size_t>(f.width), mark);
    }
    return "\n\n\n\n" + rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n";
}

// Game 0: campaign 0, series 7, mission C, and a few objectives, two of them
// stored as values other than 0 and 1.
SaveSet display_fixture() {
    SaveSet set{};
    const GameFixture games[] = {
        {"Convoy to Tamsin", "Dov", "Reyes", "Hatchet", 0, 7, 2, 27, 255, 3, 1, 104, 0x81},
        {"Before the nebula run", "Marla", "Okafor", "Kestrel", 0, 6, 3, 23, 41, 4, 2, 88, 0x0F},
        {"SOP trials", "Ines", "Varga", "Moth", 1, 3, 1, 11, 19, 2, 0, 35, 0x05},
    };
    for (int k = 0; k < slot_count; ++k)
        make_game(set[k], games[k % 3], 10 + k);
    set_word(set[0], field::objectives + 2 * 3, 2);  // above 0: YES
    set_word(set[0], field::objectives + 2 * 5, -1); // below 0: NO
    return set;
}

int colour_at(int column, int row) {
    return text_colour_of(window_attr(column, row));
}

// The fields shown in light green, as (section, field) pairs.
std::vector<std::pair<int, int>> marked_fields() {
    std::vector<std::pair<int, int>> marked;
    for (const EditableField& s : editable_fields) {
        if (colour_at(s.column + s.width - 1, s.row) == colour_light_green)
            marked.emplace_back(s.section, s.field);
    }
    return marked;
}

// The game whose number and name the first row shows.
bool shows_game(const SaveSet& set, int game) {
    const std::string number = "    " + std::to_string(game);
    const auto name = get_text(set[game], field::game_name);
    const std::string shown = game == last_mission_slot ? std::string(last_mission_text)
                                                        : std::string(name.data(), name.size());
    return window_row(1) == row_of({{1, "Game"}, {15, number}, {26, shown}});
}

int run_on(const SaveSet& set, int game, std::string_view script) {
    start_script(script);
    load_into_editor(set);
    return run_pilot_display(editor, game);
}

// The whole window, text and colours.
struct Screen {
    std::string text, colours;
    bool operator==(const Screen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Screen& s) {
    return out << "\n" << s.text << "colours:\n" << s.colours;
}
Screen window_screen() {
    return {window_text(), window_colours()};
}

// The screen of game 0 of `set` with `marks` typed to mark a field: what
// another screen must equal when it shows those values with that mark.
Screen marked_screen(const SaveSet& set, std::string_view marks) {
    run_on(set, 0, std::string(marks) + "<Esc>");
    return window_screen();
}

// Game 0 of the fixture with some words set.
SaveSet with_words(std::initializer_list<std::pair<WordField, std::int16_t>> words) {
    SaveSet set = display_fixture();
    for (const auto& [word, value] : words)
        set_word(set[0], word, value);
    return set;
}

} // namespace

TEST(PilotDisplay, InUseGameShowsEveryValueInItsPlaceAndColour) {
    const SaveSet set = display_fixture();
    EXPECT_EQ(run_on(set, 0, "<Esc>"), 0);

    const std::string expected[] = {
        row_of({{1, "Game"}, {15, "    0"}, {26, "Convoy to Tamsin"}}),
        blank_row,
        row_of({{1, "Name          Dov \"Hatchet\" Reyes"}}),
        blank_row,
        row_of(
            {{1, "Enigma"}, {25, "Missions"}, {40, "   27"}, {50, "Mission Kills"}, {65, "    3"}}),
        row_of({{1, "Series"},
                {15, "    7"},
                {25, "Kills"},
                {40, "  255"},
                {50, "Wing Kills"},
                {65, "    1"}}),
        row_of({{1, "Mission"}, {15, "    C"}, {50, "Kill Points"}, {65, "  104"}}),
        row_of({{1, "Plot              0"}}),
        row_of({{1, "Briefing          1"}}),
        row_of({{1, "Debriefing        3"}}),
        blank_row,
        // Objectives 7 down to 0: 7 and 0 set, 5 stored as -1, 3 stored as 2.
        row_of({{1, "Objectives      YES  NO  NO  NO YES  NO  NO YES "}}),
    };
    for (int r = 1; r <= 12; ++r)
        EXPECT_EQ(window_row(r), expected[r - 1]) << "row " << r;
    for (int r = 13; r <= 22; ++r)
        EXPECT_EQ(window_row(r), blank_row) << "row " << r;

    // Blue everywhere; the campaign marked (A), the other editable values
    // yellow (E), labels and display-only values white.
    EXPECT_EQ(window_colours(), "\n\n\n\n" + colours_of({{1, "AAAAAA"}, {40, "EEEEE"}}) +
                                    colours_of({{15, "EEEEE"}, {40, "EEEEE"}}) +
                                    colours_of({{15, "EEEEE"}}));
    EXPECT_EQ(window_colours(), marked_colours(0, 0));
}

TEST(PilotDisplay, EmptySlotShowsOnlyItsFrame) {
    SaveSet set = display_fixture();
    make_empty(set[4], 4);
    put_text(set[4], field::first_name, "Ada");
    put_text(set[4], field::callsign, "Wren");
    put_text(set[4], field::last_name, "Moss");

    // The arrows change the remembered state without painting; edit keys
    // change nothing; PgDn then shows game 5 with kills marked.
    EXPECT_EQ(run_on(set, 4, "<Right><Down>+*-/<Left><Down><Down>+<Esc>"), 4);
    EXPECT_EQ(window_text(), "Game              4      EMPTY GAME\n"
                             "\n"
                             "Name          Ada \"Wren\" Moss\n"
                             "\n"
                             "                        Missions                 Mission Kills\n"
                             "Series                  Kills                    Wing Kills\n"
                             "Mission                                          Kill Points\n");
    EXPECT_TRUE(editor.working_copy == set);
    EXPECT_FALSE(editor.changes_flag);

    EXPECT_EQ(run_on(set, 4, "<Right><Down><PgDn><Esc>"), 5);
    EXPECT_EQ(marked_fields(), (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST(PilotDisplay, SlotEightShowsTheLastMissionTextNotItsName) {
    SaveSet set = display_fixture();
    put_text(set[8], field::game_name, "never shown");
    run_on(set, 8, "<Esc>");
    EXPECT_EQ(window_row(1),
              row_of({{1, "Game"}, {15, "    8"}, {26, "At end of last completed mission"}}));
    // Its fields show like any game's (game 8 is the fixture's third game).
    EXPECT_EQ(window_row(7),
              row_of({{1, "Mission"}, {15, "    B"}, {50, "Kill Points"}, {65, "   35"}}));

    make_empty(set[8], 8);
    run_on(set, 8, "<Esc>");
    EXPECT_EQ(window_row(1), row_of({{1, "Game"}, {15, "    8"}, {26, "EMPTY GAME"}}));
}

TEST(PilotDisplay, TextsThatFillTheirRoomStopAtTheRoom) {
    SaveSet set = display_fixture();
    put_text(set[1], field::first_name, "FFFFFFFFFFFFFFFFFFFFFFFFF");             // 25, no NUL
    put_text(set[1], field::last_name, "LLLLLLLLLLLLLLLLLLLLLLLLL");              // 25, no NUL
    put_text(set[1], field::callsign, "CCCCCCCCCCCCC");                           // 13, no NUL
    put_text(set[1], field::game_name, "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG"); // 38
    set[1][field::fixed_two.offset] = 'X'; // right behind the callsign's room
    run_on(set, 1, "<Esc>");

    // The name row is 81 characters: it wraps into row 4, the labels keep
    // their rows. The game name is cut to 32 columns.
    EXPECT_EQ(window_row(1), row_of({{1, "Game"}, {15, "    1"}, {26, std::string(32, 'G')}}));
    EXPECT_EQ(window_row(3), "Name          " + std::string(25, 'F') + " \"" +
                                 std::string(13, 'C') + "\" " + std::string(20, 'L'));
    EXPECT_EQ(window_row(4), row_of({{1, "LLLLL"}}));
    EXPECT_EQ(window_row(5), row_of({{1, "Enigma"},
                                     {25, "Missions"},
                                     {40, "   23"},
                                     {50, "Mission Kills"},
                                     {65, "    4"}}));
    EXPECT_EQ(window_row(6), row_of({{1, "Series"},
                                     {15, "    6"},
                                     {25, "Kills"},
                                     {40, "   41"},
                                     {50, "Wing Kills"},
                                     {65, "    2"}}));
    EXPECT_EQ(window_row(7),
              row_of({{1, "Mission"}, {15, "    D"}, {50, "Kill Points"}, {65, "   88"}}));
}

TEST(PilotDisplay, MarksFollowTheArrowsDigitsAndGameKeys) {
    struct Case {
        const char* script; // run from game 0, then ESC
        int game;           // returned and shown
        std::pair<int, int> marked;
    };
    const Case cases[] = {
        {"", 0, {0, 0}},
        {"<Down>", 0, {0, 1}},
        {"<Down><Down>", 0, {0, 2}},
        {"<Down><Down><Down>", 0, {0, 2}},
        {"<Up>", 0, {0, 0}},
        {"<Down><Up>", 0, {0, 0}},
        {"<Left>", 0, {0, 0}},
        {"<Right>", 0, {1, 0}},
        {"<Right><Right>", 0, {1, 0}},
        {"<Right><Down>", 0, {1, 1}},
        {"<Right><Down><Down>", 0, {1, 1}},
        {"<Right><Down><Up><Up>", 0, {1, 0}},
        {"<Right><Left>", 0, {0, 0}},
        // Each section remembers its field.
        {"<Down><Down><Right><Down><Left>", 0, {0, 2}},
        {"<Down><Down><Right><Down><Left><Right>", 0, {1, 1}},
        // PgUp and PgDn keep the marks; PgUp on game 0 does nothing.
        {"<Right><Down><PgDn>", 1, {1, 1}},
        {"<Down><Down><PgDn><PgDn><PgUp>", 1, {0, 2}},
        {"<Down><PgUp>", 0, {0, 1}},
        {"<PgDn><PgDn><PgDn><PgDn><PgDn><PgDn><PgDn><PgDn><PgDn><PgDn>", 8, {0, 0}},
        // A digit moves both marks back to the first field, section unchanged.
        {"<Right><Down>0", 0, {1, 0}},
        {"<Down><Down>3", 3, {0, 0}},
        {"<Down><Down>3<Right>", 3, {1, 0}},
        {"<Right><Down>8<Left>", 8, {0, 0}},
        {"9", 0, {0, 0}},
        // A data view can change the game; the marks stay.
        {"<Right><Down><F2><PgDn>Q<Esc>", 2, {1, 1}},
        {"<Down><F3>5<Esc>", 5, {0, 1}},
        {"<Down><Down><F4><Esc>", 0, {0, 2}},
        {"<Right><F5>7<Esc>", 7, {1, 0}},
        // Help ignores everything but ESC; unknown keys do nothing.
        {"<Down><F1>4<PgDn><Esc>", 0, {0, 1}},
        {"<Down>x<F6><F10><Home>", 0, {0, 1}},
    };
    const SaveSet set = display_fixture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run_on(set, 0, std::string(c.script) + "<Esc>"), c.game);
        EXPECT_TRUE(shows_game(set, c.game));
        EXPECT_EQ(marked_fields(), (std::vector<std::pair<int, int>>{c.marked}));
        EXPECT_TRUE(editor.working_copy == set);
        EXPECT_FALSE(editor.changes_flag);
    }
}

TEST(PilotDisplay, PgDnOnGameEightAndPgUpOnGameZeroLeaveTheScreen) {
    const SaveSet set = display_fixture();
    run_on(set, 8, "<Right><Esc>");
    const std::string before = window_text();
    EXPECT_EQ(run_on(set, 8, "<Right><PgDn><PgDn><Esc>"), 8);
    EXPECT_EQ(window_text(), before);
    run_on(set, 0, "<Esc>");
    const std::string first = window_text();
    EXPECT_EQ(run_on(set, 0, "<PgUp><Esc>"), 0);
    EXPECT_EQ(window_text(), first);
}

TEST(PilotDisplay, EditKeysChangeTheMarkedFieldAndSetTheChangesFlag) {
    const SaveSet set = display_fixture();

    // Kills of game 0: 255, + and = each add 1, * adds 10.
    run_on(set, 0, "<Right><Down>+=*<Esc>");
    EXPECT_EQ(get_word(editor.working_copy[0], field::kills), 267);
    EXPECT_TRUE(editor.changes_flag);
    EXPECT_EQ(window_screen(), marked_screen(with_words({{field::kills, 267}}), "<Right><Down>"));

    // Missions of game 0: 27; / takes 10 off, - one.
    run_on(set, 0, "<Right>/-<Esc>");
    EXPECT_EQ(get_word(editor.working_copy[0], field::missions), 16);
    EXPECT_EQ(window_screen(), marked_screen(with_words({{field::missions, 16}}), "<Right>"));

    // A refused step after an accepted one leaves the flag set.
    run_on(set, 0, "<Right><Down>+<Left>-<Esc>");
    EXPECT_EQ(get_word(editor.working_copy[0], field::kills), 256);
    EXPECT_TRUE(editor.changes_flag);

    // A step back to the loaded value still counts as a change.
    run_on(set, 0, "<Right>+-<Esc>");
    EXPECT_TRUE(editor.working_copy == set);
    EXPECT_TRUE(editor.changes_flag);

    // Refused steps: campaign 0 down, mission C of series 7 up.
    run_on(set, 0, "<Esc>");
    const std::string untouched = window_text();
    run_on(set, 0, "-/<Down><Down>+*<Up><Up><Esc>");
    EXPECT_TRUE(editor.working_copy == set);
    EXPECT_FALSE(editor.changes_flag);
    EXPECT_EQ(window_text(), untouched);
    EXPECT_EQ(marked_fields(), (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST(PilotDisplay, SectionZeroStepsRedrawWithOneMarkedField) {
    const SaveSet set = display_fixture();

    // Series 7 mission C of game 0, series +1: series 8 mission C, plot 0 0 4.
    run_on(set, 0, "<Down>+<Esc>");
    EXPECT_TRUE(editor.changes_flag);
    EXPECT_EQ(window_screen(), marked_screen(with_words({{field::series, 8},
                                                         {field::plot, 0},
                                                         {field::briefing, 0},
                                                         {field::debriefing, 4}}),
                                             "<Down>"));

    // Mission step: the mission stays the marked field; mission B of series 7
    // derives 0 1 2.
    run_on(set, 0, "<Down><Down>-<Esc>");
    EXPECT_EQ(window_screen(), marked_screen(with_words({{field::mission, 1},
                                                         {field::plot, 0},
                                                         {field::briefing, 1},
                                                         {field::debriefing, 2}}),
                                             "<Down><Down>"));

    // Campaign step: series 1 mission A, the plot values kept; the campaign
    // is still the field the keys change, and the only one marked; moving
    // down marks the series alone.
    const SaveSet sop = with_words({{field::campaign, 1}, {field::series, 1}, {field::mission, 0}});
    run_on(set, 0, "+<Esc>");
    EXPECT_EQ(window_screen(), marked_screen(sop, ""));
    EXPECT_EQ(window_colours(), marked_colours(0, 0));
    run_on(set, 0, "+<Down><Esc>");
    EXPECT_EQ(window_screen(), marked_screen(sop, "<Down>"));
    EXPECT_EQ(window_colours(), marked_colours(0, 1));
}

TEST(PilotDisplay, StoredValuesOutsideTheTablesShowWithoutBreakingTheScreen) {
    struct Case {
        std::int16_t campaign, series, mission;
        std::string_view campaign_shown, series_shown, mission_shown;
    };
    constexpr Case cases[] = {
        {9, 0, -1, "??????", "    0", "    @"},
        {-1, 40, 4, "??????", "   40", "    E"},
        // 'A' - 55 would be a line feed, 'A' + 200 no character at all.
        {2, 3, -55, "SOP 2 ", "    3", "    ?"},
        {0, -7, 200, "Enigma", "   -7", "    ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        SaveSet set = display_fixture();
        set_word(set[2], field::campaign, c.campaign);
        set_word(set[2], field::series, c.series);
        set_word(set[2], field::mission, c.mission);
        run_on(set, 2, "<Esc>");
        EXPECT_EQ(window_row(5), row_of({{1, c.campaign_shown},
                                         {25, "Missions"},
                                         {40, "   11"},
                                         {50, "Mission Kills"},
                                         {65, "    2"}}));
        EXPECT_EQ(window_row(6), row_of({{1, "Series"},
                                         {15, c.series_shown},
                                         {25, "Kills"},
                                         {40, "   19"},
                                         {50, "Wing Kills"},
                                         {65, "    0"}}));
        EXPECT_EQ(
            window_row(7),
            row_of({{1, "Mission"}, {15, c.mission_shown}, {50, "Kill Points"}, {65, "   35"}}));
        EXPECT_EQ(window_row(8), row_of({{1, "Plot              0"}}));
    }
}
