// The session's keys and the screens it should show: the editor run in this
// process on a scripted end that takes the console image each time the
// editor waits for a key, as the terminal end sends a frame then.
#include "bench/session_expected.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/session_folder.h"
#include "bench/session_keys.h"
#include "console/end.h"
#include "editor/entry.h"
#include "terminal/present.h"
#include "tools/fixture.h"

namespace {

using namespace session_keys;

struct SessionStep {
    const SessionKey* key;
    int times;
};

// The counts add up to 47 keys, so a full run of this session gives 48 screens.
constexpr SessionStep session_steps[] = {
    {.key = &down, .times = 20},  {.key = &enter, .times = 1},     {.key = &right, .times = 1},
    {.key = &plus, .times = 10},  {.key = &f3, .times = 1},        {.key = &plus, .times = 5},
    {.key = &escape, .times = 1}, {.key = &page_down, .times = 5}, {.key = &escape, .times = 1},
    {.key = &f10, .times = 1},    {.key = &yes, .times = 1},
};

// The replay's state: the keys, where it stands in them, the screens so far.
const std::vector<SessionKey>* replay_keys = nullptr;
std::vector<ExpectedScreen>* replay_screens = nullptr;
// next_byte is 0 between keys and not 0 only inside a key of more than one byte; taking a screen
// and reporting a waiting key both depend on that.
std::size_t next_key = 0, next_byte = 0;
int bells_since = 0;

void take_screen() {
    ExpectedScreen s;
    const auto image = console_image();
    std::copy(image.begin(), image.end(), s.image.begin());
    const ConsoleWindow w = console_window();
    // The console's cursor is counted from 1 within its window, hence the - 1: column 1 in a
    // window whose left edge is 11 is screen column 11.
    s.column = w.left + console_cursor_column() - 1;
    s.row = w.top + console_cursor_row() - 1;
    s.bells = bells_since;
    bells_since = 0;
    replay_screens->push_back(s);
}

// Gives the script one byte a call. An extended key takes two calls, 0 and then its scan code, and
// only the first takes a screen, so there is one screen per key however long the key is.
int replay_read_key() {
    if (next_key >= replay_keys->size()) {
        std::fputs("bench: the session ran out of keys before the editor ended\n", stderr);
        std::exit(2);
    }
    if (next_byte == 0) take_screen();
    const SessionKey& key = (*replay_keys)[next_key];
    const int b = key.pc[next_byte++];
    if (next_byte == key.pc_length) {
        ++next_key;
        next_byte = 0;
    }
    return b;
}

// True only when the rest of a begun key is still to be read. Between keys it says nothing waits,
// though the script may hold more.
bool replay_key_waiting() {
    return next_byte != 0;
}
void replay_bell() {
    ++bells_since;
}
bool replay_display_usable() {
    return true;
}
// Takes the screen the last key left, which no later read would record: this is the one beyond the
// number of keys.
void replay_finish(std::string_view) {
    take_screen();
}

constexpr ConsoleEnd replay_end{
    .read_key = replay_read_key,
    .key_waiting = replay_key_waiting,
    .bell = replay_bell,
    .display_usable = replay_display_usable,
    .finish = replay_finish,
};

// The cells of `after` that look different from `before`.
void count_changes(std::span<const std::uint8_t, screen_bytes> before, ExpectedScreen& after) {
    after.cells = 0;
    // A cell is two bytes of the image, so the step is 2 and a cell counts once even if both bytes
    // differ.
    for (int at = 0; at < screen_bytes; at += 2) {
        if (cell_differs(before[at], before[at + 1], after.image[at], after.image[at + 1])) {
            ++after.cells;
        }
    }
}

} // namespace

std::vector<SessionKey> standard_session() {
    std::vector<SessionKey> keys;
    for (const SessionStep& step : session_steps) {
        for (int i = 0; i < step.times; ++i)
            keys.push_back(*step.key);
    }
    return keys;
}

bool write_demo_file(const char* path) {
    SaveSet set{};
    make_demo_set(set);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(set.data(), sizeof set, 1, f) == 1;
    // The file is closed even after a failed write, and the close must succeed too, since buffered
    // bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Not for use by two threads at once: the replay state is shared by the whole file, and the
// process's working folder changes during the run. Failures end the process instead of returning.
std::vector<ExpectedScreen> expected_screens(const std::vector<SessionKey>& keys,
                                             const char* folder) {
    std::vector<ExpectedScreen> screens;
    replay_keys = &keys;
    replay_screens = &screens;
    next_key = next_byte = 0;
    bells_since = 0;
    char here[4096];
    // The order matters: the old folder is noted before leaving it, and the demo file's relative
    // name lands in `folder` only after chdir.
    if (!getcwd(here, sizeof here) || chdir(folder) != 0 || !write_demo_file("SAVEGAME.WC2")) {
        std::fprintf(stderr, "bench: cannot make the demo file in %s\n", folder);
        std::exit(2);
    }
    console_reset();
    console_attach_end(&replay_end);
    char program[] = "quilon";
    char* argv[] = {program, nullptr};
    // Being static, the one session object serves every call and stays out of the stack frame.
    static EditorSession editor;
    run_editor(editor, 1, argv);
    std::remove("SAVEGAME.WC2");
    std::remove("SAVEGAME.WBK");
    if (chdir(here) != 0) std::exit(2);

    // A cleared terminal: blanks in its own colours, as present_clear leaves it.
    ShownScreen cleared;
    // Only the cells in `cleared` are wanted; the output written to this small buffer is dropped.
    std::array<char, 64> room{};
    FrameBuffer ignored{.room = room};
    present_clear(cleared, screen_columns, screen_rows, ignored);
    for (std::size_t i = 0; i < screens.size(); ++i) {
        count_changes(i == 0 ? std::span<const std::uint8_t, screen_bytes>(cleared.cells)
                             : std::span<const std::uint8_t, screen_bytes>(screens[i - 1].image),
                      screens[i]);
    }
    return screens;
}

// Plays the three key lists as one run; `leave` is there to end the editor, and its screens are
// dropped. With 2 keys in reach and 5 typed, screens 0 to 2 become `reach` and screen 7 is
// `settled`. `ok` stays false if the folder could not be made or the run gave too few screens.
ExpectedAlong expected_along(const std::vector<SessionKey>& reach,
                             const std::vector<SessionKey>& typed,
                             const std::vector<SessionKey>& leave) {
    ExpectedAlong e;
    std::vector<SessionKey> keys = reach;
    keys.insert(keys.end(), typed.begin(), typed.end());
    keys.insert(keys.end(), leave.begin(), leave.end());
    RunFolder folder;
    if (folder.path.empty()) return e;
    const std::vector<ExpectedScreen> screens = expected_screens(keys, folder.path.c_str());
    const std::size_t settled = reach.size() + typed.size();
    if (screens.size() <= settled) return e;
    e.reach.assign(screens.begin(),
                   screens.begin() + static_cast<std::ptrdiff_t>(reach.size() + 1));
    e.settled = screens[settled];
    e.ok = true;
    return e;
}
