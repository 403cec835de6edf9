// How the pilot display and the data views show values that need more than a
// printf format: the mission letter and the bounds of the game index.
#pragma once

#include <cstdint>
#include <string_view>

#include "savedata/slot.h"

// Mission 0 is A, 3 is D. A stored mission far outside the tables would give
// a control character that moves the cursor or rings the bell; it shows as '?'.
inline char mission_letter(std::int16_t mission) {
    const int letter = 'A' + mission;
    return letter >= ' ' && letter <= '~' ? static_cast<char>(letter) : '?';
}

inline bool game_known(int game) {
    return game >= 0 && game < slot_count;
}

// A text field's length as the precision of "%.*s", which prints a text that
// fills its whole room up to the room and no further.
inline int text_length(std::string_view text) {
    return static_cast<int>(text.size());
}
