// The two hex dumps: the primary one pages through the slot's dump area 500
// bytes at a time, the secondary one shows the four dump blocks.
#include "console/pc_keys.h"
#include "pilot/view_frame.h"
#include "pilot/views.h"
#include "savedata/slot.h"
#include "textlib/output.h"

namespace {

constexpr int dump_row_bytes = 25;
constexpr int dump_page_bytes = 500;                                        // 20 rows
constexpr int last_scroll_offset = field::dump_area.size - dump_page_bytes; // 550
static_assert(last_scroll_offset == 550);

constexpr int block_row_bytes = 20;

void draw_primary_body(const SaveSlot& slot, int scroll_offset) {
    for (int at = scroll_offset; at < scroll_offset + dump_page_bytes; ++at) {
        con_printf("%02X ", slot[field::dump_area.offset + at]);
        if (at % dump_row_bytes == dump_row_bytes - 1) con_printf("\n");
    }
}

void draw_block(const SaveSlot& slot, ByteBlock block) {
    for (int i = 0; i < block.size; ++i) {
        con_printf("%2.2X ", slot[block.offset + i]);
        if ((i + 1) % block_row_bytes == 0) con_printf("\n");
    }
    con_printf("\n");
}

void draw_secondary_body(const SaveSlot& slot) {
    draw_block(slot, field::dump_block1);
    draw_block(slot, field::dump_block2);
    draw_block(slot, field::dump_block3);
    draw_block(slot, field::dump_block4);
}

} // namespace

int view_primary_dump(const SaveSet& set, int game) {
    // The offset belongs to this opening: it survives a change of game inside
    // the view and starts at 0 the next time.
    int scroll_offset = 0;
    start_view();
    for (;;) {
        if (draw_view_frame(set, game, ViewFrame::scrolled, scroll_offset))
            draw_primary_body(set[game], scroll_offset);
        const int key = view_key(game);
        if (key == key_escape) return game;
        if (key == '+' && scroll_offset < last_scroll_offset) scroll_offset += dump_row_bytes;
        if (key == '-' && scroll_offset > 0) scroll_offset -= dump_row_bytes;
    }
}

int view_secondary_dump(const SaveSet& set, int game) {
    start_view();
    for (;;) {
        if (draw_view_frame(set, game, ViewFrame::titled)) draw_secondary_body(set[game]);
        if (view_key(game) == key_escape) return game;
    }
}
