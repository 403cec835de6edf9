// The key floor of the session benchmark: in the editor's raw mode, every
// byte read is written straight back, so the benchmark sees what a key's
// round trip through the terminal costs before any program does any work.
// It writes one "+" once the mode is set, and ends at Ctrl+D.
#include <unistd.h>

#include <cstring>

#include "bench/session_raw.h"

int main() {
    termios before{};
    if (!enter_session_raw_mode(before)) return 2;
    if (write(1, "+", 1) != 1) return 2;
    char bytes[64];
    for (;;) {
        const ssize_t got = read(0, bytes, sizeof bytes);
        if (got <= 0) break;
        const auto length = static_cast<std::size_t>(got);
        if (std::memchr(bytes, 4, length)) break;
        if (write(1, bytes, length) != got) break;
    }
    tcsetattr(0, TCSANOW, &before);
    return 0;
}
