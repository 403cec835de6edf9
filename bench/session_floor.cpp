// The start floor of the session benchmark: a process that does no more than
// the least a full-screen program must before its first screen is seen. It
// reads the editor's first-screen bytes from a file (the editor reads its
// saved-games file), puts the terminal in the editor's raw mode, writes the
// bytes in one write, and waits for a key.
//
//   session_floor FILE
#include <unistd.h>

#include <cstddef>

#include "bench/session_io.h"
#include "bench/session_raw.h"

namespace {

char screen[64 * 1024];

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::size_t length = 0;
    if (!read_file_into(argv[1], screen, sizeof screen, length)) return 2;
    termios before{};
    if (!enter_session_raw_mode(before)) return 2;
    if (!write_all(screen, length)) return 2;
    char key = 0;
    const ssize_t got = read(0, &key, 1);
    tcsetattr(0, TCSANOW, &before);
    return got == 1 ? 0 : 1;
}
