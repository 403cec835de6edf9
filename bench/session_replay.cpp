// The frame floor of the session benchmark: answers each key with the bytes
// the editor sent for it in an earlier run, computing nothing, so the
// benchmark can tell what moving a frame of that size through the terminal
// costs apart from what the editor spends making it.
//
//   session_replay FILE
//
// FILE holds, for each frame, the count of key bytes to wait for and the
// frame's length (two 32-bit numbers in this machine's order), then the
// frame's bytes. The first frame waits for no key; the program ends after
// the last.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "bench/session_io.h"
#include "bench/session_raw.h"

namespace {

char frames[1024 * 1024];

bool read_key(std::uint32_t count) {
    char bytes[64];
    while (count > 0) {
        const ssize_t got = read(0, bytes, count < sizeof bytes ? count : sizeof bytes);
        if (got <= 0) return false;
        count -= static_cast<std::uint32_t>(got);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // A file that fills the buffer may hold more: refused, not cut short.
    std::size_t length = 0;
    if (!read_file_into(argv[1], frames, sizeof frames, length) || length == sizeof frames)
        return 2;
    termios before{};
    if (!enter_session_raw_mode(before)) return 2;
    std::size_t at = 0;
    bool ok = true;
    while (ok && at + 8 <= length) {
        std::uint32_t key = 0, frame = 0;
        std::memcpy(&key, frames + at, 4);
        std::memcpy(&frame, frames + at + 4, 4);
        at += 8;
        if (frame > length - at) return 2;
        ok = read_key(key) && write_all(frames + at, frame);
        at += frame;
    }
    tcsetattr(0, TCSANOW, &before);
    return ok ? 0 : 1;
}
