// The summary screen and its key loop. Keys are read a byte at a time: the 0
// of an extended key is no entry of the table, so F10, Up and Down act by
// their scan codes 68, 72 and 80, exactly like the capitals D, H and P.
#include "editor/summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/deferred_draw.h"
#include "console/pc_keys.h"
#include "editor/files.h"
#include "editor/save_problems.h"
#include "pilot/pilot_display.h"
#include "savedata/campaign.h"
#include "savedata/shown_values.h"
#include "textlib/output.h"
#include "textlib/text_view.h"

namespace {

enum class SummaryAction { open, leave_saving, next, previous, open_digit, quit };

struct SummaryKey {
    int key;
    SummaryAction action;
};

// The 16 keys of the summary, in the order they are looked up: Enter, ESC,
// "+", "-", the digits of the nine games, then F10, Up and Down by their
// scan codes.
constexpr SummaryKey keys_before_digits[] = {
    {.key = key_enter, .action = SummaryAction::open},
    {.key = key_escape, .action = SummaryAction::leave_saving},
    {.key = '+', .action = SummaryAction::next},
    {.key = '-', .action = SummaryAction::previous},
};
constexpr SummaryKey keys_after_digits[] = {
    {.key = scan_f10, .action = SummaryAction::quit},    // F10, or D
    {.key = scan_up, .action = SummaryAction::previous}, // Up, or H
    {.key = scan_down, .action = SummaryAction::next},   // Down, or P
};

constexpr auto make_summary_keys() {
    std::array<SummaryKey,
               std::size(keys_before_digits) + slot_count + std::size(keys_after_digits)>
        keys{};
    std::size_t at = 0;
    for (const SummaryKey& k : keys_before_digits)
        keys[at++] = k;
    for (int game = 0; game < slot_count; ++game)
        keys[at++] = {.key = first_game_digit + game, .action = SummaryAction::open_digit};
    for (const SummaryKey& k : keys_after_digits)
        keys[at++] = k;
    return keys;
}
constexpr auto summary_keys = make_summary_keys();
static_assert(summary_keys.size() == 16);

constexpr int question_column = 25, question_row = 22; // the window's last row
constexpr std::size_t longest_summary_name = 37;

// What a failed save says, in the place of the quit question, with the
// reason where one is known. The edits stay and ESC tries again, so the
// player may fix the cause from another shell.
const char* save_problem_text(SaveProblem problem) {
    static char text[80];
    const std::string_view reason = save_problem_reason(problem);
    std::snprintf(text, sizeof text, "Unable to save changes%s%.*s", reason.empty() ? "" : ": ",
                  static_cast<int>(reason.size()), reason.data());
    return text;
}

const SummaryKey* find_summary_key(int key) {
    const auto* found = std::find_if(summary_keys.begin(), summary_keys.end(),
                                     [key](const SummaryKey& k) { return k.key == key; });
    return found == summary_keys.end() ? nullptr : found;
}

// Blanks a text on the window's last row: 30 cells, or the text's length
// when it is longer.
void blank_last_row(const char* text) {
    console_move_cursor(question_column, question_row);
    console_set_background(colour_blue);
    console_set_text_colour(colour_white); // the blanks match the summary's cells exactly
    con_printf("%*s", std::max(30, static_cast<int>(std::strlen(text))), "");
}

// A question on the window's last row: answered without a newline so the
// screen does not scroll, then blanked out.
bool ask_on_last_row(const char* question) {
    console_move_cursor(question_column, question_row);
    console_set_background(colour_blue);
    console_set_text_colour(colour_light_green);
    const bool yes = ask_yes_no(question, AnswerEnd::stay);
    blank_last_row(question);
    return yes;
}

// A message that stands on the last row, in the question's colours, until
// the next question or save takes its place.
void show_on_last_row(const char* message) {
    console_move_cursor(question_column, question_row);
    console_set_background(colour_blue);
    console_set_text_colour(colour_light_green);
    con_write(message);
}

// The whole screen with the highlight on the selected game: what every way
// through the key loop leaves, so it can stand in for steps not drawn.
void draw_selected(const SaveSet& set, int selection) {
    draw_summary(set);
    draw_summary_line(set, selection, colour_magenta);
}

// The highlight moves from one line to another, unless keys are already
// waiting (then the screen is drawn once they are taken).
void move_highlight(const SaveSet& set, int from, int to, DeferredDraw& draw) {
    if (!draw.may_draw_part()) return;
    draw_summary_line(set, from, colour_blue);
    draw_summary_line(set, to, colour_magenta);
}

} // namespace

void draw_summary_line(const SaveSet& set, int game, int background) {
    const SaveSlot& slot = set[game];
    console_set_background(background);
    console_set_text_colour(colour_white);
    console_move_cursor(1, game + 5);
    con_printf(" %1d     ", game);
    if (!slot_in_use(slot)) {
        con_write("     Empty Game                     ");
        return;
    }
    // Padded to 32; a longer name is shown whole and pushes the rest of the
    // line right, up to 37 characters: a name that fills its whole room of
    // 38 would make the line 77 long, wrap in the 76-column window and put
    // the mission letter on the next game's row, so it loses its last one.
    const std::string_view name = shown_game_name(slot, game);
    con_write_field(text_head(name, longest_summary_name), game_name_columns);
    const std::string_view campaign = campaign_name(get_word(slot, field::campaign));
    // "%-6.6s": the name padded and cut to six columns.
    con_printf("    %-6.*s         %2d          %1c",
               std::min(static_cast<int>(campaign.size()), 6), campaign.data(),
               get_word(slot, field::series), mission_letter(get_word(slot, field::mission)));
}

void draw_summary(const SaveSet& set) {
    console_set_background(colour_blue);
    console_set_text_colour(colour_white);
    console_clear_window();
    console_move_cursor(28, 1);
    con_write("Saved Game Summary");
    console_move_cursor(1, 3);
    con_write("Game   Game Name                           Campaign     Series     Mission\n\n");
    for (int game = 0; game < slot_count; ++game) {
        draw_summary_line(set, game, colour_blue);
        // Where the player can tap or click, a game's line types its digit.
        console_set_tap_key(game + 5, static_cast<std::uint8_t>(first_game_digit + game));
    }
    console_set_background(colour_blue);
    console_set_text_colour(colour_white);
    console_move_cursor(1, 15);
    con_write("Press <CR>     to view data for selected game\n");
    con_write("Press <ESC>    to exit and save any changes\n");
    con_write("Press <F10>    to quit without saving\n");
    con_write("Press <UP Arr> for the previous summary line\n");
    con_write("Press <DN Arr> for the next summary line\n");
    con_write("Press 0-8      to view data for corresponding game");
}

void run_summary(EditorSession& session) {
    const SaveSet& set = session.working_copy;
    int selection = 0;
    // Why the last save failed, shown until ESC tries again; null when none did.
    const char* standing = nullptr;
    auto draw_whole = [&] {
        draw_selected(set, selection);
        if (standing) show_on_last_row(standing);
    };
    // A question takes the message's place, which comes back after a no.
    auto ask = [&](const char* question) {
        if (standing) blank_last_row(standing);
        const bool yes = ask_on_last_row(question);
        if (standing) show_on_last_row(standing);
        return yes;
    };
    draw_whole();
    DeferredDraw draw;
    // Before a question or a message: the screen as the keys left it.
    auto bring_up_to_date = [&] {
        if (draw.stale) draw_whole();
        draw.stale = false;
    };
    for (;;) {
        if (draw.stale && draw.may_draw_whole()) draw_whole();
        const int key = console_read_key();
        const SummaryKey* entry = find_summary_key(key);
        if (!entry) continue;
        const int previous = selection;
        switch (entry->action) {
        case SummaryAction::open:
        case SummaryAction::open_digit:
            selection = run_pilot_display(
                session, entry->action == SummaryAction::open ? selection : game_of_digit(key));
            draw.drawn_over(); // the pilot display drew over the whole window
            break;
        case SummaryAction::next:
            selection = selection == slot_count - 1 ? 0 : selection + 1;
            move_highlight(set, previous, selection, draw);
            break;
        case SummaryAction::previous:
            selection = selection == 0 ? slot_count - 1 : selection - 1;
            move_highlight(set, previous, selection, draw);
            break;
        case SummaryAction::leave_saving: {
            // The question or the message stands on the screen as it is.
            bring_up_to_date();
            if (!session.changes_flag) return;
            // Another program saved since the load: its save is kept in the
            // backup if the player goes on, or nothing is written.
            if (save_file_changed(session) && !ask("File changed since loaded, save anyway?"))
                break;
            const SaveProblem problem = save_changes(session);
            session.saved = problem == SaveProblem::none;
            if (session.saved) return;
            if (standing) blank_last_row(standing);
            standing = save_problem_text(problem);
            show_on_last_row(standing);
            break;
        }
        case SummaryAction::quit:
            if (!session.changes_flag) return;
            bring_up_to_date();
            if (ask("Changes will be lost, Exit?")) return;
            break;
        }
    }
}
