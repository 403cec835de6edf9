// The table of terminal kinds by the name in TERM. A name says what the
// terminal's own description in the terminal database (ncurses 6.4, or the
// one the terminal ships) promises: ech (erase characters), bce (erasing in
// the background colour), csr (a scroll region) and indn (scrolling by a
// count). A name that is not here gets none of it, so nothing new is ever
// sent to a terminal nobody has described.
#include "terminal/terminal_kinds.h"

#include <string_view>

namespace {

struct KindEntry {
    std::string_view name;
    bool family; // the name alone, or followed by "-" or "." and anything
    TerminalKind kind;
};

constexpr TerminalKind all_of_it{
    .erase = true, .erase_in_colour = true, .scroll_region = true, .scroll_by_count = true};
constexpr TerminalKind region_only{.scroll_region = true};

// The first entry that matches decides, so the odd members of a family come
// before it.
constexpr KindEntry kinds[] = {
    // kitty's own description has ech, csr and indn, and says in so many
    // words that it leaves bce out: erasing only in the terminal's own colours.
    {.name = "xterm-kitty",
     .family = false,
     .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true}},
    // The descriptions of old xterms and of terminals that borrow the name
    // (xterm-color, -mono, -r5, -r6, -old, -bold, -pcolor, -24) have csr and
    // nothing more; xterm-8bit and xterm-basic have ech and bce but no indn.
    {.name = "xterm-color", .family = false, .kind = region_only},
    {.name = "xterm-mono", .family = false, .kind = region_only},
    {.name = "xterm-r5", .family = false, .kind = region_only},
    {.name = "xterm-r6", .family = false, .kind = region_only},
    {.name = "xterm-old", .family = false, .kind = region_only},
    {.name = "xterm-bold", .family = false, .kind = region_only},
    {.name = "xterm-pcolor", .family = false, .kind = region_only},
    {.name = "xterm-24", .family = false, .kind = region_only},
    {.name = "xterm-8bit",
     .family = false,
     .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true}},
    {.name = "xterm-basic",
     .family = false,
     .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true}},
    // xterm itself and the rest of its family (xterm-256color, -16color,
    // -88color, -direct, -new, -debian...): bce, ech, csr, indn.
    {.name = "xterm", .family = true, .kind = all_of_it},
    // The Linux console: ech and bce, csr with IND and RI but no SU or SD,
    // and no REP (console_codes lists none), so it is not even asked.
    {.name = "linux",
     .family = true,
     .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true, .may_repeat = false}},
    // GNU screen and tmux: both erase characters and scroll by a count
    // (tried here with screen 4.9 and tmux 3.3a), but neither is described
    // as erasing in the background colour, and screen does not unless told
    // to (defbce, which the screen-bce names say).
    {.name = "screen-bce", .family = false, .kind = all_of_it},
    {.name = "screen-256color-bce", .family = false, .kind = all_of_it},
    {.name = "screen",
     .family = true,
     .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true}},
    {.name = "tmux",
     .family = true,
     .kind = {.erase = true, .scroll_region = true, .scroll_by_count = true}},
    // rxvt-unicode has ech, bce, csr, indn; older rxvts csr only.
    {.name = "rxvt-unicode", .family = true, .kind = all_of_it},
    {.name = "rxvt", .family = true, .kind = region_only},
    // VTE's terminals (GNOME Terminal and others): the vte names have all
    // four; the gnome names ech, bce and csr, no indn.
    {.name = "vte", .family = true, .kind = all_of_it},
    {.name = "gnome",
     .family = true,
     .kind = {.erase = true, .erase_in_colour = true, .scroll_region = true}},
    {.name = "konsole", .family = true, .kind = all_of_it},
    {.name = "alacritty", .family = true, .kind = all_of_it},
    {.name = "foot", .family = true, .kind = all_of_it},
    {.name = "putty", .family = true, .kind = all_of_it},
    {.name = "st", .family = true, .kind = all_of_it},
    {.name = "mintty", .family = true, .kind = all_of_it},
    {.name = "ms-terminal", .family = true, .kind = all_of_it},
    {.name = "mlterm", .family = true, .kind = all_of_it},
    // A terminal that cannot even place the cursor is not asked anything.
    {.name = "dumb", .family = false, .kind = {.may_repeat = false}},
    // iTerm2's description has bce, csr and indn, but no ech.
    {.name = "iterm2", .family = true, .kind = {.scroll_region = true, .scroll_by_count = true}},
};

bool matches(const KindEntry& entry, std::string_view term) {
    if (term == entry.name) return true;
    if (!entry.family || !term.starts_with(entry.name) || term.size() == entry.name.size()) {
        return false;
    }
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

void apply_kind(TerminalStyle& style, const TerminalKind& kind) {
    style.erase = kind.erase;
    style.erase_in_colour = kind.erase_in_colour;
    style.scroll_region = kind.scroll_region;
    style.scroll_by_count = kind.scroll_by_count;
}
