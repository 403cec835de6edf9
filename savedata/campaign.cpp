// The campaign tables as the game has them, and their bounded lookups.
#include "savedata/campaign.h"

namespace {

using CountRow = std::array<std::int8_t, 13>; // [0] series count, [s] missions of series s

struct CampaignRow {
    char name[20]; // NUL-filled to its end
};

constexpr std::array<CampaignRow, campaign_count> campaign_names{{
    {"Enigma"},
    {"SOP 1 "}, // the three SOP names end in a blank: six characters each
    {"SOP 2 "},
    {"SOP 3 "},
}};

constexpr CountRow enigma_counts{12, 4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4};
constexpr CountRow sop_counts{5, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0};

constexpr std::array<const CountRow*, campaign_count> CampaignTable{&enigma_counts, &sop_counts,
                                                                    &sop_counts, &sop_counts};

using PlotRow = std::array<std::int8_t, 12>; // missions A..D, each plot, briefing, debriefing

// Campaign 0, series 1 to 12.
constexpr std::array<PlotRow, 12> enigma_plot{{
    {0, 1, 2, 0, 1, 2, 0, 2, 3, 0, 1, 4},
    {0, 2, 3, 0, 2, 3, 0, 1, 2, 0, 1, 2},
    {0, 2, 3, 0, 2, 4, 0, 2, 4, 0, 1, 2},
    {0, 1, 2, 0, 1, 3, 0, 1, 2, 0, 2, 3},
    {0, 1, 2, 0, 1, 2, 0, 1, 3, 0, 2, 4},
    {0, 1, 3, 0, 1, 2, 0, 2, 4, 0, 1, 2},
    {0, 2, 3, 0, 1, 2, 0, 1, 3, 0, 0, 0}, // series 7 has no mission D
    {0, 1, 2, 0, 1, 2, 0, 0, 4, 0, 1, 3},
    {0, 2, 3, 0, 1, 2, 0, 2, 4, 0, 1, 2},
    {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3},
    {0, 1, 3, 0, 1, 2, 0, 2, 4, 0, 1, 2},
    {0, 1, 2, 0, 1, 2, 0, 0, 4, 0, 1, 3},
}};

constexpr PlotRow other_plot_row{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
constexpr int other_plot_rows = 15; // every campaign but 0, series 1 to 15

bool campaign_known(int campaign) {
    return campaign >= 0 && campaign < campaign_count;
}

} // namespace

std::string_view campaign_name(int campaign) {
    if (!campaign_known(campaign)) return "??????";
    return campaign_names[campaign].name;
}

std::int16_t series_count(int campaign) {
    if (!campaign_known(campaign)) return 0;
    return (*CampaignTable[campaign])[0];
}

std::int16_t missions_in_series(int campaign, int series) {
    if (!campaign_known(campaign) || series < 1 || series > 12) return 0;
    return (*CampaignTable[campaign])[series];
}

std::optional<PlotTriple> plot_entry(int campaign, int series, int mission) {
    if (!campaign_known(campaign) || mission < 0 || mission > 3) return std::nullopt;
    const int rows = campaign == 0 ? static_cast<int>(enigma_plot.size()) : other_plot_rows;
    if (series < 1 || series > rows) return std::nullopt;
    const PlotRow& row = campaign == 0 ? enigma_plot[series - 1] : other_plot_row;
    const int at = 3 * mission;
    return PlotTriple{row[at], row[at + 1], row[at + 2]};
}
