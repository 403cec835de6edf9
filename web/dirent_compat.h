// Included ahead of every source of the web edition. editor/files.cpp reads a
// folder with glibc's getdents64(int, void*, size_t); emscripten's C library
// has getdents64 as a macro for getdents(int, struct dirent*, size_t), which a
// byte buffer does not convert to. This gives the glibc form over the same
// call; the two records are the same there (musl's dirent is dirent64).
#pragma once

#ifdef __cplusplus
#include <dirent.h>
#include <sys/types.h>

#undef getdents64
inline ssize_t getdents64(int fd, void* buffer, size_t length) {
    return getdents(fd, static_cast<struct dirent*>(buffer), length);
}
#endif
