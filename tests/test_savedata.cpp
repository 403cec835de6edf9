// The slot layout and the campaign tables.
#include <gtest/gtest.h>

#include "savedata/campaign.h"
#include "savedata/slot.h"
#include "tools/fixture.h"

namespace {

TEST(SlotLayout, WordsAreLittleEndianAtTheirOffsetsOddOnesIncluded) {
    SaveSlot slot{};
    // 0x1234 puts its low byte 0x34 at 65 and its high byte 0x12 at 66. The fields are packed on
    // odd offsets, so an inserted padding byte would shift all the bytes checked below.
    set_word(slot, field::fixed_two, 0x1234);
    set_word(slot, field::missions, -2);
    set_word(slot, field::kills, 300);
    EXPECT_EQ(slot[65], 0x34);
    EXPECT_EQ(slot[66], 0x12);
    EXPECT_EQ(slot[67], 0xFE);
    EXPECT_EQ(slot[68], 0xFF);
    EXPECT_EQ(slot[69], 0x2C);
    EXPECT_EQ(slot[70], 0x01);
    EXPECT_EQ(get_word(slot, field::missions), -2);
    // The same two bytes, FE FF, read as -2 through the signed getter and as 65534 here; this
    // getter takes a bare offset instead of a field.
    EXPECT_EQ(get_uword(slot, field::missions.offset), 0xFFFE);
    EXPECT_EQ(get_word(slot, field::kills), 300);
}

TEST(SlotLayout, TextEndsAtItsNulOrAtItsRoom) {
    SaveSlot slot{};
    put_text(slot, field::callsign, "Kestrel");
    EXPECT_EQ(get_text(slot, field::callsign), "Kestrel");
    // Filling the whole room leaves no NUL, so only the room of 13 can stop the read.
    for (int i = 0; i < field::callsign.room; ++i)
        slot[field::callsign.offset + i] = 'Z';
    slot[field::fixed_two.offset] = 'Q'; // the next field's first byte is not part of the text
    EXPECT_EQ(get_text(slot, field::callsign), std::string(13, 'Z'));
}

TEST(SlotLayout, EmptyFileTestLooksAtTheFirstByteOfEveryGameName) {
    SaveSet set{};
    for (SaveSlot& slot : set) {
        make_empty(slot, 1);
        put_text(slot, field::game_name, "Wingman");
    }
    EXPECT_TRUE(is_save_set_empty(set));
    set_word(set[3], field::in_use, 1); // in_use plays no part
    EXPECT_TRUE(is_save_set_empty(set));
    // One slot is enough to make the set non-empty, and the comparison is case-sensitive: 'w'
    // counts as a name where 'W' did not.
    put_text(set[8], field::game_name, "w lower case");
    EXPECT_FALSE(is_save_set_empty(set));
}

TEST(CampaignTables, NamesCountsAndMissions) {
    EXPECT_EQ(campaign_name(0), "Enigma");
    EXPECT_EQ(campaign_name(1), "SOP 1 ");
    EXPECT_EQ(campaign_name(3), "SOP 3 ");
    EXPECT_EQ(series_count(0), 12);
    EXPECT_EQ(series_count(2), 5);
    // Series are numbered from 1, so index 0 is only a filler. Series 7 is the odd one, with three
    // missions.
    const int enigma[13] = {0, 4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4};
    for (int s = 1; s <= 12; ++s) {
        EXPECT_EQ(missions_in_series(0, s), enigma[s]) << s;
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(missions_in_series(c, s), s <= 5 ? 4 : 0);
    }
}

TEST(CampaignTables, PlotEntriesOfBothTables) {
    struct Case {
        int campaign, series, mission;
        PlotTriple expected;
    };
    for (const Case& c : {
             // Series count from 1 but missions from 0, so {0, 1, 3} is the fourth mission of the
             // first series. {0, 7, 3} lies past that series' three missions yet still yields a
             // triple, all zeros: a result being present does not prove that the mission exists.
             Case{0, 1, 0, {0, 1, 2}},
             Case{0, 1, 3, {0, 1, 4}},
             Case{0, 3, 2, {0, 2, 4}},
             Case{0, 7, 0, {0, 2, 3}},
             Case{0, 7, 3, {0, 0, 0}},
             Case{0, 8, 2, {0, 0, 4}},
             Case{0, 12, 3, {0, 1, 3}},
             Case{1, 3, 2, {0, 1, 2}},
             Case{3, 15, 3, {0, 1, 2}},
         }) {
        const auto triple = plot_entry(c.campaign, c.series, c.mission);
        // ASSERT leaves the test here, before an empty result could be dereferenced below.
        ASSERT_TRUE(triple) << c.campaign << "/" << c.series << "/" << c.mission;
        EXPECT_EQ(triple->plot, c.expected.plot);
        EXPECT_EQ(triple->briefing, c.expected.briefing);
        EXPECT_EQ(triple->debriefing, c.expected.debriefing);
    }
}

TEST(CampaignTables, LookupsOutsideTheTablesGiveNothingToIndex) {
    // The values just outside 0 to 3, then the two extremes of a signed 16-bit word.
    for (int campaign : {-1, 4, 32767, -32768}) {
        EXPECT_EQ(campaign_name(campaign), "??????");
        EXPECT_EQ(series_count(campaign), 0);
        EXPECT_EQ(missions_in_series(campaign, 1), 0);
        EXPECT_FALSE(plot_entry(campaign, 1, 0));
    }
    EXPECT_EQ(missions_in_series(0, 0), 0);
    EXPECT_EQ(missions_in_series(0, 13), 0);
    EXPECT_FALSE(plot_entry(0, 13, 0));
    EXPECT_FALSE(plot_entry(0, 0, 0));
    // Campaign 1 has plot entries up to series 15, well beyond its five counted series, so 16 is
    // the first one refused.
    EXPECT_FALSE(plot_entry(1, 16, 0));
    EXPECT_FALSE(plot_entry(0, 1, 4));
    EXPECT_FALSE(plot_entry(0, 1, -1));
}

} // namespace
