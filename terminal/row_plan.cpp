// The row planner (row_plan.h). The search's states are the columns 1 to 81
// with the colours in force; its steps are those of PlannedStep, each costing
// the bytes it sends. Of equally cheap plans it keeps the one reached first,
// in the order the steps are tried here, so a plan never depends on anything
// but the row, the cursor, the colours and where the cursor goes next.
#include "terminal/row_plan.h"

#include <algorithm>

#include "console/cell.h"
#include "terminal/colours.h"
#include "terminal/sequences.h"

namespace {

constexpr int columns = screen_columns;
constexpr int slots = columns + 2; // columns 0 to 81
constexpr std::uint8_t not_known = 0xFF;
// The backgrounds a blank can show: 0 to 7, and 8 for the terminal's own.
constexpr int backgrounds = 9;
constexpr int own_background = 8;

struct Back {
    Step step = Step::enter;
    std::uint8_t state = 0;  // the colours it came from
    std::uint8_t column = 0; // the column it came from
    std::uint8_t count = 0;  // repeat, erase: the cells it covers
};

// What the row shows and must show, found once for the row, by column.
struct RowCells {
    int row = 0;
    int last = 0; // the last column that fits
    int first_changed = 0, last_changed = 0;
    int from = 0, to = 0; // the runs of one look that hold the first change and the last
    const GlyphTable* glyphs = nullptr;
    std::array<Cell, slots> target{};
    std::array<bool, slots> changed{};
    std::array<std::uint8_t, slots> glyph{};      // the bytes of the target's character
    std::array<std::uint8_t, slots> background{}; // the background a blank target shows, or 0xFF
    // The next cell looks the same as this one.
    std::array<bool, slots> joins_next{};
    // The last cell of the same look from here.
    std::array<std::uint8_t, slots> run_end{};
    // The first changed cell after this one, or 0.
    std::array<std::uint8_t, slots> next_changed{};
    // The last changed cell at or before this one, or 0.
    std::array<std::uint8_t, slots> changed_upto{};
    // The least the rest of the row can cost from here, whatever the colours.
    std::array<std::uint16_t, slots> least_rest{};
    // Some run of one look with a change is four cells long or more, which
    // the search would otherwise walk cell by cell.
    bool long_run = false;
};

// The search along one row: the least cost to have the cursor at a column
// in given colours with every changed cell left of it drawn, and the step
// that got there.
struct RowSearch {
    int state_count = 0;
    std::array<std::int16_t, max_row_states> attrs{}; // as the plan keeps them
    // One more than the state of each attribute, or 0 where it has none.
    std::array<std::uint8_t, 256> state_of_attr{};
    // The states a blank of each background can be written in.
    std::array<std::uint32_t, backgrounds> by_background{};
    // The bytes of the colour change from one state's colours to another's.
    std::array<std::array<std::uint8_t, max_row_states>, max_row_states> colour_length{};
    // The states each column has been reached in: the costs of the others
    // are left from an earlier row.
    std::array<std::uint32_t, slots> reached{};
    // Which states' moves to where the cursor goes next are known.
    std::array<std::uint32_t, slots> end_move_known{};
    // By state, so that a row touches only the memory of the states it has:
    // the cost and the step of each column, and the bytes of the move from
    // it to where the cursor goes next, as the ends ask for them.
    struct State {
        std::array<std::uint16_t, slots> cost{};
        std::array<Back, slots> back{};
        std::array<std::uint8_t, slots> end_move{};
    };
    std::array<State, max_row_states> states{};
    RowChange to_ahead{}; // the change of row on the way there
    // Where the row can end: after the last changed cell, or where an erase
    // that covered the rest of the changes left the cursor.
    int end_cost = 0, end_column = 0, end_state = 0;
    Back end_back;
    // No plan chosen costs more than this: the best end found so far, or a
    // state past the last change with its way on.
    int bound = 0;
};

constinit RowCells cells;
constinit RowSearch search;

Cell target_cell(const Frame& f, int column, int row) {
    return cell_at(f.image, column, row);
}

// The column the cursor is in after a character in `column`: the next one,
// or not known after the terminal's last column.
int column_after(const ShownScreen& s, int column) {
    return column < s.columns ? column + 1 : 0;
}

// Whether a blank written in the colours `attr` looks like the cell.
bool blank_fits(int attr, Cell cell) {
    return attr >= 0 && cell.blank() &&
           Cell{.ch = ' ', .attr = static_cast<std::uint8_t>(attr)}.looks_like(cell);
}

void note_cell(Frame& f, int column, int row, std::uint8_t ch, int attr) {
    const int at = cell_offset(column, row);
    f.shown.cells[at] = ch;
    f.shown.cells[at + 1] = static_cast<std::uint8_t>(attr);
}

// The changed cells of the row and what each must show, from the start of
// the run of one look that holds the first to the end of the one that holds
// the last; nothing outside them plays a part. False when none changed.
bool find_changes(const Frame& f, int row) {
    cells.row = row;
    cells.last = f.last_column;
    cells.glyphs = &f.glyphs;
    auto shown = [&](int c) { return cell_at(f.shown.cells, c, row); };
    auto target = [&](int c) { return cell_at(f.image, c, row); };
    int last_changed = cells.last;
    while (last_changed >= 1 && shown(last_changed).looks_like(target(last_changed)))
        --last_changed;
    if (last_changed == 0) return false;
    int first_changed = 1;
    while (shown(first_changed).looks_like(target(first_changed)))
        ++first_changed;
    cells.first_changed = first_changed;
    cells.last_changed = last_changed;
    for (int c = first_changed; c <= last_changed; ++c) {
        cells.target[c] = target(c);
        cells.changed[c] = !shown(c).looks_like(cells.target[c]);
    }
    int from = first_changed, to = last_changed;
    while (from > 1 && target(from - 1).looks_like(cells.target[from])) {
        --from;
        cells.target[from] = target(from);
        cells.changed[from] = false;
    }
    while (to < cells.last && target(to + 1).looks_like(cells.target[to])) {
        ++to;
        cells.target[to] = target(to);
        cells.changed[to] = false;
    }
    cells.from = from;
    cells.to = to;
    return true;
}

// The colours of the search: those in force, then those of each changed
// cell; false when there are more than it keeps.
bool find_states(const Frame& f, RowPlan& plan) {
    for (int s = 0; s < search.state_count; ++s)
        if (search.attrs[s] >= 0)
            search.state_of_attr[static_cast<std::size_t>(search.attrs[s])] = 0;
    search.state_count = 0;
    auto add = [](int attr) {
        search.attrs[search.state_count] = static_cast<std::int16_t>(attr);
        ++search.state_count;
        if (attr >= 0)
            search.state_of_attr[static_cast<std::size_t>(attr)] =
                static_cast<std::uint8_t>(search.state_count);
    };
    add(f.shown.attr);
    bool too_many = false;
    for (int c = cells.first_changed; c <= cells.last_changed && !too_many; ++c) {
        const int attr = cells.target[c].attr;
        if (!cells.changed[c] || search.state_of_attr[attr] != 0) continue;
        if (search.state_count == max_row_states) {
            too_many = true;
        } else {
            add(attr);
        }
    }
    plan.attrs = search.attrs;
    if (too_many) return false;
    search.by_background.fill(0);
    for (int s = 0; s < search.state_count; ++s) {
        const int attr = search.attrs[s];
        if (attr >= 0)
            search
                .by_background[Cell{.attr = static_cast<std::uint8_t>(attr)}.shown_background()] |=
                1u << s;
        for (int t = 0; t < search.state_count; ++t)
            search.colour_length[s][t] = s == t ? 0 : not_known;
    }
    return true;
}

// The runs of one look, where the changes are, and the least the rest of the
// row can cost from each column: every run of one look with a change still
// to draw takes a character's bytes at least (a blank one space, an erase
// more), and getting past cells of another look between two such runs a
// byte at least. Colours and moves count nothing.
void find_runs() {
    const int from = cells.from, to = cells.to;
    cells.next_changed[to] = 0;
    cells.next_changed[to + 1] = 0;
    cells.least_rest[to + 1] = 0;
    cells.changed_upto[from - 1] = 0;
    for (int c = from; c <= to; ++c) {
        const Cell target = cells.target[c];
        cells.glyph[c] = cells.glyphs->length[target.ch];
        cells.background[c] =
            target.blank() ? static_cast<std::uint8_t>(target.shown_background()) : not_known;
        cells.changed_upto[c] =
            cells.changed[c] ? static_cast<std::uint8_t>(c) : cells.changed_upto[c - 1];
        cells.joins_next[c] = c < to && target.looks_like(cells.target[c + 1]);
    }
    // From the right: a run's end is met first, its start last, and all of
    // a run's cells take the same bytes.
    int next_start = 0; // the nearest run to the right with a change, 0: none
    int next_least = 0; // its least, with all to its right
    int end = to, beyond = 0, past = 0;
    cells.long_run = false;
    for (int c = to; c >= from; --c) {
        if (!cells.joins_next[c]) {
            end = c;
            beyond = next_start == 0 ? 0 : (next_start > end + 1 ? 1 : 0) + next_least;
            past = next_start == 0 ? 0 : 1 + next_least;
        }
        cells.run_end[c] = static_cast<std::uint8_t>(end);
        const bool changes_ahead = cells.changed_upto[end] >= c;
        cells.least_rest[c] =
            static_cast<std::uint16_t>(changes_ahead ? cells.glyph[c] + beyond : past);
        if (c < to)
            cells.next_changed[c] =
                cells.changed[c + 1] ? static_cast<std::uint8_t>(c + 1) : cells.next_changed[c + 1];
        if ((c == from || !cells.joins_next[c - 1]) && changes_ahead) {
            next_start = c;
            next_least = cells.glyph[c] + beyond;
            cells.long_run = cells.long_run || end - c >= 3;
        }
    }
}

[[gnu::always_inline]] inline int colour_cost(const Frame& f, int from, int to) {
    std::uint8_t& known = search.colour_length[from][to];
    if (known == not_known) {
        known = static_cast<std::uint8_t>(
            plan_colours(search.attrs[from], search.attrs[to], f.style).length);
    }
    return known;
}

// The move from the column in the state to where the cursor goes next.
int end_move(const Frame& f, Cursor ahead, int column, int state) {
    std::uint8_t& move = search.states[state].end_move[column];
    if ((search.end_move_known[column] & 1u << state) == 0) {
        search.end_move_known[column] |= 1u << state;
        const Cursor at{.column = column <= cells.last ? column : column_after(f.shown, cells.last),
                        .row = cells.row};
        move = static_cast<std::uint8_t>(
            plan_move(f.shown, at, search.attrs[state], ahead, f.style, search.to_ahead).length);
    }
    return move;
}

void consider_end(const Frame& f, Cursor ahead, int column, int state, int cost, Back back) {
    if (cost >= search.end_cost) return; // no move makes it cheaper
    const int total = cost + end_move(f, ahead, column, state);
    if (total < search.end_cost) {
        search.end_cost = total;
        search.end_column = column;
        search.end_state = state;
        search.end_back = back;
        search.bound = std::min(search.bound, total);
    }
}

// A step to (column, state) at `cost`, kept where it is the cheapest yet.
// One that cannot come in under the bound with what the rest of the row
// must cost is not kept: the bound is what a plan that can be made costs, so
// no plan through that step could be chosen, and the plan is the same
// without it. A state past the last change lowers the bound by its way on.
[[gnu::always_inline]] inline void relax(const Frame& f, Cursor ahead, int column, int state,
                                         int cost, Back back) {
    if (cost + cells.least_rest[column] > search.bound) return;
    const std::uint32_t bit = 1u << state;
    std::uint16_t& here = search.states[state].cost[column];
    if ((search.reached[column] & bit) != 0 && cost >= here) return;
    here = static_cast<std::uint16_t>(cost);
    search.states[state].back[column] = back;
    search.reached[column] |= bit;
    if (column > cells.last_changed)
        search.bound = std::min(search.bound, cost + end_move(f, ahead, column, state));
}

// Whether REP may follow the character of cell c.
bool repeats_after(const Frame& f, int c) {
    return cells.glyph[c] == 1 ? f.style.repeat : f.style.repeat_utf8;
}

// The cost of a plan made without searching: in at the first change, then
// for each run of one look with changes the cheapest of writing its changed
// cells, writing the first and repeating it, or erasing them, and on over
// what has not changed. It is a plan the search could make, so the one it
// makes costs no more, and what cannot come in under it can be dropped.
int quick_plan(const Frame& f, Cursor ahead, int entry_cost) {
    const int row = cells.row;
    int c = cells.first_changed, s = 0, cost = entry_cost;
    for (;;) {
        if (!cells.changed[c]) {
            const int to = cells.next_changed[c];
            cost += plan_right(f.shown, search.attrs[s], row, c, to, f.style).length;
            c = to;
        }
        const int background = cells.background[c];
        const bool blank = background != not_known;
        const int own = search.state_of_attr[cells.target[c].attr] - 1;
        const int t = blank && (search.by_background[background] >> s & 1) != 0 ? s : own;
        const int upto = cells.changed_upto[cells.run_end[c]];
        const int next = cells.next_changed[upto]; // 0: the last change is in this run
        const int lead = colour_cost(f, s, t) + cells.glyph[c];
        int written = lead + (upto - c) * cells.glyph[c];
        if (upto > c && repeats_after(f, c))
            written = std::min(written, lead + control_length(upto - c));
        if (next == 0) {
            written += end_move(f, ahead, upto + 1, t);
        } else if (next > upto + 1) {
            written += plan_right(f.shown, search.attrs[t], row, upto + 1, next, f.style).length;
        }
        int erased = 1 << 28;
        const bool erasable =
            f.style.kind.erase && blank &&
            (f.style.kind.erase_in_colour || (t == s && background == own_background));
        if (erasable) {
            erased =
                colour_cost(f, s, t) + control_length(upto - c + 1) +
                (next == 0 ? end_move(f, ahead, c, t)
                           : plan_right(f.shown, search.attrs[t], row, c, next, f.style).length);
        }
        cost += std::min(written, erased);
        if (next == 0) return cost;
        c = next;
        s = t;
    }
}

// The steps from column c in state s, each relaxing where it leads.
void step_from(const Frame& f, Cursor ahead, int c, int s) {
    const int row = cells.row;
    const int here = search.states[s].cost[c];
    const Back from{.state = static_cast<std::uint8_t>(s), .column = static_cast<std::uint8_t>(c)};
    const int run = cells.run_end[c];

    if (!cells.changed[c]) {
        const int to = cells.next_changed[c];
        Back b = from;
        b.step = Step::skip;
        relax(f, ahead, to, s,
              here + plan_right(f.shown, search.attrs[s], row, c, to, f.style).length, b);
        // Writing an unchanged cell again pays only near the next change
        // (the skip weighs that way too, up to 8 cells) or as the start of a
        // repeat or erase that reaches it.
        if (to - c > 8 && run < to) return;
    }
    const Cell target = cells.target[c];
    const int glyph = cells.glyph[c];
    const int background = cells.background[c];
    const bool blank = background != not_known;
    // Its own colours, or for a blank any colours whose background it shows.
    const std::uint32_t printable = blank ? search.by_background[background]
                                          : (search.state_of_attr[target.attr] != 0
                                                 ? 1u << (search.state_of_attr[target.attr] - 1)
                                                 : 0);
    const bool repeats = repeats_after(f, c) && run > c;
    const int upto = cells.changed_upto[run];
    for (std::uint32_t left = printable; left != 0; left &= left - 1) {
        const int t = __builtin_ctz(left);
        const int lead = here + colour_cost(f, s, t) + glyph;
        Back b = from;
        b.step = Step::print;
        relax(f, ahead, c + 1, t, lead, b);
        if (!repeats) continue;
        // The same look repeated: to the end of the run, or only up to its
        // last changed cell, or to just before where the cursor goes next,
        // which saves the move there.
        b.step = Step::repeat;
        b.count = static_cast<std::uint8_t>(run - c + 1);
        relax(f, ahead, run + 1, t, lead + control_length(run - c), b);
        if (upto > c && upto < run) {
            b.count = static_cast<std::uint8_t>(upto - c + 1);
            relax(f, ahead, upto + 1, t, lead + control_length(upto - c), b);
        }
        const int before_ahead = ahead.column - 1;
        if (ahead.row == row && before_ahead > c && before_ahead < run && before_ahead != upto) {
            b.count = static_cast<std::uint8_t>(before_ahead - c + 1);
            relax(f, ahead, before_ahead + 1, t, lead + control_length(before_ahead - c), b);
        }
    }
    // A run of blanks erased; the cursor stays, so a move follows, unless
    // the run holds the last of the changes. Erasing in the background in
    // force can take any colours of its background; erasing in the
    // terminal's own, only the colours in force, and only for such blanks.
    if (!f.style.kind.erase || !blank) return;
    const std::uint32_t erasable = f.style.kind.erase_in_colour   ? search.by_background[background]
                                   : background == own_background ? 1u << s
                                                                  : 0;
    const int ends[] = {run, upto};
    const int end_count = upto == run ? 1 : 2;
    for (std::uint32_t left = erasable; left != 0; left &= left - 1) {
        const int t = __builtin_ctz(left);
        for (int e = 0; e < end_count; ++e) {
            const int end = ends[e];
            if (end < c) continue;
            const int cost = here + colour_cost(f, s, t) + control_length(end - c + 1);
            Back b = from;
            b.step = Step::erase;
            b.count = static_cast<std::uint8_t>(end - c + 1);
            const int to = cells.next_changed[end];
            if (to == 0 || to > cells.last_changed) {
                consider_end(f, ahead, c, t, cost, b);
            } else if (cost + cells.least_rest[to] <= search.bound) { // else the move cannot help
                relax(f, ahead, to, t,
                      cost + plan_right(f.shown, search.attrs[t], row, c, to, f.style).length, b);
            }
        }
    }
}

// From the chosen end back to the entry, then in sending order.
void take_path(RowPlan& plan) {
    const int most = static_cast<int>(plan.steps.size());
    int count = 1;
    for (Back b = search.end_back; b.step != Step::enter && count < most; ++count)
        b = search.states[b.state].back[b.column];
    plan.step_count = count;
    Back b = search.end_back;
    int column = search.end_column;
    int state = search.end_state;
    for (int i = count - 1; i >= 0; --i) {
        plan.steps[i] = {.step = b.step,
                         .column = static_cast<std::uint8_t>(column),
                         .count = b.count,
                         .state = static_cast<std::uint8_t>(state)};
        column = b.column;
        state = b.state;
        if (i > 0) b = search.states[state].back[column];
    }
}

void send_glyph(Frame& f, std::uint8_t ch) {
    f.out.put(f.glyphs.of(ch));
}

void send_cell_by_cell(Frame& f, int row) {
    for (int column = 1; column <= f.last_column; ++column) {
        const Cell target = target_cell(f, column, row);
        if (cell_at(f.shown.cells, column, row).looks_like(target)) continue;
        send_move(f, {.column = column, .row = row});
        send_colours(f, target.attr);
        send_glyph(f, target.ch);
        note_cell(f, column, row, target.ch, target.attr);
        f.shown.cursor_column = column_after(f.shown, column);
    }
}

void put_count(FrameBuffer& out, int n, char final) {
    Written written{.out = out};
    put_control(written, n, final);
}

} // namespace

Cursor cursor_of(const ShownScreen& s) {
    return {.column = s.cursor_row == 0 ? 0 : s.cursor_column, .row = s.cursor_row};
}

void send_move(Frame& f, Cursor to) {
    const Move move = plan_move(f.shown, cursor_of(f.shown), f.shown.attr, to, f.style);
    if (move.length > 0) {
        if (f.rows_drawn > 0 && !move.writes_cells()) ++f.jumps;
        put_move(f.out, move, f.shown, f.style);
    }
    f.shown.cursor_column = to.column;
    f.shown.cursor_row = to.row;
}

void send_colours(Frame& f, int attr) {
    if (attr == f.shown.attr) return;
    put_colours(f.out, plan_colours(f.shown.attr, attr, f.style), f.style);
    f.shown.attr = attr;
}

bool plan_row(const Frame& f, int row, Cursor ahead, RowPlan& plan) {
    if (!find_changes(f, row)) return false;
    plan.cell_by_cell = !find_states(f, plan);
    if (plan.cell_by_cell) return true;
    find_runs();

    // The row may be entered before its first change, inside the run of one
    // look that reaches it: a repeat or an erase from a cell the cursor gets
    // to more cheaply (the second column, just after a carriage return and a
    // step) can cover the unchanged cells on the way.
    const int entry_from = cells.from;
    for (int c = entry_from; c <= cells.to + 1; ++c)
        search.reached[c] = search.end_move_known[c] = 0;
    search.to_ahead = plan_row_change(row, ahead.row, f.style);
    search.end_cost = search.bound = 1 << 28;
    search.end_column = search.end_state = 0;
    search.end_back = {};
    const Cursor cursor = cursor_of(f.shown);
    const RowChange into_row = plan_row_change(cursor.row, row, f.style);
    int entry_cost = 0;
    for (int c = entry_from; c <= cells.first_changed; ++c) {
        const Cursor to{.column = c, .row = row};
        entry_cost = plan_move(f.shown, cursor, f.shown.attr, to, f.style, into_row).length;
        relax(f, ahead, c, 0, entry_cost, {.step = Step::enter});
    }
    // Where every run is short the search has little to drop: a plan made
    // first would only cost time.
    if (cells.long_run) search.bound = quick_plan(f, ahead, entry_cost);
    for (int c = entry_from; c <= cells.last_changed; ++c) {
        if (search.reached[c] == 0) continue;
        // Most cells of most rows: a changed character that no repeat can
        // follow, which is written in its own colours and nothing else.
        const bool only_written = cells.changed[c] && cells.background[c] == not_known &&
                                  (cells.run_end[c] == c || !repeats_after(f, c));
        const int own = search.state_of_attr[cells.target[c].attr] - 1;
        for (std::uint32_t left = search.reached[c]; left != 0; left &= left - 1) {
            const int s = __builtin_ctz(left);
            const int here = search.states[s].cost[c];
            // The bound may have come down since the state was reached.
            if (here + cells.least_rest[c] > search.bound) continue;
            if (only_written) {
                relax(f, ahead, c + 1, own, here + colour_cost(f, s, own) + cells.glyph[c],
                      {.step = Step::print,
                       .state = static_cast<std::uint8_t>(s),
                       .column = static_cast<std::uint8_t>(c)});
            } else {
                step_from(f, ahead, c, s);
            }
        }
    }
    for (int c = cells.last_changed + 1; c <= cells.to + 1; ++c) {
        for (std::uint32_t left = search.reached[c]; left != 0; left &= left - 1) {
            const int s = __builtin_ctz(left);
            consider_end(f, ahead, c, s, search.states[s].cost[c], search.states[s].back[c]);
        }
    }
    take_path(plan);
    return true;
}

void send_row(Frame& f, int row, const RowPlan& plan) {
    if (plan.cell_by_cell) {
        send_cell_by_cell(f, row);
        ++f.rows_drawn;
        return;
    }
    ++f.rows_drawn;
    const bool first_row = f.rows_drawn == 1;
    for (int i = 0; i < plan.step_count; ++i) {
        const PlannedStep& p = plan.steps[i];
        const int from = i > 0 ? plan.steps[i - 1].column : 0;
        const int colours = plan.attrs[p.state];
        switch (p.step) {
        case Step::enter: {
            // The way in from the row before is no jump in a one-row frame.
            const int jumps = f.jumps;
            send_move(f, {.column = p.column, .row = row});
            if (first_row) f.jumps = jumps;
            break;
        }
        case Step::skip: send_move(f, {.column = p.column, .row = row}); break;
        case Step::print:
        case Step::repeat: {
            send_colours(f, colours);
            const std::uint8_t ch = target_cell(f, from, row).ch;
            send_glyph(f, ch);
            const int count = p.step == Step::repeat ? p.count : 1;
            if (count > 1) put_count(f.out, count - 1, 'b');
            for (int c = from; c < from + count; ++c)
                note_cell(f, c, row, blank_fits(colours, target_cell(f, c, row)) ? ' ' : ch,
                          colours);
            f.shown.cursor_column = column_after(f.shown, from + count - 1);
            break;
        }
        case Step::erase: {
            send_colours(f, colours);
            put_count(f.out, p.count, 'X');
            const int fill = f.style.kind.erase_in_colour ? colours : default_attr;
            for (int c = from; c < from + p.count; ++c)
                note_cell(f, c, row, ' ', fill);
            f.shown.cursor_column = from;
            if (i + 1 < plan.step_count || p.column != from)
                send_move(f, {.column = p.column, .row = row});
            break;
        }
        }
    }
}
