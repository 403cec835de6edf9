// Colour changes as SGR in the three colour styles: from the colours in
// force to a cell's, the shorter of a change of only the parts that differ
// and a reset followed by the whole pair, chosen by one routine that
// measures each by the code that writes it. Attribute 0x07 stands for the
// terminal's own colours (SGR 0); every other attribute is a PC colour pair.
#pragma once

#include <cstdint>

#include "terminal/present.h"

struct ColourChange {
    enum class Form : std::uint8_t {
        none,   // nothing to send: the same colours on screen
        reset,  // SGR 0, then the pair
        change, // only what differs
    };
    int from = -1, to = -1; // -1: not known
    Form form = Form::none;
    int length = 0;
};

ColourChange plan_colours(int from, int to, const TerminalStyle& style);
void put_colours(FrameBuffer& out, const ColourChange& change, const TerminalStyle& style);
