// The program's own output library over the console: text with "\n" written
// as line feed and carriage return, formatted printing through a 200-byte
// buffer, the video-mode probe, the two prompts and the three messages, of
// which fatal_error is the program's one way of ending on an error.
#pragma once

#include <cstdarg>
#include <string_view>

inline constexpr int format_buffer_size = 200;

void con_write(const char* text);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Writes a text taken from the saved-games file, padded with blanks to width.
// Every byte shows as its glyph: a name holding a line feed, a backspace or
// a bell cannot move the cursor or ring, so it never breaks the screen.
void con_write_field(std::string_view text, int width = 0);

// 3 for 80 x 25 colour text, 7 for monochrome text, 0 when neither works.
int probe_video_mode();

// Shows the prompt on a new line, waits for a key, gives its first byte.
int con_wait_key(const char* prompt);

// Whether ask_yes_no ends with a newline. The summary asks on the window's
// last row, where the newline would scroll the whole screen.
enum class AnswerEnd { newline, stay };
// Shows the prompt and waits for Y or N in either case; true for Y.
bool ask_yes_no(const char* prompt, AnswerEnd end = AnswerEnd::newline);

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error_pause(const char* format, ...) __attribute__((format(printf, 1, 2)));
