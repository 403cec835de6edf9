// What the terminal end takes from the name in TERM: one table, the first
// entry that matches deciding, families by a "-" or "." after the name, the
// Linux console under every name that starts with "linux".
#include <gtest/gtest.h>

#include "terminal/terminal_kinds.h"

namespace {

// Each row pairs a name with the seven answers expected for it. The checks are EXPECT, not ASSERT,
// so one wrong flag hides neither the other flags nor the later rows.
TEST(TerminalKinds, EachNameGetsWhatItsDescriptionPromises) {
    struct Case {
        const char* term;
        // Rows fill these by position and all are bool, so a flag added or moved here shifts the
        // answers without a compile error unless every row changes too.
        bool erase, erase_in_colour, scroll_region, scroll_by_count, may_repeat, linux_console,
            title_stack;
    };
    // Near neighbours pin the matching order: "xterm-kitty" differs from "xterm" only in
    // erase_in_colour, so the family's entry must not catch it first, while "xtermish" gets the
    // same answers as "vt100".
    const Case cases[] = {
        {"xterm", true, true, true, true, true, false, true},
        {"xterm-256color", true, true, true, true, true, false, true},
        {"xterm-kitty", true, false, true, true, true, false, true},
        {"xterm-r6", false, false, true, false, true, false, false},
        {"xterm-8bit", true, true, true, false, true, false, false},
        {"xtermish", false, false, false, false, true, false, false}, // not of the family
        {"linux", true, true, true, false, false, true, false},
        {"linux-16color", true, true, true, false, false, true, false},
        {"linux2.6", true, true, true, false, false, true, false},
        {"screen", true, false, true, true, true, false, false},
        {"screen-bce", true, true, true, true, true, false, false},
        {"screen.xterm-256color", true, false, true, true, true, false, false},
        {"tmux-256color", true, false, true, true, true, false, true},
        {"iterm2", false, false, true, true, true, false, false},
        {"dumb", false, false, false, false, false, false, false},
        {"vt100", false, false, false, false, true, false, false},
        {"vte-256color", true, true, true, true, true, false, true},
        {"gnome-256color", true, true, true, false, true, false, true},
        {"", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const TerminalKind k = terminal_kind(c.term);
        EXPECT_EQ(k.erase, c.erase);
        EXPECT_EQ(k.erase_in_colour, c.erase_in_colour);
        EXPECT_EQ(k.scroll_region, c.scroll_region);
        EXPECT_EQ(k.scroll_by_count, c.scroll_by_count);
        EXPECT_EQ(k.may_repeat, c.may_repeat);
        EXPECT_EQ(k.linux_console, c.linux_console);
        EXPECT_EQ(k.title_stack, c.title_stack);
    }
    // A null name must be accepted. may_repeat is the telling flag: it is true for "vt100" but
    // false for "", so null counts as no name.
    EXPECT_FALSE(terminal_kind(nullptr).may_repeat);
}

} // namespace
