// Field edits of the pilot display and the plot, briefing and debriefing
// values they derive. Only the slot changes here; the changes flag and the
// redraw are the key loop's business, the file is written by the summary.
#include "pilot/field_edits.h"

#include "pilot/fields.h"
#include "savedata/campaign.h"

namespace {

// The counters are signed 16-bit in the file: a step that would pass 32767 is
// refused rather than wrapped into a negative count.
constexpr int largest_count = 32767;

std::int16_t as_word(int value) {
    return static_cast<std::int16_t>(value);
}

bool change_campaign(SaveSlot& slot, int step) {
    const int next = get_word(slot, field::campaign) + step;
    if (next < 0 || next >= campaign_count) return false;
    set_word(slot, field::campaign, as_word(next));
    if (series_count(next) < get_word(slot, field::series)) {
        set_word(slot, field::series, 1);
        set_word(slot, field::mission, 0);
    }
    if (missions_in_series(next, get_word(slot, field::series)) <= get_word(slot, field::mission))
        set_word(slot, field::mission, 0);
    // Plot, briefing and debriefing wait for the next series or mission step.
    return true;
}

bool change_series(SaveSlot& slot, int step) {
    const int campaign = get_word(slot, field::campaign);
    const int next = get_word(slot, field::series) + step;
    if (next < 1 || next > series_count(campaign)) return false;
    set_word(slot, field::series, as_word(next));
    if (missions_in_series(campaign, next) <= get_word(slot, field::mission))
        set_word(slot, field::mission, 0);
    recompute_plot_values(slot);
    return true;
}

bool change_mission(SaveSlot& slot, int step) {
    const int next = get_word(slot, field::mission) + step;
    const int count =
        missions_in_series(get_word(slot, field::campaign), get_word(slot, field::series));
    if (next < 0 || next >= count) return false;
    set_word(slot, field::mission, as_word(next));
    recompute_plot_values(slot);
    return true;
}

bool change_counter(SaveSlot& slot, WordField counter, int step) {
    const int next = get_word(slot, counter) + step;
    if (next < 0 || next > largest_count) return false;
    set_word(slot, counter, as_word(next));
    return true;
}

} // namespace

bool change_field(SaveSlot& slot, int section, int field, int step) {
    if (section == 0) return change_section0_field(slot, field, step);
    if (section == 1) return change_section1_field(slot, field, step);
    return false;
}

bool change_section0_field(SaveSlot& slot, int field, int step) {
    const EditableField* f = find_editable_field(0, field);
    if (!f || !slot_in_use(slot)) return false;
    switch (f->rule) {
    case StepRule::campaign: return change_campaign(slot, step);
    case StepRule::series: return change_series(slot, step);
    case StepRule::mission: return change_mission(slot, step);
    case StepRule::counter: return false; // no counter stands in the campaign section
    }
    return false;
}

bool change_section1_field(SaveSlot& slot, int field, int step) {
    const EditableField* f = find_editable_field(1, field);
    if (!f || !slot_in_use(slot) || f->rule != StepRule::counter) return false;
    return change_counter(slot, f->word, step);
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
