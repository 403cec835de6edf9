// The scripted end of the console, for tests: keys come from a list the test
// gives, the screen is read back from the console image. When the list runs
// out the run fails at once with a message and the screen on standard error,
// so a test never hangs waiting for a key, unless a tail was given: then the
// tail's bytes follow the list, over and over, so a run of any keys can be
// brought back to its end (the fuzzing harness uses this).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Attaches the scripted end with these key bytes (PC codes: an extended key
// is 0 then its scan code). The bytes must outlive the run.
void script_start(std::span<const std::uint8_t> keys, bool display_usable = true);
// The next count key bytes count as typed already: they wait to be read.
void script_type_ahead(int count);
// When the run reaches key byte `from`, it and the count - 1 bytes after it
// arrive at once, as a paste does: they all wait to be read.
void script_paste_at(int from, int count);
// Copies the screen image into `into` just before key byte `key_index` is
// read, so a test can see a screen the run has moved on from.
void script_capture_before(int key_index, std::span<std::uint8_t> into);
// After the list, these bytes are typed over and over until the run ends; an
// empty tail (what script_start sets) ends the run when the list runs out.
// The bytes must outlive the run.
void script_set_tail(std::span<const std::uint8_t> tail);
// Calls before_key(n) as the program reads the first byte of the n-th key
// press (from 0), before the byte is given, and at_finish when the console
// finishes (a normal end or a fatal one); either may be null.
void script_watch(void (*before_key)(int key_press), void (*at_finish)());
int script_keys_used();
int script_bell_count();
// The caption the program last named the screen with; empty when none.
std::string_view script_caption();
// Exit status of a run whose script ran out of keys.
inline constexpr int script_out_of_keys_status = 125;
