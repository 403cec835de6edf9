// Builds saved-games images field by field, for the demo file and for the
// tests' own fixtures: a game in use with a name, a pilot, a place in its
// campaign and counters, or an empty slot.
#pragma once

#include <cstdint>
#include <string_view>

#include "savedata/slot.h"

struct GameFixture {
    std::string_view game_name;
    std::string_view first_name;
    std::string_view last_name;
    std::string_view callsign;
    std::int16_t campaign, series, mission;
    std::int16_t missions, kills;
    std::int16_t mission_kills, wing_kills, kill_points;
    std::uint8_t objectives; // bit i set: objective i achieved (value 1), else 0
};

// Writes text into a field's room, NUL-filled; a longer text is cut at the room.
void put_text(SaveSlot& slot, TextField f, std::string_view text);
// Fills every byte of the slot with a pattern derived from seed, so that a
// fixture shows when any byte is lost or moved.
void fill_pattern(SaveSlot& slot, int seed);
// A game in use: pattern bytes, then every named field, the plot triple taken
// from the campaign tables where they have one.
void make_game(SaveSlot& slot, const GameFixture& game, int seed);
// An empty slot: in_use 0, other bytes left as they are.
void make_empty(SaveSlot& slot, int seed);
// The demo file: nine slots of varied play, one empty, slot 8 in use.
void make_demo_set(SaveSet& set);
