// The rule every screen keeps with keys that are already waiting: nothing is
// drawn while they wait, only noted, and the whole screen is drawn once they
// are taken. The screen drawn then is the one drawing each key in turn would
// have left, so a paste costs one drawing rather than one a key.
#pragma once

#include "console/console.h"

struct DeferredDraw {
    bool stale = false; // the screen on show is behind what the keys did

    // Before part of the screen is drawn over what it shows: false while keys
    // wait, or once the screen is stale, and then the whole screen is due.
    bool may_draw_part() {
        stale = stale || console_key_waiting();
        return !stale;
    }
    // Before the whole screen is drawn: false while keys still wait.
    bool may_draw_whole() {
        stale = console_key_waiting();
        return !stale;
    }
    // The screen was drawn over by another (a screen it opened): all of it is due.
    void drawn_over() { stale = true; }
};
