// Field edits of the pilot display and the plot, briefing and debriefing
// values they derive. Only the slot changes here; the changes flag is
// the key loop's business, the file is written by the summary screen.
#include "pilot/field_edits.h"

#include "pilot/pilot_draw.h"
#include "savedata/campaign.h"
#include "savedata/slot.h"

namespace {

// The counters are signed 16-bit in the file: a step that would pass 32767 is
// refused rather than wrapped into a negative count.
constexpr int largest_count = 32767;

constexpr WordField section1_fields[] = {field::missions, field::kills};

std::int16_t as_word(int value) {
    return static_cast<std::int16_t>(value);
}

} // namespace

int change_field(SaveSet& set, int game, int section, int field, int step) {
    if (section == 0) return change_section0_field(set, game, field, step);
    if (section == 1) return change_section1_field(set, game, field, step);
    return 0;
}

int change_section0_field(SaveSet& set, int game, int field, int step) {
    if (game < 0 || game >= slot_count) return 0;
    SaveSlot& slot = set[game];
    if (!slot_in_use(slot)) return 0;
    const int campaign = get_word(slot, field::campaign);
    const int series = get_word(slot, field::series);
    const int mission = get_word(slot, field::mission);

    switch (field) {
    case 0: {
        const int next = campaign + step;
        if (next < 0 || next >= campaign_count) return 0;
        set_word(slot, field::campaign, as_word(next));
        if (series_count(next) < series) {
            set_word(slot, field::series, 1);
            set_word(slot, field::mission, 0);
        }
        if (missions_in_series(next, get_word(slot, field::series)) <=
            get_word(slot, field::mission))
            set_word(slot, field::mission, 0);
        // Plot, briefing and debriefing wait for the next series or mission
        // step. The campaign stays the one marked field: it is the field the
        // edit keys still change, and a second green field would suggest
        // otherwise.
        draw_pilot_display(set, game, 0, 0);
        return 1;
    }
    case 1: {
        const int next = series + step;
        if (next < 1 || next > series_count(campaign)) return 0;
        set_word(slot, field::series, as_word(next));
        if (missions_in_series(campaign, next) <= mission) set_word(slot, field::mission, 0);
        recompute_plot_values(slot);
        draw_pilot_display(set, game, 0, 1);
        return 1;
    }
    case 2: {
        const int next = mission + step;
        if (next < 0 || next >= missions_in_series(campaign, series)) return 0;
        set_word(slot, field::mission, as_word(next));
        recompute_plot_values(slot);
        draw_pilot_display(set, game, 0, 2);
        return 1;
    }
    default: return 0;
    }
}

int change_section1_field(SaveSet& set, int game, int field, int step) {
    if (game < 0 || game >= slot_count) return 0;
    SaveSlot& slot = set[game];
    if (!slot_in_use(slot)) return 0;
    if (field < 0 || field >= static_cast<int>(std::size(section1_fields))) return 0;
    const WordField counter = section1_fields[field];
    const int next = get_word(slot, counter) + step;
    if (next < 0 || next > largest_count) return 0;
    set_word(slot, counter, as_word(next));
    return 1;
}

void recompute_plot_values(SaveSlot& slot) {
    const auto triple = plot_entry(get_word(slot, field::campaign), get_word(slot, field::series),
                                   get_word(slot, field::mission));
    // A stored campaign, series or mission outside the tables has no triple;
    // the values as read are better than a made-up one.
    if (!triple) return;
    set_word(slot, field::plot, triple->plot);
    set_word(slot, field::briefing, triple->briefing);
    set_word(slot, field::debriefing, triple->debriefing);
}
