// make_pictures DIR: runs the editor on the demo file on the scripted console,
// takes the screens the README shows (the summary, a pilot display and its
// mission success recap) and writes each as an SVG picture into DIR.
// `cmake --build BUILD --target pictures` writes them into docs/.
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/script.h"
#include "editor/frame.h"
#include "editor/summary.h"
#include "tools/fixture.h"
#include "tools/render_svg.h"

namespace {

EditorSession editor; // the pictures' own run of the screens

// Key bytes as the PC gives them: an extended key is 0 and its scan code.
constexpr std::uint8_t esc = 27, extended = 0, f2 = 60, f10 = 68;

// Every script starts on the summary and ends there with F10, which leaves
// at once as nothing was changed.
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

void put_path(char* path, std::string_view text) {
    text.copy(path, path_size - 1);
    path[text.size()] = '\0';
}

// The editor as it stands after start-up on the demo file named SAVEGAME.WC2,
// run until the script leaves. False when the script never reached the key
// before which the screen is taken.
bool take_screen(const Picture& picture, std::span<std::uint8_t, screen_bytes> screen) {
    make_demo_set(editor.working_copy);
    editor.pristine_copy = editor.working_copy;
    put_path(editor.save_path, "SAVEGAME.WC2");
    put_path(editor.backup_path, "SAVEGAME.WBK");
    editor.assume_flag = true;

    console_reset();
    script_start(picture.keys);
    script_capture_before(picture.capture_before, screen);
    console_clear_window();
    draw_frame(editor);
    editor.changes_flag = false;
    run_summary(editor);
    return script_keys_used() > picture.capture_before;
}

bool write_text(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures DIR\n");
        return 2;
    }
    for (const Picture& picture : pictures) {
        static std::array<std::uint8_t, screen_bytes> screen;
        screen.fill(0);
        if (!take_screen(picture, screen)) {
            std::fprintf(stderr, "make_pictures: the keys of %.*s never reached their screen\n",
                         static_cast<int>(picture.file.size()), picture.file.data());
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + std::string(picture.file);
        if (!write_text(path, render_svg(screen, picture.title))) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
