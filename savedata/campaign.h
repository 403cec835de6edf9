// What the program knows of the game's campaigns: their names, how many series
// each has, how many missions each series has, and the plot, briefing and
// debriefing numbers of every mission. Constant data; lookups never index
// outside a table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr int campaign_count = 4;

struct PlotTriple {
    std::int16_t plot, briefing, debriefing;
};

// The campaign's six-character name. A campaign outside 0..3 (a damaged or
// foreign file) shows as "??????" so the player can see something is off.
std::string_view campaign_name(int campaign);
// 12 for campaign 0, 5 for 1..3; 0 for a campaign outside the table, so no
// series edit and no recap row exists for it.
std::int16_t series_count(int campaign);
// Missions of a series (1..12); 0 outside the table, so no mission is valid.
std::int16_t missions_in_series(int campaign, int series);
// The triple of a mission; nothing when the campaign, series (1..12 for
// campaign 0, 1..15 for the others) or mission (0..3) lies outside the tables.
std::optional<PlotTriple> plot_entry(int campaign, int series, int mission);
