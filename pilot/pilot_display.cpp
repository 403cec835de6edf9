// The key loop of the pilot display: which field is marked, the edit keys,
// moving between games, and the help screen and data views behind F1 to F5.
// Drawing is in pilot_draw.cpp, the edits themselves in field_edits.cpp.
#include "pilot/pilot_display.h"

#include <array>

#include "console/console.h"
#include "console/deferred_draw.h"
#include "console/pc_keys.h"
#include "pilot/field_edits.h"
#include "pilot/fields.h"
#include "pilot/pilot_draw.h"
#include "pilot/views.h"
#include "savedata/shown_values.h"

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

// One visit: the session it shows and edits, the game shown, the marks, and
// whether the screen waits to be drawn until the keys already typed are taken.
struct Visit {
    EditorSession& session;
    int game;
    Marks marks;
    DeferredDraw draw{};
};

SaveSlot& shown_slot(const Visit& v) {
    return v.session.working_copy[v.game];
}

void redraw(Visit& v) {
    if (v.draw.may_draw_whole())
        draw_pilot_display(shown_slot(v), v.game, v.marks.section, v.marks.marked());
}

// One field painted again, unless the screen waits for a whole redraw.
void paint_marked(Visit& v, int colour) {
    if (v.draw.may_draw_part())
        paint_field(shown_slot(v), v.marks.section, v.marks.marked(), colour);
}
void unmark(Visit& v) {
    paint_marked(v, colour_yellow);
}
void mark(Visit& v) {
    paint_marked(v, colour_light_green);
}

void edit(Visit& v, int step) {
    const bool accepted = change_field(shown_slot(v), v.marks.section, v.marks.marked(), step);
    if (accepted) v.session.changes_flag = true;
    // A section-0 step may move the other fields of its section and the plot
    // values, so the whole screen follows it; a section-1 step changes only
    // its own value, and a refused step looks as before.
    if (accepted && v.marks.section == 0) {
        redraw(v);
    } else {
        mark(v);
    }
}

void act(Visit& v, Action action) {
    switch (action) {
    case Action::help:
        view_help();
        redraw(v);
        break;
    case Action::recap:
        v.game = view_recap(v.session.working_copy, v.game);
        redraw(v);
        break;
    case Action::primary_dump:
        v.game = view_primary_dump(v.session.working_copy, v.game);
        redraw(v);
        break;
    case Action::secondary_dump:
        v.game = view_secondary_dump(v.session.working_copy, v.game);
        redraw(v);
        break;
    case Action::fixed_values:
        v.game = view_fixed_values(v.session.working_copy, v.game);
        redraw(v);
        break;
    case Action::previous_field:
        if (v.marks.marked() <= 0) break;
        unmark(v);
        --v.marks.field[v.marks.section];
        mark(v);
        break;
    case Action::next_field:
        if (v.marks.marked() >= SectionFieldCounts[v.marks.section] - 1) break;
        unmark(v);
        ++v.marks.field[v.marks.section];
        mark(v);
        break;
    case Action::previous_section:
        if (v.marks.section != 1) break;
        unmark(v);
        v.marks.section = 0;
        mark(v);
        break;
    case Action::next_section:
        if (v.marks.section != 0) break;
        unmark(v);
        v.marks.section = 1;
        mark(v);
        break;
    case Action::previous_game:
        if (v.game <= 0) break;
        --v.game;
        redraw(v);
        break;
    case Action::next_game:
        if (v.game >= slot_count - 1) break;
        ++v.game;
        redraw(v);
        break;
    }
}

void act_on_extended(Visit& v, int scan) {
    for (const ExtendedKey& entry : extended_keys) {
        if (entry.scan == scan) {
            act(v, entry.action);
            return;
        }
    }
}

void act_on_plain(Visit& v, int key) {
    for (const EditKey& entry : edit_keys) {
        if (entry.key == key) {
            edit(v, entry.step);
            return;
        }
    }
    if (game_of_digit(key) >= 0) {
        v.game = game_of_digit(key);
        v.marks.field = {0, 0};
        redraw(v);
    }
}

} // namespace

int run_pilot_display(EditorSession& session, int game) {
    if (!game_known(game)) return game;
    Visit v{.session = session, .game = game, .marks = {}};
    redraw(v);
    for (;;) {
        if (v.draw.stale) redraw(v);
        const int key = console_read_key();
        if (key == key_escape) return v.game;
        if (key == key_extended)
            act_on_extended(v, console_read_key());
        else
            act_on_plain(v, key);
    }
}
