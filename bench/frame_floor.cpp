// The floor of a frame, in three parts that count bytes of different kinds,
// so their sum is a lower bound when each part is (bench/README.md proves
// each): the painting tokens that give each changed cell its final look, the
// colour changes that the looks need, and the cursor's way from cell to cell
// as an assignment problem. It counts encoders that never write over a cell
// that does not change with something other than what it shows.
#include "bench/frame_floor.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "console/cell.h"
#include "console/vga_palette.h"

namespace {

constexpr int infinite = 1 << 20;
constexpr int columns = screen_columns;
constexpr int rows = screen_rows;

int digits(int n) {
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// CSI n final, n left out when it is 1.
int control_length(int n) {
    return n == 1 ? 3 : 3 + digits(n);
}

// What a cell shows: a blank shows only its background.
struct Look {
    std::string_view glyph;
    int fg = -1, bg = -1; // -1: the terminal's own colours
    bool blank = false;
};

Look look_of(std::uint8_t ch, std::uint8_t attr, GlyphStyle glyphs) {
    Look l;
    l.blank = Cell{.ch = ch}.blank();
    const bool own = attr == default_attr;
    l.fg = own || l.blank ? -1 : attr & 0x0F;
    l.bg = own ? -1 : (attr >> 4) & 0x07;
    l.glyph = l.blank ? std::string_view(" ") : present_glyph(ch, glyphs);
    return l;
}

bool same(const Look& a, const Look& b) {
    return a.blank == b.blank && a.bg == b.bg && (a.blank || (a.fg == b.fg && a.glyph == b.glyph));
}

// The frame cell by cell: what each cell must look like, and whether it
// looks otherwise now.
struct Grid {
    Look after[rows + 1][columns + 2];
    bool changed[rows + 1][columns + 2];
};

void fill_grid(Grid& g, std::span<const std::uint8_t, screen_bytes> before,
               std::span<const std::uint8_t, screen_bytes> after, GlyphStyle glyphs) {
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            const int at = cell_offset(c, r);
            g.after[r][c] = look_of(after[at], after[at + 1], glyphs);
            g.changed[r][c] = !same(look_of(before[at], before[at + 1], glyphs), g.after[r][c]);
        }
    }
}

bool repeats(const Look& l, const TerminalStyle& t) {
    return l.glyph.size() == 1 ? t.repeat : t.repeat_utf8;
}

bool erases(const Look& l, const TerminalStyle& t) {
    return l.blank && t.kind.erase && (t.kind.erase_in_colour || l.bg < 0);
}

// A token of this look may cover cell c as well: it changes (and gets its
// final look from another token if it is not of this look), or it already
// looks so. A cell that does not change and looks otherwise may not be
// covered: the floor leaves out encoders that spoil cells to repair them.
bool may_cover(const Grid& g, int r, int c, const Look& l) {
    return g.changed[r][c] || same(g.after[r][c], l);
}

// ---------------------------------------------------------------------------
// Painting: for each row and look, the least cost of covering its changed
// cells by characters (one cell each), a character and a repeat, or an erase.

std::size_t paint_floor(const Grid& g, const TerminalStyle& t) {
    std::size_t total = 0;
    for (int r = 1; r <= rows; ++r) {
        bool done[columns + 2] = {};
        for (int c = 1; c <= columns; ++c) {
            if (!g.changed[r][c] || done[c]) continue;
            const Look l = g.after[r][c];
            int xs[columns];
            int count = 0;
            for (int x = c; x <= columns; ++x) {
                if (g.changed[r][x] && same(g.after[r][x], l)) {
                    xs[count++] = x;
                    done[x] = true;
                }
            }
            const int glyph = static_cast<int>(l.glyph.size());
            const bool rep = repeats(l, t), ech = erases(l, t);
            // least[j]: the cells before xs[j] covered.
            int least[columns + 1];
            least[0] = 0;
            for (int j = 0; j < count; ++j) {
                least[j + 1] = least[j] + glyph;
                bool coverable = true;
                for (int i = j - 1; i >= 0 && coverable; --i) {
                    for (int x = xs[i] + 1; x < xs[i + 1] && coverable; ++x)
                        coverable = may_cover(g, r, x, l);
                    if (!coverable) break;
                    const int span = xs[j] - xs[i] + 1;
                    int cost = infinite;
                    if (rep) cost = glyph + control_length(span - 1);
                    if (ech) cost = std::min(cost, control_length(span));
                    least[j + 1] = std::min(least[j + 1], least[i] + cost);
                }
            }
            total += static_cast<std::size_t>(least[count]);
        }
    }
    return total;
}

// ---------------------------------------------------------------------------
// Colours: every look of a changed cell needs some SGR state; each of them
// but one the frame starts in is entered by a colour change at least once,
// from the start or from a state another look needs. Since one SGR does
// whatever two in a row do, in fewer bytes, that costs at least the
// shortest single SGR between the two.

struct SgrState {
    int fg = -1, bg = -1; // -1: the terminal's own
    bool bold = false;
};

int colour_param_length(int colour, bool text, const TerminalStyle& t) {
    if (colour < 0) return 2; // 39, 49
    if (t.colours == ColourStyle::truecolour) {
        // 38;2;r;g;b with the VGA palette's components.
        const std::uint32_t rgb = vga_palette_rgb[static_cast<std::size_t>(colour)];
        (void)text;
        return 5 + digits(static_cast<int>(rgb >> 16)) +
               digits(static_cast<int>((rgb >> 8) & 0xFF)) + digits(static_cast<int>(rgb & 0xFF)) +
               2;
    }
    return 2;
}

// The shortest SGR from s to t: a parameter for each part that differs, or
// a reset (an empty first parameter) and one for each part not the default.
int sgr_cost(const SgrState& s, const SgrState& t, const TerminalStyle& style) {
    if (s.fg == t.fg && s.bg == t.bg && s.bold == t.bold) return 0;
    auto length = [](int params, int chars) { return 3 + chars + std::max(0, params - 1); };
    int params = 0, chars = 0;
    if (s.fg != t.fg) {
        ++params;
        chars += colour_param_length(t.fg, true, style);
    }
    if (s.bg != t.bg) {
        ++params;
        chars += colour_param_length(t.bg, false, style);
    }
    if (s.bold != t.bold) {
        ++params;
        chars += t.bold ? 1 : 2;
    }
    int best = length(params, chars);
    params = 1; // the reset
    chars = 0;
    if (t.fg >= 0) {
        ++params;
        chars += colour_param_length(t.fg, true, style);
    }
    if (t.bg >= 0) {
        ++params;
        chars += colour_param_length(t.bg, false, style);
    }
    if (t.bold) {
        ++params;
        chars += 1;
    }
    return std::min(best, length(params, chars));
}

std::vector<SgrState> all_states(const TerminalStyle& t) {
    std::vector<SgrState> states;
    const int text_colours = t.colours == ColourStyle::bold ? 8 : 16;
    for (int fg = -1; fg < text_colours; ++fg)
        for (int bg = -1; bg < 8; ++bg)
            for (int bold = 0; bold < 2; ++bold)
                states.push_back({.fg = fg, .bg = bg, .bold = bold != 0});
    return states;
}

// Whether the state shows the look: the text colour and boldness only for
// a character, the background always.
bool state_shows(const SgrState& s, const Look& l, const TerminalStyle& t) {
    if (s.bg != l.bg) return false;
    if (l.blank) return true;
    if (t.colours == ColourStyle::bold) {
        if (l.fg < 0) return s.fg < 0 && !s.bold;
        return s.fg == (l.fg & 7) && s.bold == (l.fg >= 8);
    }
    return s.fg == l.fg && !s.bold;
}

SgrState state_of_attr(int attr, const TerminalStyle& t) {
    if (attr == default_attr) return {};
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (t.colours == ColourStyle::bold) return {.fg = fg & 7, .bg = bg, .bold = fg >= 8};
    return {.fg = fg, .bg = bg, .bold = false};
}

std::size_t colour_floor(const Grid& g, int start_attr, const TerminalStyle& t) {
    // The looks the changed cells need; blanks in the terminal's own colours
    // need none where erasing gives them whatever colours are in force.
    std::vector<Look> needs;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            if (!g.changed[r][c]) continue;
            const Look& l = g.after[r][c];
            if (l.blank && l.bg < 0 && t.kind.erase && !t.kind.erase_in_colour) continue;
            const bool known = std::any_of(needs.begin(), needs.end(), [&](const Look& n) {
                return n.blank == l.blank && n.bg == l.bg && (l.blank || n.fg == l.fg);
            });
            if (!known) needs.push_back(l);
        }
    }
    if (needs.empty()) return 0;
    const std::vector<SgrState> states = all_states(t);
    const int n = static_cast<int>(needs.size());
    // between[i][j]: the shortest SGR from a state of need i to one of need j.
    std::vector<std::vector<int>> between(n, std::vector<int>(n, infinite));
    std::vector<std::vector<int>> shows(n);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < static_cast<int>(states.size()); ++k)
            if (state_shows(states[k], needs[j], t)) shows[j].push_back(k);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (const int a : shows[i])
                for (const int b : shows[j])
                    between[i][j] = std::min(between[i][j], sgr_cost(states[a], states[b], t));
    // from_start[j]: into need j from the state the frame starts in (the
    // best state when that is not known: nothing).
    std::vector<int> from_start(n, 0);
    if (start_attr >= 0) {
        const SgrState start = state_of_attr(start_attr, t);
        for (int j = 0; j < n; ++j) {
            from_start[j] = infinite;
            for (const int b : shows[j])
                from_start[j] = std::min(from_start[j], sgr_cost(start, states[b], t));
        }
    }
    // The needs are first entered in some order; from one first entry to
    // the next the SGRs cost at least the shortest between the two needs.
    // The least such order: over subsets while they are few, else each need
    // by its cheapest way in.
    if (n > 14) {
        long sum = 0;
        for (int j = 0; j < n; ++j) {
            int cheapest = from_start[j];
            for (int i = 0; i < n; ++i)
                if (i != j) cheapest = std::min(cheapest, between[i][j]);
            sum += cheapest;
        }
        return static_cast<std::size_t>(sum);
    }
    std::vector<std::vector<int>> least(std::size_t{1} << n, std::vector<int>(n, infinite));
    for (int j = 0; j < n; ++j)
        least[std::size_t{1} << j][j] = from_start[j];
    for (std::size_t set = 1; set < least.size(); ++set) {
        for (int last = 0; last < n; ++last) {
            const int here = least[set][last];
            if (here >= infinite || (set & (std::size_t{1} << last)) == 0) continue;
            for (int next = 0; next < n; ++next) {
                if (set & (std::size_t{1} << next)) continue;
                int& there = least[set | (std::size_t{1} << next)][next];
                there = std::min(there, here + between[last][next]);
            }
        }
    }
    int best = infinite;
    for (int last = 0; last < n; ++last)
        best = std::min(best, least.back()[last]);
    return static_cast<std::size_t>(best);
}

// ---------------------------------------------------------------------------
// Moves. The final paintings of the changed cells, in the order they are
// sent, make a path from the cursor's start to its end; between two of them
// lie moves (and characters written only to move) that cost at least the
// shortest way from where the one token can leave the cursor to where the
// other can start. Any such path is an assignment of a predecessor to every
// cell, so the least assignment is a lower bound.

struct Span {
    int row, from, to; // columns from..to of a row
};

int cup_length(int row, int column) {
    if (row == 1 && column == 1) return 3;
    if (column == 1) return 3 + digits(row);
    if (row == 1) return 4 + digits(column);
    return 4 + digits(row) + digits(column);
}

// Column part of a move from some column of [xlo, xhi] to some of [plo, phi].
int across(int xlo, int xhi, int plo, int phi) {
    if (xhi >= plo && phi >= xlo) return 0;
    // From column 1 to plo: by writing cells again or CUF.
    const int from_one = plo == 1 ? 0 : std::min(plo - 1, control_length(plo - 1));
    int best = std::min(control_length(plo), 1 + from_one); // CHA; CR and on
    const int k = xhi < plo ? plo - xhi : xlo - phi;
    // Right: writing k cells again or CUF; left: k backspaces or CUB.
    return std::min(best, std::min(k, control_length(k)));
}

int up_down(int from, int to, bool bare_line_feed) {
    if (from == to) return 0;
    const int n = from < to ? to - from : from - to;
    int best = std::min(control_length(n), control_length(to)); // CUD/CUU, VPA
    best = std::min(best, 2 * n);                               // IND or RI
    if (to > from && bare_line_feed) best = std::min(best, n);  // LF
    return best;
}

int move_between(const Span& x, const Span& p, bool bare_line_feed) {
    const int along = across(x.from, x.to, p.from, p.to);
    if (x.row == p.row) return along;
    int best = up_down(x.row, p.row, bare_line_feed) + along;
    best = std::min(best, cup_length(p.row, p.from));
    const int n = x.row < p.row ? p.row - x.row : x.row - p.row;
    const int next_line = x.row < p.row && n == 1 ? 2 : control_length(n); // NEL, CNL, CPL
    const int from_one = p.from == 1 ? 0 : std::min(p.from - 1, control_length(p.from - 1));
    return std::min(best, next_line + from_one);
}

struct Node {
    int row = 0, column = 0;
    Span exits[3];
    int exit_count = 0;
    Span entries[3];
    int entry_count = 0;
    int reach = 0; // the last column one token starting here may cover
    Look look;
};

// Scans from column c in direction step while tokens of the look may cover.
int coverable_end(const Grid& g, int r, int c, int step, const Look& l) {
    int end = c;
    while (end + step >= 1 && end + step <= columns && may_cover(g, r, end + step, l))
        end += step;
    return end;
}

void make_node(Node& n, const Grid& g, int r, int c, const TerminalStyle& t) {
    n.row = r;
    n.column = c;
    n.look = g.after[r][c];
    const bool rep = repeats(n.look, t), ech = erases(n.look, t);
    const int after = std::min(c + 1, columns); // autowrap off: the last column keeps it
    n.exits[n.exit_count++] = {r, after, after};
    n.entries[n.entry_count++] = {r, c, c};
    n.reach = c;
    if (rep || ech) {
        const int right = coverable_end(g, r, c, 1, n.look);
        const int left = coverable_end(g, r, c, -1, n.look);
        n.reach = right;
        // A token that goes on past the cell leaves the cursor further right
        // (a repeat), or one that began further left leaves it there (an erase).
        if (rep && right > c)
            n.exits[n.exit_count++] = {r, std::min(c + 2, columns), std::min(right + 1, columns)};
        if (ech && left < c) n.exits[n.exit_count++] = {r, left, c};
        if (left < c) n.entries[n.entry_count++] = {r, left, c - 1};
    }
}

int node_cost(const Node& from, const Node& to, const TerminalStyle& t) {
    // Painted by the same token: nothing between.
    if (from.row == to.row && from.column < to.column && to.column <= from.reach &&
        same(from.look, to.look)) {
        return 0;
    }
    int best = infinite;
    for (int i = 0; i < from.exit_count; ++i)
        for (int j = 0; j < to.entry_count; ++j)
            best = std::min(best, move_between(from.exits[i], to.entries[j], t.bare_line_feed));
    return best;
}

// The least assignment, by the Hungarian method (potentials and shortest
// augmenting paths), for a square matrix of n x n.
long least_assignment(const std::vector<std::int32_t>& cost, int n) {
    std::vector<long> u(n + 1, 0), v(n + 1, 0);
    std::vector<int> p(n + 1, 0), way(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
        p[0] = i;
        int j0 = 0;
        std::vector<long> minv(n + 1, infinite * 4L);
        std::vector<char> used(n + 1, 0);
        do {
            used[j0] = 1;
            const int i0 = p[j0];
            long delta = infinite * 4L;
            int j1 = 0;
            for (int j = 1; j <= n; ++j) {
                if (used[j]) continue;
                const long cur = cost[(i0 - 1) * n + (j - 1)] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (int j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const int j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    long total = 0;
    for (int j = 1; j <= n; ++j)
        total += cost[(p[j] - 1) * n + (j - 1)];
    return total;
}

// A lower bound on the least assignment that any pair of potentials with
// u[i] + v[j] <= cost[i][j] gives: raised a few times in turn.
long assignment_dual(const std::vector<std::int32_t>& cost, int n) {
    std::vector<long> u(n, 0), v(n, infinite * 4L);
    for (int round = 0; round < 4; ++round) {
        std::fill(v.begin(), v.end(), infinite * 4L);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                v[j] = std::min(v[j], cost[i * n + j] - u[i]);
        std::fill(u.begin(), u.end(), infinite * 4L);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                u[i] = std::min(u[i], cost[i * n + j] - v[j]);
    }
    long total = 0;
    for (int i = 0; i < n; ++i)
        total += u[i] + v[i];
    return total;
}

// Above this many changed cells the dual stands in for the exact solution.
constexpr int exact_assignment_cells = 400;

std::size_t move_floor(const Grid& g, int start_column, int start_row, int column, int row,
                       const TerminalStyle& t, bool& exact) {
    std::vector<Node> cells;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            if (!g.changed[r][c]) continue;
            cells.emplace_back();
            make_node(cells.back(), g, r, c, t);
        }
    }
    Node start;
    start.row = start_row;
    start.column = start_column;
    start.exits[start.exit_count++] = {start_row, start_column, start_column};
    start.reach = 0;
    Node end;
    end.row = row;
    end.column = column;
    end.entries[end.entry_count++] = {row, column, column};
    // Rows: the start and each cell as where a way begins; columns: each
    // cell and the end as where it arrives.
    const int n = static_cast<int>(cells.size()) + 1;
    std::vector<std::int32_t> cost(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        const Node& from = i == 0 ? start : cells[i - 1];
        for (int j = 0; j < n; ++j) {
            const Node& to = j == n - 1 ? end : cells[j];
            cost[static_cast<std::size_t>(i) * n + j] = i == j + 1 ? infinite
                                                        : i == 0 && j == n - 1 && n > 1
                                                            ? infinite
                                                            : node_cost(from, to, t);
        }
    }
    exact = n <= exact_assignment_cells;
    const long least = exact ? least_assignment(cost, n) : assignment_dual(cost, n);
    return static_cast<std::size_t>(std::max(0L, least));
}

// ---------------------------------------------------------------------------
// The least over a class of encoders, found exactly: those that write every
// changed cell once, row by row from the top and along each row from the
// left, with characters, repeats and erases, cells that do not change
// written again as they are only to move on, any single move or SGR the
// terminal has between writes, and the cursor last to its place. A shortest
// path through the states (column, colours in force) of each row in turn.

// The exact least bytes of a move from one cell to another, without writing.
int exact_move(int from_column, int from_row, int to_column, int to_row, bool bare_line_feed) {
    auto along = [](int from, int to) {
        if (from == to) return 0;
        const int k = from < to ? to - from : from - to;
        int best = std::min(control_length(k), control_length(to));        // CUF or CUB; CHA
        best = std::min(best, 1 + (to == 1 ? 0 : control_length(to - 1))); // CR and CUF
        if (to < from) best = std::min(best, k);                           // backspaces
        return best;
    };
    if (from_row == to_row) return along(from_column, to_column);
    int best = up_down(from_row, to_row, bare_line_feed) + along(from_column, to_column);
    best = std::min(best, cup_length(to_row, to_column));
    const int n = from_row < to_row ? to_row - from_row : from_row - to_row;
    const int next_line = from_row < to_row && n == 1 ? 2 : control_length(n); // NEL, CNL, CPL
    return std::min(best, next_line + (to_column == 1 ? 0 : control_length(to_column - 1)));
}

struct ExactSearch {
    std::vector<SgrState> states;
    std::vector<int> sgr; // states x states
    int count = 0;
    int cost(int a, int b) const { return sgr[static_cast<std::size_t>(a) * count + b]; }
};

// The colours worth holding: the parts the changed cells' looks use, the
// terminal's own, and those the frame starts in, in every combination.
ExactSearch exact_states(const Grid& g, int start_attr, const TerminalStyle& t) {
    std::vector<int> fgs{-1}, bgs{-1};
    auto add = [](std::vector<int>& v, int x) {
        if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
    };
    const bool bold_style = t.colours == ColourStyle::bold;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            if (!g.changed[r][c]) continue;
            const Look& l = g.after[r][c];
            add(bgs, l.bg);
            if (!l.blank) add(fgs, bold_style && l.fg >= 0 ? l.fg & 7 : l.fg);
        }
    }
    if (start_attr >= 0) {
        const SgrState start = state_of_attr(start_attr, t);
        add(fgs, start.fg);
        add(bgs, start.bg);
    }
    ExactSearch e;
    for (const int fg : fgs)
        for (const int bg : bgs)
            for (int bold = 0; bold < (bold_style ? 2 : 1); ++bold)
                e.states.push_back({.fg = fg, .bg = bg, .bold = bold != 0});
    e.count = static_cast<int>(e.states.size());
    e.sgr.resize(static_cast<std::size_t>(e.count) * e.count);
    for (int a = 0; a < e.count; ++a)
        for (int b = 0; b < e.count; ++b)
            e.sgr[static_cast<std::size_t>(a) * e.count + b] =
                sgr_cost(e.states[a], e.states[b], t);
    return e;
}

int state_index(const ExactSearch& e, const SgrState& s) {
    for (int i = 0; i < e.count; ++i)
        if (e.states[i].fg == s.fg && e.states[i].bg == s.bg && e.states[i].bold == s.bold)
            return i;
    return -1;
}

std::size_t least_bytes(const Grid& g, int start_column, int start_row, int start_attr, int column,
                        int row, const TerminalStyle& t) {
    const ExactSearch e = exact_states(g, start_attr, t);
    const int n = e.count;
    const int start_state = start_attr >= 0 ? state_index(e, state_of_attr(start_attr, t)) : -1;
    // exits[x][s]: least cost with every row so far done, the cursor at
    // column x of `exit_row`, colours s. Before the first row: the start.
    std::vector<int> exits(static_cast<std::size_t>(columns + 1) * n, infinite);
    auto at = [n](int x, int s) { return static_cast<std::size_t>(x) * n + s; };
    for (int s = 0; s < n; ++s)
        if (start_state < 0 || s == start_state) exits[at(start_column, s)] = 0;
    int exit_row = start_row;
    std::vector<int> cost(static_cast<std::size_t>(columns + 2) * n);
    std::vector<int> written(static_cast<std::size_t>(columns + 2) * n);
    for (int r = 1; r <= rows; ++r) {
        int first = 0, last = 0;
        for (int c = 1; c <= columns; ++c) {
            if (!g.changed[r][c]) continue;
            if (first == 0) first = c;
            last = c;
        }
        if (first == 0) continue;
        std::fill(cost.begin(), cost.end(), infinite);
        std::vector<int> next_exits(static_cast<std::size_t>(columns + 1) * n, infinite);
        // Into the row at any column up to its first change.
        int way_in[columns + 1][columns + 1];
        for (int x = 1; x <= columns; ++x)
            for (int j = 1; j <= first; ++j)
                way_in[x][j] = exact_move(x, exit_row, j, r, t.bare_line_feed);
        for (int x = 1; x <= columns; ++x) {
            for (int s = 0; s < n; ++s) {
                const int here = exits[at(x, s)];
                if (here >= infinite) continue;
                for (int j = 1; j <= first; ++j) {
                    int& c = cost[at(j, s)];
                    c = std::min(c, here + way_in[x][j]);
                }
            }
        }
        // next_change[c]: the first changed cell at or after c; 0 when none.
        int next_change[columns + 2];
        next_change[columns + 1] = 0;
        for (int c = columns; c >= 1; --c)
            next_change[c] = g.changed[r][c] ? c : next_change[c + 1];
        // Past the last change only writing cells again, to move on.
        for (int c = 1; c <= columns; ++c) {
            const Look& l = g.after[r][c];
            const int glyph = static_cast<int>(l.glyph.size());
            // Moving on over cells that do not change.
            if (!g.changed[r][c] && c < last) {
                for (int s = 0; s < n; ++s) {
                    const int here = cost[at(c, s)];
                    if (here >= infinite) continue;
                    for (int j = c + 1; j <= next_change[c]; ++j) {
                        int& to = cost[at(j, s)];
                        to = std::min(to, here + exact_move(c, r, j, r, false));
                    }
                }
            }
            // Ready to write cell c in colours b.
            for (int b = 0; b < n; ++b) {
                int best = infinite;
                for (int a = 0; a < n; ++a)
                    if (cost[at(c, a)] < infinite)
                        best = std::min(best, cost[at(c, a)] + e.cost(a, b));
                written[at(c, b)] = best;
            }
            int run = c; // the last cell of the same look from c
            while (run < columns && same(g.after[r][run + 1], l))
                ++run;
            for (int b = 0; b < n; ++b) {
                if (!state_shows(e.states[b], l, t) || written[at(c, b)] >= infinite) continue;
                const int ready = written[at(c, b)];
                int& one = cost[at(c + 1, b)];
                one = std::min(one, ready + glyph);
                if (repeats(l, t)) {
                    for (int end = c + 1; end <= run; ++end) {
                        int& to = cost[at(end + 1, b)];
                        to = std::min(to, ready + glyph + control_length(end - c));
                    }
                }
            }
            // Erasing from c, which leaves the cursor there: in the colours
            // in force where the terminal erases in them, in any colours
            // where it erases in its own. It covers every change up to where
            // the cursor goes next, or the rest of the row's changes.
            if (c > last || !erases(l, t)) continue;
            for (int b = 0; b < n; ++b) {
                const bool fits = !t.kind.erase_in_colour || state_shows(e.states[b], l, t);
                const int ready = t.kind.erase_in_colour ? written[at(c, b)] : cost[at(c, b)];
                if (!fits || ready >= infinite) continue;
                if (last <= run) {
                    int& out = next_exits[at(c, b)];
                    out = std::min(out, ready + control_length(last - c + 1));
                }
                int last_change = c;
                for (int j = c + 1; j <= last; ++j) {
                    if (g.changed[r][j - 1]) last_change = j - 1;
                    if (last_change > run) break;
                    int& to = cost[at(j, b)];
                    to = std::min(to, ready + control_length(last_change - c + 1) +
                                          exact_move(c, r, j, r, false));
                }
            }
        }
        for (int c = last + 1; c <= columns + 1; ++c) {
            const int x = std::min(c, columns); // after the last column the cursor stays there
            for (int s = 0; s < n; ++s) {
                int& out = next_exits[at(x, s)];
                out = std::min(out, cost[at(c, s)]);
            }
        }
        exits.swap(next_exits);
        exit_row = r;
    }
    int best = infinite;
    for (int x = 1; x <= columns; ++x)
        for (int s = 0; s < n; ++s)
            if (exits[at(x, s)] < infinite)
                best = std::min(best, exits[at(x, s)] +
                                          exact_move(x, exit_row, column, row, t.bare_line_feed));
    return static_cast<std::size_t>(best);
}

Floor floor_without_scroll(std::span<const std::uint8_t, screen_bytes> before, int start_column,
                           int start_row, int start_attr,
                           std::span<const std::uint8_t, screen_bytes> after, int column, int row,
                           const TerminalStyle& t) {
    static Grid g;
    fill_grid(g, before, after, t.glyphs);
    Floor f;
    f.least = least_bytes(g, start_column, start_row, start_attr, column, row, t);
    f.paint = paint_floor(g, t);
    f.colours = colour_floor(g, start_attr, t);
    f.moves = move_floor(g, start_column, start_row, column, row, t, f.moves_exact);
    return f;
}

// ---------------------------------------------------------------------------
// Scrolling first: for each amount, each block of rows that the image shows
// moved by it, the region scrolled in the terminal's own colours (its new
// rows blank in them), then the rest from the top left corner where setting
// the region leaves the cursor.

bool row_moved(std::span<const std::uint8_t, screen_bytes> before,
               std::span<const std::uint8_t, screen_bytes> after, int row, int source,
               GlyphStyle glyphs) {
    for (int c = 1; c <= columns; ++c) {
        const int a = cell_offset(c, row), b = cell_offset(c, source);
        if (!same(look_of(before[b], before[b + 1], glyphs),
                  look_of(after[a], after[a + 1], glyphs)))
            return false;
    }
    return true;
}

int scroll_cost(int top, int bottom, int amount, const TerminalStyle& t) {
    // DECSTBM, with the default rows left out, and CSI r after.
    int cost = 3 + (top == 1 ? 0 : digits(top)) + (bottom == rows ? 0 : 1 + digits(bottom)) + 3;
    const int n = amount > 0 ? amount : -amount;
    if (t.kind.scroll_by_count) return cost + control_length(n);
    // IND or RI at the region's edge, from the top left corner.
    const int edge = amount > 0 ? bottom : top;
    return cost + 2 * n + std::min(up_down(1, edge, t.bare_line_feed), cup_length(edge, 1));
}

} // namespace

Floor frame_floor(const FloorScreen& before, std::span<const std::uint8_t, screen_bytes> after,
                  int column, int row, int bells, const TerminalStyle& terminal) {
    Floor best = floor_without_scroll(before.cells, before.column, before.row, before.attr, after,
                                      column, row, terminal);
    best.bells = static_cast<std::size_t>(bells);
    if (!terminal.kind.scroll_region) return best;
    for (int amount = -12; amount <= 12; ++amount) {
        if (amount == 0) continue;
        int start = 0;
        for (int r = 1; r <= rows + 1; ++r) {
            const int source = r + amount;
            const bool moved = r <= rows && source >= 1 && source <= rows &&
                               row_moved(before.cells, after, r, source, terminal.glyphs);
            if (moved) {
                if (start == 0) start = r;
                continue;
            }
            if (start == 0) continue;
            const int top = amount > 0 ? start : start + amount;
            const int bottom = amount > 0 ? r - 1 + amount : r - 1;
            start = 0;
            std::array<std::uint8_t, screen_bytes> shifted{};
            std::copy(before.cells.begin(), before.cells.end(), shifted.begin());
            for (int y = top; y <= bottom; ++y) {
                const int from = y + amount;
                for (int c = 1; c <= columns; ++c) {
                    const int at = cell_offset(c, y);
                    const bool inside = from >= top && from <= bottom;
                    shifted[at] = inside ? before.cells[cell_offset(c, from)] : ' ';
                    shifted[at + 1] =
                        inside ? before.cells[cell_offset(c, from) + 1] : default_attr;
                }
            }
            const auto prefix =
                static_cast<std::size_t>(scroll_cost(top, bottom, amount, terminal));
            // The painting alone first: most blocks are not worth the rest.
            static Grid g;
            fill_grid(g, shifted, after, terminal.glyphs);
            const std::size_t painting = prefix + paint_floor(g, terminal);
            if (painting >= best.least && painting >= best.bound() - best.bells) continue;
            Floor f =
                floor_without_scroll(shifted, 1, 1, default_attr, after, column, row, terminal);
            f.least += prefix;
            f.moves += prefix;
            if (f.least < best.least) {
                best.least = f.least;
                best.least_scrolled = true;
            }
            if (f.bound() < best.bound() - best.bells) {
                best.paint = f.paint;
                best.colours = f.colours;
                best.moves = f.moves;
                best.moves_exact = f.moves_exact;
                best.bound_scrolled = true;
            }
        }
    }
    return best;
}
