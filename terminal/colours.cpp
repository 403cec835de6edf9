// Colour changes (colours.h), each form written by one routine over a sink
// (sequences.h), so the length chosen by is the length sent.
#include "terminal/colours.h"

#include "console/vga_palette.h"
#include "terminal/sequences.h"

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI's.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool is_bold(int attr, const TerminalStyle& style) {
    return style.colours == ColourStyle::bold && attr != default_attr && (attr & 0x08) != 0;
}

// A 24-bit colour after its SGR introducer: "38;2;" for text, "48;2;" for
// background; the PC colour as the VGA palette has it.
template <class Out> void put_rgb(Out& out, std::string_view introducer, int pc_colour) {
    const std::uint32_t rgb = vga_palette_rgb[static_cast<std::size_t>(pc_colour)];
    out.text(introducer);
    out.number(static_cast<int>(rgb >> 16));
    out.text(";");
    out.number(static_cast<int>((rgb >> 8) & 0xFF));
    out.text(";");
    out.number(static_cast<int>(rgb & 0xFF));
}

// SGR parameters that set the text colour, the background or both, without
// a reset; `first` says whether a parameter has been written before.
template <class Out>
void put_pair(Out& out, int attr, const TerminalStyle& style, bool text, bool back, bool& first) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    auto separator = [&first, &out] {
        if (!first) out.text(";");
        first = false;
    };
    if (text) {
        separator();
        if (style.colours == ColourStyle::truecolour) {
            put_rgb(out, "38;2;", fg);
        } else if (style.colours == ColourStyle::bold || fg < 8) {
            out.number(30 + ansi_of_pc[fg & 7]);
        } else {
            out.number(90 + ansi_of_pc[fg & 7]);
        }
    }
    if (back) {
        separator();
        if (style.colours == ColourStyle::truecolour) {
            put_rgb(out, "48;2;", bg);
        } else {
            out.number(40 + ansi_of_pc[bg]);
        }
    }
}

// What differs between two colour pairs, as the style shows them.
struct Differs {
    bool bold, text, back;
};

Differs differs(int from, int to, const TerminalStyle& style) {
    return {.bold = is_bold(from, style) != is_bold(to, style),
            .text = style.colours == ColourStyle::bold ? (from & 0x07) != (to & 0x07)
                                                       : (from & 0x0F) != (to & 0x0F),
            .back = (from & 0x70) != (to & 0x70)};
}

template <class Out> void put_change(Out& out, const ColourChange& c, const TerminalStyle& style) {
    switch (c.form) {
    case ColourChange::Form::none: return;
    case ColourChange::Form::reset: {
        if (c.to == default_attr) {
            out.text("\x1b[m");
            return;
        }
        // The reset as an empty first parameter ("CSI ; 44 m"), unless
        // nothing needs resetting.
        out.text("\x1b[");
        if (c.from != default_attr) out.text(";");
        bool first = true;
        if (is_bold(c.to, style)) {
            out.text("1");
            first = false;
        }
        put_pair(out, c.to, style, true, true, first);
        out.text("m");
        return;
    }
    case ColourChange::Form::change: {
        const Differs d = differs(c.from, c.to, style);
        out.text("\x1b[");
        bool first = true;
        if (d.bold) {
            out.text(is_bold(c.to, style) ? "1" : "22");
            first = false;
        }
        put_pair(out, c.to, style, d.text, d.back, first);
        out.text("m");
        return;
    }
    }
}

int change_length(const ColourChange& c, const TerminalStyle& style) {
    Counted counted;
    put_change(counted, c, style);
    return counted.length;
}

} // namespace

ColourChange plan_colours(int from, int to, const TerminalStyle& style) {
    ColourChange reset{.from = from, .to = to, .form = ColourChange::Form::reset};
    if (from == to) return {.from = from, .to = to};
    reset.length = change_length(reset, style);
    if (to == default_attr || from < 0 || from == default_attr) return reset;
    // From one colour pair to another: only the parts that change, when
    // that is shorter.
    const Differs d = differs(from, to, style);
    if (!d.bold && !d.text && !d.back) return {.from = from, .to = to}; // only the blink bit
    ColourChange change{.from = from, .to = to, .form = ColourChange::Form::change};
    change.length = change_length(change, style);
    return change.length < reset.length ? change : reset;
}

void put_colours(FrameBuffer& out, const ColourChange& change, const TerminalStyle& style) {
    Written written{.out = out};
    put_change(written, change, style);
}
