// make_pictures DIR: runs the editor on the demo file on the scripted console,
// takes the screens the README shows (the summary, a pilot display and its
// mission success recap) and writes each as an SVG picture into DIR.
// `cmake --build BUILD --target pictures` writes them into docs/.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>

#include "console/console.h"
#include "console/pc_keys.h"
#include "console/script.h"
#include "editor/entry.h"
#include "tools/fixture.h"
#include "tools/render_svg.h"

namespace {

EditorSession editor; // the pictures' own run of the editor

// Every script starts on the summary and ends there with F10, which leaves
// at once as nothing was changed.
constexpr std::uint8_t esc = key_escape, extended = key_extended;
constexpr std::uint8_t f2 = scan_f2, f10 = scan_f10;
constexpr std::array<std::uint8_t, 2> summary_keys{extended, f10};
constexpr std::array<std::uint8_t, 4> pilot_keys{'1', esc, extended, f10};
constexpr std::array<std::uint8_t, 7> recap_keys{'1', extended, f2, esc, esc, extended, f10};

struct Picture {
    std::string_view file;
    std::string_view title;
    std::span<const std::uint8_t> keys;
    int capture_before; // the screen as it stands when this key byte is read
};

constexpr std::array<Picture, 3> pictures{{
    {.file = "summary.svg",
     .title = "QUILON: the summary screen of the demo file",
     .keys = summary_keys,
     .capture_before = 0},
    {.file = "pilot.svg",
     .title = "QUILON: the pilot display of game 1",
     .keys = pilot_keys,
     .capture_before = 1},
    {.file = "recap.svg",
     .title = "QUILON: the mission success recap of game 1",
     .keys = recap_keys,
     .capture_before = 3},
}};

// The editor as a player starts it in a folder holding the demo file as
// SAVEGAME.WC2, through the program's own start-up, run until the script
// leaves. False when the script never reached the key before which the
// screen is taken.
bool take_screen(const Picture& picture, std::span<std::uint8_t, screen_bytes> screen) {
    console_reset();
    script_start(picture.keys);
    script_capture_before(picture.capture_before, screen);
    char name[] = "quilon";
    char* argv[] = {name, nullptr};
    run_editor(editor, 1, argv);
    return script_keys_used() > picture.capture_before;
}

bool write_bytes(const std::string& path, std::string_view bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}
bool write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    return write_bytes(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Each picture into the folder, taken from a run of its own.
int write_pictures(const std::string& out_folder) {
    for (const Picture& picture : pictures) {
        static std::array<std::uint8_t, screen_bytes> screen;
        screen.fill(0);
        if (!take_screen(picture, screen)) {
            std::fprintf(stderr, "make_pictures: the keys of %.*s never reached their screen\n",
                         static_cast<int>(picture.file.size()), picture.file.data());
            return 1;
        }
        const std::string path = out_folder + "/" + std::string(picture.file);
        if (!write_bytes(path, std::string_view(render_svg(screen, picture.title)))) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures DIR\n");
        return 2;
    }
    // The demo file in a folder of the run's own, where the editor finds it.
    const std::string out_folder = std::filesystem::absolute(argv[1]).string();
    char folder[] = "/tmp/quilon-pictures-XXXXXX";
    static SaveSet demo;
    make_demo_set(demo);
    if (!mkdtemp(folder) || chdir(folder) != 0 ||
        !write_bytes("SAVEGAME.WC2", {demo.data()->data(), sizeof demo})) {
        std::perror("make_pictures");
        return 1;
    }
    const int status = write_pictures(out_folder);
    std::remove("SAVEGAME.WC2");
    if (chdir("/") != 0 || rmdir(folder) != 0) std::perror(folder);
    return status;
}
