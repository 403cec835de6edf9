// The whole editor on the scripted console: a saved-games image and a key
// sequence, from the command line through the summary, the pilot display,
// its views and edits, to the end. Input of 15048 bytes or more is an image
// followed by keys; a shorter input is keys on the demo file. When the keys
// run out, ESC and N are typed until the editor ends (N answers the quit
// question), so every run comes back. Afterwards: the frame is where it was
// drawn, only the editable fields of games in use differ from the image,
// edited values lie in their ranges, nothing differs without the changes
// flag, and the files on disk are the image (no save) or the backup the
// image and the save file the working copy.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <unistd.h>

#include "console/console.h"
#include "console/script.h"
#include "editor/entry.h"
#include "fuzz/fuzz_check.h"
#include "savedata/campaign.h"
#include "savedata/slot.h"
#include "tools/fixture.h"

namespace {

constexpr std::uint8_t tail_keys[] = {27, 'n'};
// Keys past this are not typed: every screen is a few keys deep, and a long
// run of keys would only slow the fuzzer down.
constexpr std::size_t most_keys = 1024;

// Slot offsets an edit may change: missions and kills (67..70), campaign to
// debriefing (136..147).
bool editable(int offset) {
    return (offset >= field::missions.offset && offset < field::kills.offset + 2) ||
           (offset >= field::campaign.offset && offset < field::debriefing.offset + 2);
}

EditorSession editor; // the session of the run being checked
SaveSet image;
SaveSet demo;

bool read_whole(const char* path, SaveSet& into, bool& exists) {
    std::FILE* in = std::fopen(path, "rb");
    exists = in != nullptr;
    if (!in) return false;
    const std::size_t got = std::fread(into.data(), 1, sizeof into, in);
    const bool at_end = std::fgetc(in) == EOF;
    std::fclose(in);
    return got == sizeof into && at_end;
}

void write_image(const SaveSet& set) {
    std::FILE* out = std::fopen("F.WC2", "wb");
    fuzz_check(out != nullptr, "the image can be written for the run");
    fuzz_check(std::fwrite(set.data(), sizeof set, 1, out) == 1, "the image is written whole");
    std::fclose(out);
}

void check_slot(int game) {
    const SaveSlot& before = image[game];
    const SaveSlot& after = editor.working_copy[game];
    const bool in_use = slot_in_use(before);
    for (int offset = 0; offset < slot_size; ++offset) {
        if (in_use && editable(offset)) continue;
        fuzz_check(before[offset] == after[offset], "a byte no edit may change is unchanged");
    }
    auto changed = [&](WordField f) { return get_word(before, f) != get_word(after, f); };
    if (changed(field::missions))
        fuzz_check(get_word(after, field::missions) >= 0, "missions never go below 0");
    if (changed(field::kills))
        fuzz_check(get_word(after, field::kills) >= 0, "kills never go below 0");
    const int campaign = get_word(after, field::campaign);
    const int series = get_word(after, field::series);
    if (changed(field::campaign))
        fuzz_check(campaign >= 0 && campaign < campaign_count, "an edited campaign is 0..3");
    if (changed(field::series))
        fuzz_check(series >= 1 && series <= series_count(campaign),
                   "an edited series lies within its campaign");
    if (changed(field::mission))
        fuzz_check(get_word(after, field::mission) >= 0, "an edited mission is not negative");
}

// The runs save in a folder of their own, on a memory file system where
// there is one; each run works in it and goes back to where the fuzzer was.
char save_folder[] = "/dev/shm/quilon-fuzz-XXXXXX";
char save_folder_fallback[] = "/tmp/quilon-fuzz-XXXXXX";
const char* folder = nullptr;

void remove_save_folder() {
    for (const char* name : {"F.WC2", "F.WBK"}) {
        char path[64];
        std::snprintf(path, sizeof path, "%s/%s", folder, name);
        std::remove(path);
    }
    rmdir(folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = mkdtemp(save_folder);
    if (!folder) folder = mkdtemp(save_folder_fallback);
    if (!folder) {
        std::perror("quilon fuzz: no folder to save in");
        std::exit(2);
    }
    std::atexit(remove_save_folder);
    make_demo_set(demo);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> keys{data, size};
    if (size >= static_cast<std::size_t>(save_set_size)) {
        std::memcpy(image.data(), data, save_set_size);
        keys = keys.subspan(save_set_size);
    } else {
        image = demo;
    }
    if (keys.size() > most_keys) keys = keys.first(most_keys);
    // An image whose names all begin with W is refused before any screen.
    if (is_save_set_empty(image)) return 0;

    const int fuzzer_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fuzz_check(fuzzer_folder >= 0 && chdir(folder) == 0, "the run can work in its own folder");
    write_image(image);
    std::remove("F.WBK");
    console_reset();
    script_start(keys);
    script_set_tail(tail_keys);
    char program[] = "quilon";
    char file[] = "F";
    char* argv[] = {program, file, nullptr};
    fuzz_check(run_editor(editor, 2, argv) == 0, "a normal end gives status 0");

    // No screen wrote outside the inner window or scrolled the whole screen.
    fuzz_check(console_cell_char(1, 1) == 0xDA && console_cell_char(screen_columns, 1) == 0xBF &&
                   console_cell_char(1, screen_rows) == 0xC0 &&
                   console_cell_char(screen_columns, screen_rows) == 0xD9,
               "the frame's corners stand where the frame put them");
    fuzz_check(console_cell_char(11, screen_rows) == 'F' &&
                   console_cell_char(12, screen_rows) == '.',
               "the bottom line still shows the file name");
    fuzz_check(std::memcmp(&editor.pristine_copy, &image, sizeof image) == 0,
               "the pristine copy is the image as loaded");
    for (int game = 0; game < slot_count; ++game)
        check_slot(game);
    const bool differs = std::memcmp(&editor.working_copy, &image, sizeof image) != 0;
    if (differs) fuzz_check(editor.changes_flag, "a changed working copy has the changes flag set");

    static SaveSet on_disk;
    bool exists = false;
    const bool backup_whole = read_whole("F.WBK", on_disk, exists);
    if (exists) {
        fuzz_check(editor.changes_flag, "a backup is written only after a change");
        fuzz_check(backup_whole && on_disk == image, "the backup is the file as loaded");
        fuzz_check(read_whole("F.WC2", on_disk, exists) && on_disk == editor.working_copy,
                   "the saved file is the working copy");
    } else {
        fuzz_check(read_whole("F.WC2", on_disk, exists) && on_disk == image,
                   "without a save the file is as loaded");
    }
    fuzz_check(fchdir(fuzzer_folder) == 0, "back where the fuzzer works");
    close(fuzzer_folder);
    return 0;
}
