// The five editable fields of a saved game, one row each: the section and
// field number the pilot display knows it by, where its value stands on the
// screen, its word in the slot, and the rule its steps follow. The section
// sizes are counted from the rows, so a field is added in one place.
#pragma once

#include <array>
#include <cstdint>

#include "savedata/slot.h"

enum class StepRule : std::uint8_t {
    campaign, // 0..3; may reset series and mission; shown by name
    series,   // 1..series count; may reset the mission; derives plot, briefing, debriefing
    mission,  // 0..missions in series - 1; derives plot, briefing, debriefing; shown as a letter
    counter,  // 0..32767
};

// The campaign shows as its name alone, without a label.
struct EditableField {
    int section, field;
    int column, row, width; // its value on the pilot display, in the inner window
    WordField word;
    StepRule rule;
};

// clang-format off
inline constexpr EditableField editable_fields[] = {
    // section field  column row width  word              rule
    {0,       0,      1,     5,  6,     field::campaign,  StepRule::campaign},
    {0,       1,      15,    6,  5,     field::series,    StepRule::series},
    {0,       2,      15,    7,  5,     field::mission,   StepRule::mission},
    {1,       0,      40,    5,  5,     field::missions,  StepRule::counter},
    {1,       1,      40,    6,  5,     field::kills,     StepRule::counter},
};
// clang-format on

inline constexpr int section_count = 2;

constexpr std::int16_t count_fields(int section) {
    std::int16_t count = 0;
    for (const EditableField& f : editable_fields)
        if (f.section == section) ++count;
    return count;
}

// Fields per section: campaign, series, mission; then missions flown and kills.
inline constexpr std::array<std::int16_t, section_count> SectionFieldCounts{count_fields(0),
                                                                            count_fields(1)};

// The row of a section's field, or nullptr when the section has no such field.
constexpr const EditableField* find_editable_field(int section, int field) {
    for (const EditableField& f : editable_fields)
        if (f.section == section && f.field == field) return &f;
    return nullptr;
}
