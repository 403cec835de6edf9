// Reading text fields of a slot and the empty-file test.
#include "savedata/slot.h"

#include <cstring>

// Text comes back as a view into the slot's own bytes, so it must not outlive the slot.
std::string_view get_text(const SaveSlot& slot, TextField f) {
    const auto* start = reinterpret_cast<const char*>(slot.data() + f.offset);
    const void* nul = std::memchr(start, 0, static_cast<std::size_t>(f.room));
    const auto length = nul ? static_cast<const char*>(nul) - start : f.room;
    return {start, static_cast<std::size_t>(length)};
}

bool is_save_set_empty(const SaveSet& set) {
    for (const SaveSlot& slot : set) {
        // One slot whose name starts otherwise, even with a NUL, settles the answer as false.
        if (slot[field::game_name.offset] != 'W') return false;
    }
    return true;
}
