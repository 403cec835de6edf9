// The two hex dumps: the primary one pages through the slot's dump area 500
// bytes at a time, the secondary one shows the four dump blocks.
#include "pilot/view_frame.h"
#include "pilot/views.h"
#include "savedata/slot.h"
#include "textlib/output.h"

namespace {

constexpr int block_row_bytes = 20;

// The offset must stay within 0 to 550: at 550 the loop reads bytes 550 to 1049, the end of the
// dump area.
void draw_primary_body(const SaveSlot& slot, int scroll_offset) {
    for (int at = scroll_offset; at < scroll_offset + dump_page_bytes; ++at) {
        con_printf("%02X ", slot[field::dump_area.offset + at]);
        // Rows break on the position in the dump area, not on the count printed, so the offset
        // must be a multiple of 25 for full rows.
        if (at % dump_row_bytes == dump_row_bytes - 1) con_printf("\n");
    }
}

void draw_block(const SaveSlot& slot, ByteBlock block) {
    for (int i = 0; i < block.size; ++i) {
        con_printf("%2.2X ", slot[block.offset + i]);
        if ((i + 1) % block_row_bytes == 0) con_printf("\n");
    }
    // Ends a partly filled last row; after a full row of 20 it leaves an empty row instead.
    con_printf("\n");
}

void draw_secondary_body(const SaveSlot& slot, int) {
    draw_block(slot, field::dump_block1);
    draw_block(slot, field::dump_block2);
    draw_block(slot, field::dump_block3);
    draw_block(slot, field::dump_block4);
}

// Only the scrolled frame lets + and - move the offset passed to the body.
constexpr DataView primary_dump{.frame = ViewFrame::scrolled, .draw_body = draw_primary_body};
constexpr DataView secondary_dump{.frame = ViewFrame::titled, .draw_body = draw_secondary_body};

} // namespace

int view_primary_dump(const SaveSet& set, int game) {
    return run_data_view(set, game, primary_dump);
}

int view_secondary_dump(const SaveSet& set, int game) {
    return run_data_view(set, game, secondary_dump);
}
