// Saved-games images made field by field: the demo file and the tests' fixtures.
#include "tools/fixture.h"

#include <array>

#include "savedata/campaign.h"

void put_text(SaveSlot& slot, TextField f, std::string_view text) {
    for (int i = 0; i < f.room; ++i) {
        const auto at = static_cast<std::size_t>(i);
        slot[f.offset + i] = at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
    }
}

void fill_pattern(SaveSlot& slot, int seed) {
    // A small linear congruential sequence: every byte differs from its
    // neighbours and from the same byte of another seed.
    std::uint32_t x = 2166136261u ^ static_cast<std::uint32_t>(seed * 16777619);
    for (auto& byte : slot) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
}

void make_game(SaveSlot& slot, const GameFixture& game, int seed) {
    fill_pattern(slot, seed);
    set_word(slot, field::in_use, 1);
    put_text(slot, field::game_name, game.game_name);
    put_text(slot, field::first_name, game.first_name);
    put_text(slot, field::last_name, game.last_name);
    put_text(slot, field::callsign, game.callsign);
    set_word(slot, field::campaign, game.campaign);
    set_word(slot, field::series, game.series);
    set_word(slot, field::mission, game.mission);
    set_word(slot, field::missions, game.missions);
    set_word(slot, field::kills, game.kills);
    set_word(slot, field::mission_kills, game.mission_kills);
    set_word(slot, field::wing_kills, game.wing_kills);
    set_word(slot, field::kill_points, game.kill_points);
    for (int i = 0; i < field::objective_count; ++i) {
        set_word(slot, field::objectives + 2 * i, (game.objectives >> i) & 1 ? 1 : 0);
    }
    if (const auto triple = plot_entry(game.campaign, game.series, game.mission)) {
        set_word(slot, field::plot, triple->plot);
        set_word(slot, field::briefing, triple->briefing);
        set_word(slot, field::debriefing, triple->debriefing);
    }
}

void make_empty(SaveSlot& slot, int seed) {
    fill_pattern(slot, seed);
    set_word(slot, field::in_use, 0);
}

namespace {

constexpr std::array<GameFixture, 8> demo_games{{
    {"Gateway patrol", "Marla", "Okafor", "Kestrel", 0, 1, 0, 2, 3, 1, 0, 12, 0x01},
    {"Before the nebula run", "Marla", "Okafor", "Kestrel", 0, 6, 3, 23, 41, 4, 2, 88, 0x0F},
    {"Convoy to Tamsin", "Dov", "Reyes", "Hatchet", 0, 7, 2, 27, 57, 3, 1, 104, 0x07},
    {"SOP trials", "Ines", "Varga", "Moth", 1, 3, 1, 11, 19, 2, 0, 35, 0x05},
    {"Deep strike", "Ines", "Varga", "Moth", 2, 5, 3, 19, 44, 6, 3, 96, 0xAA},
    {"Last stand at Orin", "Tobias", "Lund", "Grim", 3, 2, 0, 6, 8, 0, 1, 14, 0x00},
    {}, // slot 6 is the empty one
    {"Endgame", "Dov", "Reyes", "Hatchet", 0, 12, 3, 47, 133, 5, 4, 260, 0xFF},
}};

} // namespace

void make_demo_set(SaveSet& set) {
    for (int k = 0; k < 8; ++k) {
        if (k == 6) {
            make_empty(set[k], 100 + k);
        } else {
            make_game(set[k], demo_games[k], 100 + k);
        }
    }
    // Slot 8 holds the game as it stood after the last mission flown.
    GameFixture last = demo_games[7];
    last.game_name = "autosave";
    make_game(set[8], last, 108);

    // Recap words of every series: a mission flown well shows its score.
    for (int k = 0; k < slot_count; ++k) {
        for (int s = 0; s < field::recap_series; ++s) {
            for (int m = 0; m < field::recap_missions; ++m) {
                const int value = (k * 97 + s * 31 + m * 7) % 5 == 0 ? 0 : 0x0100 * (m + 1) + s;
                set_word(set[k], recap_word_offset(s + 1, m + 1), static_cast<std::int16_t>(value));
            }
        }
        // Most fixed words are zero in real files; a few carry values.
        for (int i = 0; i < field::fixed_word_count; ++i) {
            const int value = i % 11 == 3 ? i * 5 + k : 0;
            set_word(set[k], field::fixed_words + 2 * i, static_cast<std::int16_t>(value));
        }
    }
}
