// The table of terminal kinds by the name in TERM. A name says what the
// terminal's own description in the terminal database (ncurses 6.4, or the
// one the terminal ships) promises: ech (erase characters), bce (erasing in
// the background colour), csr (a scroll region) and indn (scrolling by a
// count). A name that is not here gets none of it, so nothing new is ever
// sent to a terminal nobody has described.
#include "terminal/terminal_kinds.h"

#include <cstdint>
#include <string_view>

namespace {

enum class Match : std::uint8_t {
    exact,  // the name alone
    family, // the name alone, or followed by "-" or "." and anything
    prefix, // any name that starts with it
};

struct KindEntry {
    std::string_view name;
    Match match;
    TerminalKind kind;
};

constexpr TerminalKind all_of_it{
    .erase = true, .erase_in_colour = true, .scroll_region = true, .scroll_by_count = true};
// The same and a stack of window titles: xterm has kept one since patch 251,
// tmux keeps one for each pane, VTE's terminals push and pop on 22 and 23
// with 0 or 2. GNU screen, rxvt and the Linux console keep none.
constexpr TerminalKind all_of_it_and_titles{.erase = true,
                                            .erase_in_colour = true,
                                            .scroll_region = true,
                                            .scroll_by_count = true,
                                            .title_stack = true};
constexpr TerminalKind region_only{.scroll_region = true};

// The first entry that matches decides, so the odd members of a family come
// before it.
constexpr KindEntry kinds[] = {
    // kitty's own description has ech, csr and indn, and says in so many
    // words that it leaves bce out: erasing only in the terminal's own colours.
    {.name = "xterm-kitty",
     .match = Match::exact,
     .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true, .title_stack = true}},
    // The descriptions of old xterms and of terminals that borrow the name
    // (xterm-color, -mono, -r5, -r6, -old, -bold, -pcolor, -24) have csr and
    // nothing more; xterm-8bit and xterm-basic have ech and bce but no indn.
    {.name = "xterm-color", .match = Match::exact, .kind = region_only},
    {.name = "xterm-mono", .match = Match::exact, .kind = region_only},
    {.name = "xterm-r5", .match = Match::exact, .kind = region_only},
    {.name = "xterm-r6", .match = Match::exact, .kind = region_only},
    {.name = "xterm-old", .match = Match::exact, .kind = region_only},
    {.name = "xterm-bold", .match = Match::exact, .kind = region_only},
    {.name = "xterm-pcolor", .match = Match::exact, .kind = region_only},
    {.name = "xterm-24", .match = Match::exact, .kind = region_only},
    {.name = "xterm-8bit",
     .match = Match::exact,
     .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true}},
    {.name = "xterm-basic",
     .match = Match::exact,
     .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true}},
    // xterm itself and the rest of its family (xterm-256color, -16color,
    // -88color, -direct, -new, -debian...): bce, ech, csr, indn.
    {.name = "xterm", .match = Match::family, .kind = all_of_it_and_titles},
    // The Linux console, under every name its descriptions have (linux,
    // linux-16color, linux2.6, linux3.0...): ech and bce, csr with IND and RI
    // but no SU or SD, and no REP (console_codes lists none), so it is not
    // even asked.
    {.name = "linux",
     .match = Match::prefix,
     .kind = {.erase = true,
              .erase_in_colour = true,
              .scroll_region = true,
              .may_repeat = false,
              .linux_console = true}},
    // GNU screen and tmux: both erase characters and scroll by a count,
    // but neither is described as erasing in the background colour, and screen does not unless told
    // to (defbce, which the screen-bce names say).
    {.name = "screen-bce", .match = Match::exact, .kind = all_of_it},
    {.name = "screen-256color-bce", .match = Match::exact, .kind = all_of_it},
    {.name = "screen",
     .match = Match::family,
     .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true}},
    {.name = "tmux",
     .match = Match::family,
     .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true, .title_stack = true}},
    // rxvt-unicode has ech, bce, csr, indn; older rxvts csr only.
    {.name = "rxvt-unicode", .match = Match::family, .kind = all_of_it},
    {.name = "rxvt", .match = Match::family, .kind = region_only},
    // VTE's terminals (GNOME Terminal and others): the vte names have all
    // four; the gnome names ech, bce and csr, no indn.
    {.name = "vte", .match = Match::family, .kind = all_of_it_and_titles},
    {.name = "gnome",
     .match = Match::family,
     .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true, .title_stack = true}},
    {.name = "konsole", .match = Match::family, .kind = all_of_it},
    {.name = "alacritty", .match = Match::family, .kind = all_of_it},
    {.name = "foot", .match = Match::family, .kind = all_of_it},
    {.name = "putty", .match = Match::family, .kind = all_of_it},
    {.name = "st", .match = Match::family, .kind = all_of_it},
    {.name = "mintty", .match = Match::family, .kind = all_of_it},
    {.name = "ms-terminal", .match = Match::family, .kind = all_of_it},
    {.name = "mlterm", .match = Match::family, .kind = all_of_it},
    // A terminal that cannot even place the cursor is not asked anything.
    {.name = "dumb", .match = Match::exact, .kind = {.may_repeat = false}},
    // iTerm2's description has bce, csr and indn, but no ech.
    {.name = "iterm2",
     .match = Match::family,
     .kind = {.scroll_region = true, .scroll_by_count = true}},
};

bool matches(const KindEntry& entry, std::string_view term) {
    if (term == entry.name) return true;
    if (entry.match == Match::exact || !term.starts_with(entry.name)) return false;
    if (entry.match == Match::prefix) return true;
    const char next = term[entry.name.size()];
    return next == '-' || next == '.';
}

} // namespace

TerminalKind terminal_kind(const char* term) {
    if (!term || !*term) return {.may_repeat = false};
    const std::string_view name(term);
    for (const KindEntry& entry : kinds) {
        if (matches(entry, name)) return entry.kind;
    }
    return {};
}
