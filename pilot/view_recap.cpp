// The mission success recap: four recap words per series of the game's
// campaign, in hexadecimal.
#include <algorithm>

#include "pilot/view_frame.h"
#include "pilot/views.h"
#include "savedata/campaign.h"
#include "savedata/slot.h"
#include "textlib/output.h"

namespace {

unsigned recap_word(const SaveSlot& slot, int series, int mission) {
    return get_uword(slot, recap_word_offset(series, mission));
}

void draw_recap_body(const SaveSlot& slot, int) {
    con_printf("Series    Mission 1    Mission 2    Mission 3    Mission 4\n");
    // A campaign outside the table has no series count, so no rows.
    const int rows =
        std::min<int>(series_count(get_word(slot, field::campaign)), field::recap_series);
    static_assert(field::recap_missions == 4, "one column a mission");
    for (int s = 1; s <= rows; ++s)
        con_printf("%4d       %04X         %04X         %04X         %04X\n", s,
                   recap_word(slot, s, 1), recap_word(slot, s, 2), recap_word(slot, s, 3),
                   recap_word(slot, s, 4));
}

} // namespace

int view_recap(const SaveSet& set, int game) {
    return run_data_view(set, game, {.frame = ViewFrame::plain, .draw_body = draw_recap_body});
}
