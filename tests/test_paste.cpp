// Keys that are already waiting when a screen would draw (a paste, a held
// key): every key still acts, in order, and the screen ends exactly as if
// each key had been drawn in turn, on the summary, the pilot display and
// every data view.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/console.h"
#include "console/script.h"
#include "editor/summary.h"
#include "tests/support.h"
#include "tools/fixture.h"

namespace {

std::string times(std::string_view key, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += key;
    return out;
}

struct Outcome {
    std::array<std::uint8_t, screen_bytes> screen{};
    SaveSet working{};
};

// The keys that leave from the screen a paste ended on, without saving.
constexpr std::string_view leave_summary = "<F10>y";
constexpr std::string_view leave_pilot = "<Esc><F10>y";
constexpr std::string_view leave_view = "<Esc><Esc><F10>y";

// Runs the summary on `typed`, then `pasted`, then `leave`; with `at_once`
// the pasted keys arrive all at once, as a paste does, so all but the first
// are waiting whenever a screen would draw. The screen is taken when the
// first key after the paste is read.
Outcome run_paste(const SaveSet& set, const std::string& typed, const std::string& pasted,
                  std::string_view leave, bool at_once) {
    const std::string script = typed + pasted + std::string(leave);
    const int typed_bytes = static_cast<int>(keys(typed).size());
    const int pasted_bytes = static_cast<int>(keys(pasted).size());
    Outcome out;
    start_script(script);
    load_into_editor(set);
    if (at_once) script_paste_at(typed_bytes, pasted_bytes);
    script_capture_before(typed_bytes + pasted_bytes, out.screen);
    run_summary(editor);
    out.working = editor.working_copy;
    return out;
}

TEST(Paste, WaitingKeysAllActAndTheScreenEndsAsIfEachWasDrawn) {
    SaveSet set{};
    make_demo_set(set);
    struct Case {
        const char* what;
        std::string typed, pasted;
        std::string_view leave;
    };
    // clang-format off
    const Case cases[] = {
        // what                      typed                pasted                                               leave
        {"summary",                  "",                  times("<Down>", 37) + times("<Up>", 5),              leave_summary},
        {"into the pilot display",   "",                  "<Enter><Right>" + times("+", 300) + "<Left><Down>*", leave_pilot},
        {"marks and edits",          "<Enter>",           times("<Right><Down>+<Left><Down>-", 7) + "<Up>*",   leave_pilot},
        {"section 1 edits",          "<Enter><Right>",    times("+", 200) + times("-", 50) + "<Down>+",        leave_pilot},
        {"digits and games",         "<Enter>",           "3<PgUp><PgUp><Right><Down>4",                       leave_pilot},
        {"recap",                    "<Enter><F2>",       times("<PgDn>", 4) + "7<PgUp>",                      leave_view},
        {"primary dump",             "<Enter><F3>",       times("+", 30) + times("-", 3) + "<PgDn>",           leave_view},
        {"secondary dump",           "<Enter><F4>",       times("Q", 3) + "I",                                 leave_view},
        {"fixed values",             "<Enter><F5>",       times("<PgDn>", 6) + "2",                            leave_view},
        {"from a view to the summary", "<Enter>",         "<F3>++<Esc><Right>" + times("+", 40) + "<Esc><Down>", leave_summary},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome one_by_one = run_paste(set, c.typed, c.pasted, c.leave, false);
        const Outcome pasted = run_paste(set, c.typed, c.pasted, c.leave, true);
        EXPECT_TRUE(pasted.screen == one_by_one.screen);
        EXPECT_TRUE(pasted.working == one_by_one.working);
    }
    // Three hundred '+' on the missions of game 0 are three hundred steps.
    const Outcome pasted = run_paste(set, "<Enter><Right>", times("+", 300), leave_pilot, true);
    EXPECT_EQ(get_word(pasted.working[0], field::missions),
              get_word(set[0], field::missions) + 300);
}

} // namespace
