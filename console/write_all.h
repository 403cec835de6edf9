// Writing every byte to a descriptor: the one loop for short writes,
// interruptions and a descriptor another program left non-blocking. The
// terminal end's frames have their own loop, which lets ending signals in
// while the terminal has no room.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// False when the rest could not be written: the descriptor has gone away,
// the disk is full, or it took no byte for a second while it would block.
inline bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
            if (poll(&p, 1, 1000) <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

inline bool write_all(int fd, std::string_view text) {
    return write_all(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
