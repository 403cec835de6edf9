// How the screens show values that need more than a printf format: the
// game's name (slot 8 shows the last-mission text) and the room it is given,
// the mission letter, the bounds of the game index and the digit keys that
// choose a game.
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

// The name a screen shows for a game: the last-mission slot shows
// last_mission_text wherever another game shows its name. Each screen cuts
// it to its own room.
inline std::string_view shown_game_name(const SaveSlot& slot, int game) {
    return game == last_mission_slot ? last_mission_text : get_text(slot, field::game_name);
}

// The columns every screen pads a game's name to (the pilot display and
// the data views also cut it there; the summary shows a longer one whole).
inline constexpr int game_name_columns = 32;

inline bool game_known(int game) {
    return game >= 0 && game < slot_count;
}

// The digit keys 0 to 8 choose games 0 to 8 on every screen.
inline constexpr int first_game_digit = '0';
// The game a key's digit chooses, or -1 for any other key.
constexpr int game_of_digit(int key) {
    return key >= first_game_digit && key < first_game_digit + slot_count ? key - first_game_digit
                                                                          : -1;
}

// A text field's length as the precision of "%.*s", which prints a text that
// fills its whole room up to the room and no further.
inline int text_length(std::string_view text) {
    return static_cast<int>(text.size());
}
