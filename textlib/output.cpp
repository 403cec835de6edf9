// Console output with the newline rule, formatted printing, the video-mode
// probe, the key and yes/no prompts, and the error messages.
#include "textlib/output.h"

#include <cstdio>
#include <cstring>

#include "console/ascii.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "textlib/text_view.h"

namespace {

void discard_waiting_keys() {
    while (console_key_waiting())
        console_read_key();
}

// The error messages: their prefix, the formatted text, a newline.
void write_message(const char* prefix, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
void write_message(const char* prefix, const char* format, va_list args) {
    con_write(prefix);
    con_vprintf(format, args);
    con_write("\n");
}

} // namespace

void con_write(const char* text) {
    if (!text) return;
    while (*text) {
        const char* newline = std::strchr(text, '\n');
        if (!newline) {
            console_put_text(text);
            return;
        }
        console_put_text({text, static_cast<std::size_t>(newline - text)});
        console_put_char(10);
        console_put_char(13);
        text = newline + 1;
    }
}

void con_vprintf(const char* format, va_list args) {
    // A text longer than the buffer is cut at 199 characters.
    char buffer[format_buffer_size];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    con_write(buffer);
}

void con_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}

void con_write_field(std::string_view text, int width) {
    for (char ch : text)
        console_put_glyph(static_cast<std::uint8_t>(ch));
    for (int i = static_cast<int>(text.size()); i < width; ++i)
        console_put_char(' ');
}

int probe_video_mode() {
    console_set_video_mode(video_mode_colour_text);
    if (console_video_mode() == video_mode_colour_text) return video_mode_colour_text;
    console_set_video_mode(video_mode_mono_text);
    if (console_video_mode() == video_mode_mono_text) return video_mode_mono_text;
    return 0;
}

int con_wait_key(const char* prompt) {
    discard_waiting_keys();
    con_write("\n");
    con_write(prompt);
    const int key = console_read_key();
    discard_waiting_keys();
    con_write("\n\n");
    return key;
}

bool ask_yes_no(const char* prompt, AnswerEnd end) {
    con_write(prompt);
    int key = 0;
    for (;;) {
        key = console_read_key();
        // An extended key is taken whole and answers nothing: its scan code
        // may be the code of a letter (Shift+F6 is 0 then 'Y', Alt+2 0 then
        // 'y'), and a stray function key must never throw edits away.
        if (key == key_extended) {
            console_read_key();
            continue;
        }
        key = ascii_upper(static_cast<char>(key));
        if (key == 'Y' || key == 'N') break;
    }
    if (end == AnswerEnd::newline) con_write("\n");
    return key == 'Y';
}

void fatal_error(const char* format, ...) {
    // The message carries text from outside the program (a file name, an
    // argument), so it is shown as the glyphs of its bytes: a line feed or
    // an ESC in a name must not move the cursor or drive the terminal.
    constexpr std::string_view prefix = "FATAL ERROR:  ";
    char line[prefix.size() + format_buffer_size];
    copy_text(prefix, line);
    char* message = line + prefix.size();
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, format_buffer_size, format, args);
    va_end(args);
    con_write_field(line);
    con_write("\n");
    // An end that says in its own words what went wrong is told which message this is.
    va_start(args, format);
    console_tell_fatal(format, args);
    va_end(args);
    // Told again below the screen once the terminal is given back, so a
    // failed save never looks like a normal end.
    console_exit(1, line);
}

void error_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_message("ERROR:  ", format, args);
    va_end(args);
}

void error_pause(const char* format, ...) {
    console_bell();
    va_list args;
    va_start(args, format);
    write_message("ERROR:  ", format, args);
    va_end(args);
    con_wait_key("Press any key to continue...");
}
