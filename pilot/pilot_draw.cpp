// Drawing of the pilot display: labels and display-only values in white,
// editable values in yellow, the marked field in light green, all on blue in
// the inner window. The key loop that decides what is marked is in
// pilot_display.cpp.
#include "pilot/pilot_draw.h"

#include <algorithm>

#include "console/console.h"
#include "pilot/fields.h"
#include "savedata/campaign.h"
#include "savedata/shown_values.h"
#include "savedata/slot.h"
#include "textlib/output.h"
#include "textlib/text_view.h"

namespace {

struct CounterRow {
    WordField value;
    int row;
};
constexpr CounterRow display_only_counters[] = {
    {.value = field::mission_kills, .row = 5},
    {.value = field::wing_kills, .row = 6},
    {.value = field::kill_points, .row = 7},
};
constexpr int counter_column = 65;

void draw_field(const SaveSlot& slot, const EditableField& f, int colour) {
    if (!slot_in_use(slot)) return;
    console_set_background(colour_blue);
    console_set_text_colour(colour);
    console_move_cursor(f.column, f.row);
    const std::int16_t value = get_word(slot, f.word);
    switch (f.rule) {
    case StepRule::campaign: {
        const auto name = campaign_name(value);
        con_printf("%-.*s", text_length(name), name.data());
        break;
    }
    case StepRule::mission: con_printf("%5c", mission_letter(value)); break;
    case StepRule::series:
    case StepRule::counter: con_printf("%5d", value); break;
    }
}

void draw_name_row(const SaveSlot& slot) {
    const auto first = get_text(slot, field::first_name);
    const auto callsign = get_text(slot, field::callsign);
    const auto last = get_text(slot, field::last_name);
    con_write("Name          ");
    con_write_field(first);
    con_write(" \"");
    con_write_field(callsign);
    con_write("\" ");
    con_write_field(last);
    con_write("\n\n");
}

// "%-32.32s": padded and cut to 32 columns.
void draw_game_name(const SaveSlot& slot, int game) {
    const auto name = shown_game_name(slot, game);
    con_write_field(text_head(name, game_name_columns), game_name_columns);
}

void draw_plot_and_objectives(const SaveSlot& slot) {
    con_printf("Plot          %5d\n", get_word(slot, field::plot));
    con_printf("Briefing      %5d\n", get_word(slot, field::briefing));
    con_printf("Debriefing    %5d\n", get_word(slot, field::debriefing));
    con_printf("\n");
    con_printf("Objectives      ");
    for (int i = field::objective_count - 1; i >= 0; --i)
        con_printf("%s", get_word(slot, field::objectives + 2 * i) > 0 ? "YES " : " NO ");
    con_printf("\n\n");
}

} // namespace

void draw_pilot_header(const SaveSlot& slot, int game) {
    console_set_background(colour_blue);
    console_set_text_colour(colour_white);
    console_clear_window();
    con_printf("Game\n\n");
    draw_name_row(slot);
    // Names that fill all three of their rooms make the name row longer than
    // the window, so it wraps into row 4; the labels still go to their rows.
    console_move_cursor(1, 5);
    con_printf("                        Missions                 Mission Kills\n");
    con_printf("Series                  Kills                    Wing Kills\n");
    con_printf("Mission                                          Kill Points\n");
    con_printf("\n");
    console_move_cursor(15, 1);
    con_printf("%5d", game);
    console_move_cursor(26, 1);
    if (!slot_in_use(slot)) {
        con_printf("EMPTY GAME");
        return;
    }
    draw_game_name(slot, game);
    console_move_cursor(1, 8);
    draw_plot_and_objectives(slot);
    for (const CounterRow& counter : display_only_counters) {
        console_move_cursor(counter_column, counter.row);
        con_printf("%5d", get_word(slot, counter.value));
    }
}

// Each section draws its own fields: the campaign by its name, the series,
// the mission by its letter; the missions flown and the kills.
void draw_section0_field(const SaveSlot& slot, int field, int colour) {
    if (const EditableField* f = find_editable_field(0, field)) draw_field(slot, *f, colour);
}

void draw_section1_field(const SaveSlot& slot, int field, int colour) {
    if (const EditableField* f = find_editable_field(1, field)) draw_field(slot, *f, colour);
}

void paint_field(const SaveSlot& slot, int section, int field, int colour) {
    if (section == 0) draw_section0_field(slot, field, colour);
    if (section == 1) draw_section1_field(slot, field, colour);
}

void draw_pilot_display(const SaveSlot& slot, int game, int section, int field) {
    draw_pilot_header(slot, game);
    for (const EditableField& f : editable_fields)
        draw_field(slot, f, colour_yellow);
    paint_field(slot, section, field, colour_light_green);
}
