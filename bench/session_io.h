// The bytes of the benchmark's floor programs: a file read whole into a
// buffer of their own, and standard output written until all of it is out.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

// Reads the file at `path` into `buffer`, `room` bytes at the most; false when
// it does not open or a read fails. A `length` of `room` may leave bytes unread.
inline bool read_file_into(const char* path, char* buffer, std::size_t room, std::size_t& length) {
    length = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (length < room) {
        const ssize_t n = read(fd, buffer + length, room - length);
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    close(fd);
    return true;
}

inline bool write_all(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(1, bytes, length);
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}
