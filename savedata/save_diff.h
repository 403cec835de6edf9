// What differs between two saved-games images, said the way the screens say
// it: for each game, each shown field whose value changed, before and after
// as the pilot display shows it, then the count of the game's other bytes that
// differ; and for the bytes a file holds beyond the nine games, a comparison
// fed in chunks. Nothing is allocated and nothing is kept between calls;
// printing the lines is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "savedata/slot.h"

// Room for the longest shown value with its NUL: the Name line, first name,
// callsign in double quotes and last name, each filling its whole room.
inline constexpr int shown_value_size =
    field::first_name.room + 2 + field::callsign.room + 2 + field::last_name.room + 1;

// A value as a screen shows it, in printable ASCII: a byte of a name that is
// a control byte or above 126 stands as '?', so no name can drive a terminal.
struct ShownValue {
    std::array<char, shown_value_size> text{}; // NUL-terminated
    int length = 0;
    std::string_view view() const { return {text.data(), static_cast<std::size_t>(length)}; }
};

enum class DifferenceKind : std::uint8_t {
    field,       // a shown field changed: label, before, after
    now_empty,   // the game was in use and is empty now; its fields are not compared
    now_in_use,  // the game was empty and is in use now; its fields are not compared
    other_bytes, // bytes of the game that no line above covers: byte_count, first_offset
};

struct SaveDifference {
    DifferenceKind kind = DifferenceKind::field;
    int game = 0;
    std::string_view label{}; // the field as the screens name it ("Missions", "Objective 3")
    ShownValue before{}, after{};
    int byte_count = 0;   // other_bytes: how many differ
    int first_offset = 0; // other_bytes: the first of them, counted from the start of the slot
};

// Calls visit(const SaveDifference&) for every difference, in game order and,
// within a game, in the order the pilot display shows the fields: Game Name,
// Name, Campaign, Series, Mission, Missions, Kills, Mission Kills, Wing Kills,
// Kill Points, Plot, Briefing, Debriefing, Objective 7 down to Objective 0,
// then the game's other bytes. A game empty in both images has no fields,
// only bytes. True when nothing differs (the bytes beyond the games aside).
template <class Visit>
bool compare_save_sets(const SaveSet& before, const SaveSet& after, Visit&& visit);

// The bytes two files hold beyond the nine games, fed in step: each call gives
// the next bytes of each tail, the same number of each, except that a tail
// that has ended gives fewer and then none. Bytes at the same offset are
// compared; the bytes one tail has beyond the other's end differ too.
struct TailComparison {
    std::uint64_t before_length = 0, after_length = 0;
    std::uint64_t differing = 0;
    // The first differing byte, counted from the start of the file.
    std::uint64_t first_offset = 0;
};
// False, and nothing taken, when the chunks are out of step: both hold bytes
// but the tails fed so far differ in length.
bool compare_tail_chunks(TailComparison& tail, std::span<const std::uint8_t> before,
                         std::span<const std::uint8_t> after);
inline bool tails_differ(const TailComparison& tail) {
    return tail.differing != 0;
}

// Room for the longest line either formatter makes, with its NUL.
inline constexpr int difference_line_size = 192;

// The line for one difference, into the caller's buffer, cut at its end and
// always NUL-terminated; the view is of what was written:
//   game 0  Missions  12 -> 13
//   game 3  was empty, now in use
//   game 0  3 other bytes differ, the first at offset 88
std::string_view format_difference(const SaveDifference& difference, std::span<char> line);
// The tails' line, as format_difference writes; empty when the tails are alike.
//   after the nine games  0 bytes -> 12 bytes, 12 differ, the first at offset 15048
std::string_view format_tail_difference(const TailComparison& tail, std::span<char> line);

// One game's differences, each handed to the sink as it is found; what
// compare_save_sets runs for each game in turn.
struct DifferenceSink {
    void* visitor;
    void (*call)(void* visitor, const SaveDifference& difference);
};
bool compare_game(const SaveSlot& before, const SaveSlot& after, int game, DifferenceSink sink);

template <class Visit>
bool compare_save_sets(const SaveSet& before, const SaveSet& after, Visit&& visit) {
    using Visitor = std::remove_reference_t<Visit>;
    const DifferenceSink sink{
        const_cast<void*>(static_cast<const void*>(std::addressof(visit))),
        [](void* visitor, const SaveDifference& difference) {
            (*static_cast<Visitor*>(visitor))(difference);
        },
    };
    bool same = true;
    for (int game = 0; game < slot_count; ++game)
        same = compare_game(before[game], after[game], game, sink) && same;
    return same;
}
