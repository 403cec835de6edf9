// The comparison of two saved-games images field by field, the comparison of
// the bytes beyond the nine games, and the lines that say what differs.
#include "savedata/save_diff.h"

#include <algorithm>
#include <bitset>
#include <charconv>

#include "savedata/campaign.h"
#include "savedata/shown_values.h"

namespace {

enum class Shows : std::uint8_t {
    game_name,  // the whole name, as the summary shows it
    pilot_name, // first name "callsign" last name, the pilot display's Name line
    campaign,   // by its name
    number,     // a signed word in decimal
    mission,    // by its letter
    objective,  // YES when the word is above 0, else NO
};

struct ShownField {
    std::string_view label;
    Shows shows;
    int offset, size; // the bytes of the slot a line for this field speaks for
};

constexpr int word_size = 2;
constexpr ShownField word_row(std::string_view label, Shows shows, WordField word) {
    return {.label = label, .shows = shows, .offset = word.offset, .size = word_size};
}
constexpr ShownField objective_row(std::string_view label, int index) {
    return {.label = label,
            .shows = Shows::objective,
            .offset = field::objectives + word_size * index,
            .size = word_size};
}

// The pilot display's order, read column by column: the game's name, the
// pilot, where the game stands, the counters, the plot block, then the
// objectives as the display lists them, the highest index first.
constexpr ShownField shown_fields[] = {
    {.label = "Game Name",
     .shows = Shows::game_name,
     .offset = field::game_name.offset,
     .size = field::game_name.room},
    // The three name fields lie side by side: first, last, callsign.
    {.label = "Name",
     .shows = Shows::pilot_name,
     .offset = field::first_name.offset,
     .size = field::callsign.offset + field::callsign.room - field::first_name.offset},
    word_row("Campaign", Shows::campaign, field::campaign),
    word_row("Series", Shows::number, field::series),
    word_row("Mission", Shows::mission, field::mission),
    word_row("Missions", Shows::number, field::missions),
    word_row("Kills", Shows::number, field::kills),
    word_row("Mission Kills", Shows::number, field::mission_kills),
    word_row("Wing Kills", Shows::number, field::wing_kills),
    word_row("Kill Points", Shows::number, field::kill_points),
    word_row("Plot", Shows::number, field::plot),
    word_row("Briefing", Shows::number, field::briefing),
    word_row("Debriefing", Shows::number, field::debriefing),
    objective_row("Objective 7", 7),
    objective_row("Objective 6", 6),
    objective_row("Objective 5", 5),
    objective_row("Objective 4", 4),
    objective_row("Objective 3", 3),
    objective_row("Objective 2", 2),
    objective_row("Objective 1", 1),
    objective_row("Objective 0", 0),
};

bool objective_met(const SaveSlot& slot, const ShownField& f) {
    return get_word(slot, f.offset) > 0;
}

// The six-character names of the SOP campaigns end in a blank, which reads
// as a stray space at the end of a line or before " -> ".
std::string_view trimmed_campaign_name(int campaign) {
    std::string_view name = campaign_name(campaign);
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return name;
}

// Whether a screen would show the field alike in both slots. Names compare
// byte for byte, so a change a screen shows as a different glyph is reported
// even where both values print as '?'; a campaign outside the table, a
// mission outside the letters and an objective compare as they are shown,
// and bytes that change nothing on screen count among the other bytes.
bool shown_alike(const SaveSlot& a, const SaveSlot& b, const ShownField& f) {
    switch (f.shows) {
    case Shows::game_name: return get_text(a, field::game_name) == get_text(b, field::game_name);
    case Shows::pilot_name:
        return get_text(a, field::first_name) == get_text(b, field::first_name) &&
               get_text(a, field::callsign) == get_text(b, field::callsign) &&
               get_text(a, field::last_name) == get_text(b, field::last_name);
    case Shows::campaign:
        return campaign_name(get_word(a, f.offset)) == campaign_name(get_word(b, f.offset));
    case Shows::number: return get_word(a, f.offset) == get_word(b, f.offset);
    case Shows::mission:
        return mission_letter(get_word(a, f.offset)) == mission_letter(get_word(b, f.offset));
    case Shows::objective: return objective_met(a, f) == objective_met(b, f);
    }
    return true;
}

char printable(char c) {
    return c >= ' ' && c <= '~' ? c : '?';
}

// Appends to a value, never past its room.
void append(ShownValue& value, std::string_view text) {
    for (const char c : text) {
        if (value.length + 1 >= shown_value_size) return;
        value.text[static_cast<std::size_t>(value.length++)] = printable(c);
    }
    value.text[static_cast<std::size_t>(value.length)] = '\0';
}

ShownValue shown_value(const SaveSlot& slot, const ShownField& f) {
    ShownValue value;
    switch (f.shows) {
    case Shows::game_name: append(value, get_text(slot, field::game_name)); break;
    case Shows::pilot_name:
        append(value, get_text(slot, field::first_name));
        append(value, " \"");
        append(value, get_text(slot, field::callsign));
        append(value, "\" ");
        append(value, get_text(slot, field::last_name));
        break;
    case Shows::campaign: append(value, trimmed_campaign_name(get_word(slot, f.offset))); break;
    case Shows::number: {
        std::array<char, 8> digits{};
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), get_word(slot, f.offset));
        append(value,
               std::string_view(digits.data(), static_cast<std::size_t>(end.ptr - digits.data())));
        break;
    }
    case Shows::mission: {
        const char letter = mission_letter(get_word(slot, f.offset));
        append(value, std::string_view(&letter, 1));
        break;
    }
    case Shows::objective: append(value, objective_met(slot, f) ? "YES" : "NO"); break;
    }
    return value;
}

using Covered = std::bitset<slot_size>;

void cover(Covered& covered, int offset, int size) {
    for (int i = offset; i < offset + size; ++i)
        covered[static_cast<std::size_t>(i)] = true;
}

// A line of text into the caller's buffer, cut at its end, always ended by a NUL.
class LineWriter {
  public:
    explicit LineWriter(std::span<char> line) : line_(line) {
        if (!line_.empty()) line_[0] = '\0';
    }
    LineWriter& add(std::string_view text) {
        for (const char c : text) {
            if (length_ + 1 >= line_.size()) break;
            line_[length_++] = c;
        }
        if (!line_.empty()) line_[length_] = '\0';
        return *this;
    }
    LineWriter& add(std::uint64_t number) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        return add(
            std::string_view(digits.data(), static_cast<std::size_t>(end.ptr - digits.data())));
    }
    std::string_view text() const { return {line_.data(), length_}; }

  private:
    std::span<char> line_;
    std::size_t length_ = 0;
};

// "3 other bytes differ, the first at offset 88"; one byte reads
// "1 other byte differs, at offset 88". Without a noun: "3 differ, ...".
void add_count_and_first(LineWriter& line, std::uint64_t count, std::string_view noun,
                         std::uint64_t first) {
    line.add(count);
    if (!noun.empty()) line.add(" ").add(noun).add(count == 1 ? "" : "s");
    line.add(count == 1 ? " differs, at offset " : " differ, the first at offset ").add(first);
}

} // namespace

bool compare_game(const SaveSlot& before, const SaveSlot& after, int game, DifferenceSink sink) {
    bool same = true;
    Covered covered;
    const auto report = [&](const SaveDifference& difference) {
        sink.call(sink.visitor, difference);
        same = false;
    };
    const bool was_in_use = slot_in_use(before);
    const bool is_in_use = slot_in_use(after);
    if (was_in_use != is_in_use) {
        report({.kind = is_in_use ? DifferenceKind::now_in_use : DifferenceKind::now_empty,
                .game = game});
        cover(covered, field::in_use.offset, word_size);
    } else if (is_in_use) {
        for (const ShownField& f : shown_fields) {
            // The last-mission slot's game name is shown nowhere, so its
            // bytes are among the other bytes.
            if (f.shows == Shows::game_name && game == last_mission_slot) continue;
            if (shown_alike(before, after, f)) continue;
            report({.kind = DifferenceKind::field,
                    .game = game,
                    .label = f.label,
                    .before = shown_value(before, f),
                    .after = shown_value(after, f)});
            cover(covered, f.offset, f.size);
        }
    }
    int count = 0;
    int first = 0;
    for (int i = 0; i < slot_size; ++i) {
        if (covered[static_cast<std::size_t>(i)] || before[i] == after[i]) continue;
        if (count++ == 0) first = i;
    }
    if (count > 0)
        report({.kind = DifferenceKind::other_bytes,
                .game = game,
                .byte_count = count,
                .first_offset = first});
    return same;
}

bool compare_tail_chunks(TailComparison& tail, std::span<const std::uint8_t> before,
                         std::span<const std::uint8_t> after) {
    // A tail shorter than the other so far has ended and gives no more.
    if ((!before.empty() && tail.before_length < tail.after_length) ||
        (!after.empty() && tail.after_length < tail.before_length))
        return false;
    const auto note = [&tail](std::uint64_t tail_offset) {
        if (tail.differing++ == 0) tail.first_offset = save_set_size + tail_offset;
    };
    // Both chunks hold bytes only when the tails so far are of one length.
    const std::size_t both = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < both; ++i)
        if (before[i] != after[i]) note(tail.before_length + i);
    const std::uint64_t start = std::max(tail.before_length, tail.after_length) + both;
    const std::size_t beyond = before.size() + after.size() - 2 * both;
    if (beyond > 0) {
        note(start);
        tail.differing += beyond - 1;
    }
    tail.before_length += before.size();
    tail.after_length += after.size();
    return true;
}

std::string_view format_difference(const SaveDifference& difference, std::span<char> line) {
    LineWriter out(line);
    out.add("game ").add(static_cast<std::uint64_t>(difference.game)).add("  ");
    switch (difference.kind) {
    case DifferenceKind::field:
        out.add(difference.label).add("  ").add(difference.before.view());
        out.add(" -> ").add(difference.after.view());
        break;
    case DifferenceKind::now_empty: out.add("was in use, now empty"); break;
    case DifferenceKind::now_in_use: out.add("was empty, now in use"); break;
    case DifferenceKind::other_bytes:
        add_count_and_first(out, static_cast<std::uint64_t>(difference.byte_count), "other byte",
                            static_cast<std::uint64_t>(difference.first_offset));
        break;
    }
    return out.text();
}

std::string_view format_tail_difference(const TailComparison& tail, std::span<char> line) {
    LineWriter out(line);
    if (!tails_differ(tail)) return out.text();
    const auto bytes = [&out](std::uint64_t count) {
        out.add(count).add(count == 1 ? " byte" : " bytes");
    };
    out.add("after the nine games  ");
    bytes(tail.before_length);
    out.add(" -> ");
    bytes(tail.after_length);
    out.add(", ");
    add_count_and_first(out, tail.differing, "", tail.first_offset);
    return out.text();
}
