// The key loop of the pilot display: which field is marked, the edit keys,
// moving between games, and the help screen and data views behind F1 to F5.
// Drawing is in pilot_draw.cpp, the edits themselves in field_edits.cpp.
#include "pilot/pilot_display.h"

#include <array>

#include "console/console.h"
#include "editor/state.h"
#include "pilot/field_edits.h"
#include "console/pc_keys.h"
#include "pilot/pilot_draw.h"
#include "pilot/shown_values.h"
#include "pilot/views.h"
#include "savedata/campaign.h"

namespace {

struct EditKey {
    int key;
    int step;
};
constexpr EditKey edit_keys[] = {
    {.key = '+', .step = 1},  {.key = '=', .step = 1},   {.key = '-', .step = -1},
    {.key = '*', .step = 10}, {.key = '/', .step = -10},
};

enum class Action {
    help,
    recap,
    primary_dump,
    secondary_dump,
    fixed_values,
    previous_field,
    next_field,
    previous_section,
    next_section,
    previous_game,
    next_game,
};
struct ExtendedKey {
    int scan;
    Action action;
};
constexpr ExtendedKey extended_keys[] = {
    {.scan = scan_f1, .action = Action::help},
    {.scan = scan_f2, .action = Action::recap},
    {.scan = scan_f3, .action = Action::primary_dump},
    {.scan = scan_f4, .action = Action::secondary_dump},
    {.scan = scan_f5, .action = Action::fixed_values},
    {.scan = scan_up, .action = Action::previous_field},
    {.scan = scan_down, .action = Action::next_field},
    {.scan = scan_left, .action = Action::previous_section},
    {.scan = scan_right, .action = Action::next_section},
    {.scan = scan_page_up, .action = Action::previous_game},
    {.scan = scan_page_down, .action = Action::next_game},
};

// What one visit remembers: the current section and, for each section, the
// field marked there last.
struct Marks {
    int section = 0;
    std::array<int, 2> field{0, 0};
    int marked() const { return field[section]; }
};

void redraw(int game, const Marks& marks) {
    draw_pilot_display(game, marks.section, marks.marked());
}

void unmark(int game, const Marks& marks) {
    paint_field(game, marks.section, marks.marked(), colour_yellow);
}
void mark(int game, const Marks& marks) {
    paint_field(game, marks.section, marks.marked(), colour_light_green);
}

void edit(int game, const Marks& marks, int step) {
    if (change_field(game, marks.section, marks.marked(), step)) changes_flag = 1;
    // A refused step looks as before; an accepted section-1 step shows its
    // new value here (section 0 has redrawn the whole screen already).
    mark(game, marks);
}

void act(int& game, Marks& marks, Action action) {
    switch (action) {
    case Action::help:
        view_help();
        redraw(game, marks);
        break;
    case Action::recap:
        game = view_recap(game);
        redraw(game, marks);
        break;
    case Action::primary_dump:
        game = view_primary_dump(game);
        redraw(game, marks);
        break;
    case Action::secondary_dump:
        game = view_secondary_dump(game);
        redraw(game, marks);
        break;
    case Action::fixed_values:
        game = view_fixed_values(game);
        redraw(game, marks);
        break;
    case Action::previous_field:
        if (marks.marked() <= 0) break;
        unmark(game, marks);
        --marks.field[marks.section];
        mark(game, marks);
        break;
    case Action::next_field:
        if (marks.marked() >= SectionFieldCounts[marks.section] - 1) break;
        unmark(game, marks);
        ++marks.field[marks.section];
        mark(game, marks);
        break;
    case Action::previous_section:
        if (marks.section != 1) break;
        unmark(game, marks);
        marks.section = 0;
        mark(game, marks);
        break;
    case Action::next_section:
        if (marks.section != 0) break;
        unmark(game, marks);
        marks.section = 1;
        mark(game, marks);
        break;
    case Action::previous_game:
        if (game <= 0) break;
        --game;
        redraw(game, marks);
        break;
    case Action::next_game:
        if (game >= slot_count - 1) break;
        ++game;
        redraw(game, marks);
        break;
    }
}

void act_on_extended(int& game, Marks& marks, int scan) {
    for (const ExtendedKey& entry : extended_keys) {
        if (entry.scan == scan) {
            act(game, marks, entry.action);
            return;
        }
    }
}

void act_on_plain(int& game, Marks& marks, int key) {
    for (const EditKey& entry : edit_keys) {
        if (entry.key == key) {
            edit(game, marks, entry.step);
            return;
        }
    }
    if (key >= '0' && key < '0' + slot_count) {
        game = key - '0';
        marks.field = {0, 0};
        redraw(game, marks);
    }
}

} // namespace

int run_pilot_display(int game) {
    if (!game_known(game)) return game;
    Marks marks;
    redraw(game, marks);
    for (;;) {
        const int key = console_read_key();
        if (key == key_escape) return game;
        if (key == key_extended)
            act_on_extended(game, marks, console_read_key());
        else
            act_on_plain(game, marks, key);
    }
}
