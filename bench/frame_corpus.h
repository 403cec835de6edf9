// A fixed corpus of frames to hold the presenter to its bytes: the screens of
// two sessions of the editor and seeded random changes like the program's
// own, composed for every style the terminal end can set up. The same
// corpus always gives the same frames, so its bytes before and after a
// change to the presenter can be compared byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/session_expected.h"
#include "console/console.h"
#include "terminal/present.h"

using CorpusImage = std::array<std::uint8_t, screen_bytes>;

// Through every screen a player can reach: the summary, the pilot display
// and its edits, F1 to F5 and back, the pages of the dumps, F10 and its
// question. PC key bytes only: the screens are composed in this process.
std::vector<SessionKey> every_screen_session();

// Screens like the program's, changed in one of six ways (`how` 0 to 5):
// a whole new screen, one cell, a line of text, a run of one character, a
// block of rows moved up or down, a few scattered cells in one row.
void change_screen(CorpusImage& image, std::mt19937& random, int how);

// One step of a seeded run of random frames: the image changed (a whole new
// screen every 17th step) and where the cursor goes.
struct RandomStep {
    int column = 1, row = 1;
};
RandomStep next_random_frame(CorpusImage& image, std::mt19937& random, int step);

// A style the terminal end can give the presenter, and its name.
struct CorpusStyle {
    std::string name;
    TerminalStyle style;
};
// Every combination of what the kinds of terminal have (as the table of
// kinds tells them apart), what a terminal answers about repeats, the
// colours, the characters and the line feed.
std::vector<CorpusStyle> corpus_styles();

// One frame of the corpus: its bytes, and the screen it was composed for.
struct CorpusFrame {
    std::string_view bytes;
    std::string_view run; // which run of the style it belongs to
    int index = 0;        // within the run
};

// Composes the corpus in one style and hands every frame to `take`: the
// sessions' screens from a cleared terminal, then `random_frames` seeded
// random frames on each of a few terminal sizes.
void compose_corpus(const TerminalStyle& style,
                    const std::vector<std::vector<ExpectedScreen>>& sessions, int random_frames,
                    const std::function<void(const CorpusFrame&)>& take);
