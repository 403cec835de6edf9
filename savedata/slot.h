// The layout of the saved-games file: nine SaveSlot records of 1672 bytes,
// with no header, no trailer and no checksum. A slot is kept as its byte image
// and every field is read and written at its offset, little-endian, so the
// three 16-bit fields at odd offsets (65, 67, 69) land where the game puts them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr int slot_size = 1672;
inline constexpr int slot_count = 9;
inline constexpr int save_set_size = slot_size * slot_count; // 15048
inline constexpr int last_mission_slot = 8; // shown as last_mission_text, never by name

using SaveSlot = std::array<std::uint8_t, slot_size>;
using SaveSet = std::array<SaveSlot, slot_count>;
static_assert(sizeof(SaveSet) == save_set_size, "a SaveSet is the file image, byte for byte");

struct WordField {
    int offset; // 16-bit little-endian value at this slot offset
};
struct TextField {
    int offset;
    int room; // bytes before the next field; the text ends at a NUL or here
};
struct ByteBlock {
    int offset;
    int size;
};

// Fields of a SaveSlot: offset, size, meaning. Bytes 88-95, 292-357, 518-519
// and 1666-1671 belong to no field; like every byte not edited they are
// carried through a save unchanged.
namespace field {
inline constexpr WordField in_use{0};          // 0: no saved game in the slot
inline constexpr TextField first_name{2, 25};  // pilot's first name
inline constexpr TextField last_name{27, 25};  // pilot's last name
inline constexpr TextField callsign{52, 13};   // pilot's callsign
inline constexpr WordField fixed_two{65};      // fixed-values view "Two"
inline constexpr WordField missions{67};       // missions flown, kept >= 0
inline constexpr WordField kills{69};          // kills, kept >= 0
inline constexpr ByteBlock fixed_zero{71, 17}; // fixed-values view "Zero"
inline constexpr WordField fixed_five{96};     // fixed-values view "Five"
inline constexpr TextField game_name{98, 38};  // the player's name for the game
inline constexpr WordField campaign{136};      // 0..3, index into the campaign table
inline constexpr WordField series{138};        // from 1 to the campaign's series count
inline constexpr WordField mission{140};       // from 0, shown as the letter 'A' + mission
inline constexpr WordField plot{142};          // derived from the plot table
inline constexpr WordField briefing{144};      // derived from the plot table
inline constexpr WordField debriefing{146};    // derived from the plot table
inline constexpr ByteBlock dump_block1{148, 14};
inline constexpr int objectives = 162; // 8 signed words, index 0 first
inline constexpr int objective_count = 8;
inline constexpr ByteBlock dump_block2{178, 64};
inline constexpr WordField mission_kills{242};
inline constexpr WordField wing_kills{244};
inline constexpr ByteBlock dump_block3{246, 30};
inline constexpr ByteBlock dump_block4{276, 14};
inline constexpr WordField kill_points{290};
inline constexpr int fixed_words = 358; // 80 signed words, index 0..79
inline constexpr int fixed_word_count = 80;
inline constexpr int recap = 520; // 12 series x 4 unsigned words
inline constexpr int recap_series = 12;
inline constexpr int recap_missions = 4;         // words per series
inline constexpr ByteBlock dump_area{616, 1050}; // primary hex dump
} // namespace field

inline constexpr std::string_view last_mission_text = "At end of last completed mission";

// Where the recap word of a series and a mission (both from 1) stands: a
// series takes four words, 8 bytes, a mission one word, 2.
constexpr int recap_word_offset(int series, int mission) {
    return field::recap + 2 * field::recap_missions * (series - 1) + 2 * (mission - 1);
}

inline std::int16_t get_word(const SaveSlot& slot, int offset) {
    return static_cast<std::int16_t>(slot[offset] | (slot[offset + 1] << 8));
}
inline std::uint16_t get_uword(const SaveSlot& slot, int offset) {
    return static_cast<std::uint16_t>(slot[offset] | (slot[offset + 1] << 8));
}
inline void set_word(SaveSlot& slot, int offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    slot[offset] = static_cast<std::uint8_t>(bits & 0xFF);
    slot[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}
inline std::int16_t get_word(const SaveSlot& slot, WordField f) {
    return get_word(slot, f.offset);
}
inline void set_word(SaveSlot& slot, WordField f, std::int16_t value) {
    set_word(slot, f.offset, value);
}

// The text up to its NUL; a text that fills its whole room is cut at the room.
std::string_view get_text(const SaveSlot& slot, TextField f);

inline bool slot_in_use(const SaveSlot& slot) {
    return get_word(slot, field::in_use) != 0;
}

// The empty-file test: every slot's game name begins with 'W'.
bool is_save_set_empty(const SaveSet& set);
