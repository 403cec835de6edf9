// The key decoder: turns the bytes a terminal sends into the PC's key codes
// (a character byte, or 0 and a scan code). It is fed one read at a time with
// the time of the read and told when time passes, so it can tell a lone ESC
// from the start of a sequence and drop a sequence that stalls; it never reads
// or waits itself, which leaves the terminal end (terminal.cpp) to do that.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console/utf8.h"

// A lone ESC is given once this long has passed with nothing after it.
inline constexpr int escape_wait_ms = 50;
// A sequence with no byte for this long is dropped.
inline constexpr int sequence_stall_ms = 500;
// Neither holds for the start of a cursor position report while one is
// awaited (keys_await_report): a report split in flight is still a report.

// How bytes from 128 up are read: as UTF-8, or one byte a character (ISO 8859-1).
enum class KeyText : std::uint8_t { utf8, latin1 };

enum class DecodeState : std::uint8_t {
    ground,        // between keys
    escape,        // an ESC (or two) waiting to see what follows
    csi,           // ESC [ and parameters so far
    ss3,           // ESC O and parameters so far
    linux_fn,      // ESC [ [, the Linux console's F1 to F5
    string_intro,  // ESC and the introducer of a string, at the end of a read so far
    string,        // OSC, DCS, APC, PM or SOS: dropped up to its end
    string_escape, // an ESC inside a string: ST (ESC \) or a new sequence
    mouse,         // the three raw bytes of an X10 mouse report
    utf8,          // continuation bytes of a UTF-8 character
};

struct KeyDecoder {
    KeyText text = KeyText::utf8;
    DecodeState state = DecodeState::ground;
    std::int64_t last_byte_ms = 0;

    int escapes = 0;             // escape: ESCs waiting (2 when the first may be Alt)
    bool escape_in_read = false; // the waiting ESC came in the read being fed
    bool alt = false;            // csi, ss3, utf8: an ESC before it means Alt
    std::uint8_t intro = 0;      // string_intro: the byte after the ESC

    std::array<std::uint8_t, 24> params{}; // csi, ss3: parameter bytes
    int param_length = 0;
    bool malformed = false; // too long, or parameters after intermediates
    int intermediates = 0;

    int raw_left = 0; // mouse: bytes still to drop
    Utf8Reader utf8;  // utf8: the character so far

    // Cursor position reports (CSI row;column R) of a row below the first,
    // which no key sends: how many came since the terminal end last took
    // them, and where the first of those said the cursor was.
    int reports = 0;
    int report_row = 0;
    int report_column = 0;
    // Until this time a report is awaited: an ESC, or a CSI of digits and
    // ';' so far, waits for the rest of one. -1: none is awaited.
    std::int64_t report_until_ms = -1;

    std::array<std::uint8_t, 512> out{}; // PC key bytes ready to be read
    int out_head = 0;
    int out_count = 0;
};

void keys_reset(KeyDecoder& decoder, KeyText text = KeyText::utf8);
// The bytes of one read, which arrived at now_ms (a monotonic clock).
void keys_feed(KeyDecoder& decoder, std::span<const std::uint8_t> bytes, std::int64_t now_ms);
// Time has passed with no input: gives a lone ESC, drops a stalled sequence.
void keys_tick(KeyDecoder& decoder, std::int64_t now_ms);
// Input has ended: a waiting ESC is given, a sequence cut short is dropped.
void keys_end(KeyDecoder& decoder);
// A cursor position report is awaited until until_ms (-1: no longer).
void keys_await_report(KeyDecoder& decoder, std::int64_t until_ms);
// When keys_tick next has something to do, or -1 when nothing waits on time.
std::int64_t keys_deadline(const KeyDecoder& decoder);
// The next PC key byte, or -1 when none is ready.
int keys_next(KeyDecoder& decoder);
inline bool keys_ready(const KeyDecoder& decoder) {
    return decoder.out_count > 0;
}
