// A model of an xterm-like terminal of 80 x 25, fed with what the editor sends
// through the pseudo-terminal: text in UTF-8, the cursor moves, colours,
// clears, repeats, erases, a scrolled region and the modes the terminal end
// uses, and the answer xterm gives to a cursor position request. It tells the
// benchmark when the terminal shows a console image completely, so a frame is
// known to be done without trusting how the bytes were cut into reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "console/console.h"

struct ModelCell {
    std::array<char, 4> glyph{' '};
    std::uint8_t length = 1;
    std::int8_t fg = -1; // PC colour 0..15, -1 for the terminal's own
    std::int8_t bg = -1; // PC colour 0..7, -1 for the terminal's own
};

// Where the bytes sent go, counted by kind.
enum class ByteKind : std::uint8_t {
    changed_text, // the characters of cells that now look different: the least possible
    same_text,    // characters written over cells that already looked so
    moves,        // cursor moves: CUP, CUU, CUD, CUF, CUB, CHA, VPA, CR, LF, BS
    colours,      // SGR
    cursor_shown, // the cursor hidden and shown again
    other,        // modes, clearing, character set, bell
};
inline constexpr int byte_kinds = 6;

struct TerminalModel {
    std::array<ModelCell, screen_columns * screen_rows> cells{};
    int column = 1, row = 1;
    bool cursor_visible = true;
    int fg = -1, bg = -1;
    bool bold = false;
    int bells = 0;
    int top = 1, bottom = screen_rows; // the scrolled region
    bool application_cursor = false;   // DECCKM: the arrows then send SS3, not CSI
    ModelCell last{};                  // the character just written, for REP
    bool have_last = false;
    std::string replies; // what the terminal answers, for the caller to send back
    std::array<std::size_t, byte_kinds> bytes{};
    int unknown = 0;           // sequences this model does not know
    std::string first_unknown; // the first of them, for the report

    // The parser's state between two reads.
    enum class State : std::uint8_t { ground, escape, csi, charset } state = State::ground;
    std::string params;
    std::size_t sequence_length = 0; // bytes of the escape sequence so far
    std::array<char, 4> utf8{};
    int utf8_have = 0, utf8_need = 0;
};

void model_feed(TerminalModel& model, std::span<const std::uint8_t> bytes);
// True when the terminal shows the console image (a blank's text colour
// does not show) with the cursor visible at (column, row) of the screen.
bool model_shows(const TerminalModel& model, std::span<const std::uint8_t, screen_bytes> image,
                 int column, int row);
// What differs from the image, for a report when a frame never completes.
std::string model_difference(const TerminalModel& model,
                             std::span<const std::uint8_t, screen_bytes> image, int column,
                             int row);
