// The fixed values: the seventeen "Zero" bytes, every nonzero fixed word with
// its index, and the "Two" and "Five" words. There is no paging: with many
// nonzero words the window scrolls and the header leaves the screen.
#include "pilot/view_frame.h"
#include "pilot/views.h"
#include "savedata/slot.h"
#include "textlib/output.h"

namespace {

void draw_fixed_body(const SaveSlot& slot, int) {
    con_printf("Zero             ");
    for (int i = 0; i < field::fixed_zero.size; ++i)
        con_printf("%2d ", slot[field::fixed_zero.offset + i]);
    con_printf("\n");
    for (int i = 0; i < field::fixed_word_count; ++i) {
        const int value = get_word(slot, field::fixed_words + 2 * i);
        if (value != 0) con_printf("#%d at %d\n", value, i);
    }
    con_printf("Two           %5d\n", get_word(slot, field::fixed_two));
    con_printf("Five          %5d\n", get_word(slot, field::fixed_five));
}

} // namespace

int view_fixed_values(const SaveSet& set, int game) {
    return run_data_view(set, game, {.frame = ViewFrame::plain, .draw_body = draw_fixed_body});
}
