// Host file names, loading and saving. Every write, flush and close of the
// save is checked, and the backup is on disk before the save file is opened:
// whatever happens during a save, the file as loaded survives in one of them.
#include "editor/files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/ascii.h"
#include "textlib/output.h"

namespace {

bool same_name_folded(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    }
    return *a == *b;
}

bool append(char* out, std::size_t out_size, std::size_t& length, const char* text,
            std::size_t count) {
    if (length + count + 1 > out_size) return false;
    std::memcpy(out + length, text, count);
    length += count;
    out[length] = 0;
    return true;
}

// Of the entries of folder whose names equal name without regard to case,
// the first in byte order, so the choice does not depend on the directory's
// order. The folder is read into a buffer of our own: the C library's
// directory streams would allocate.
bool find_folded(const char* folder, const char* name, char* found, std::size_t found_size) {
    const int fd = open(*folder ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(dirent64) char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (!same_name_folded(entry->d_name, name)) continue;
            if (std::strlen(entry->d_name) + 1 > found_size) continue;
            if (!any || std::strcmp(entry->d_name, found) < 0) {
                std::strcpy(found, entry->d_name);
                any = true;
            }
        }
    }
    close(fd);
    return any;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Create or cut the file, write the whole image, and have it on disk.
bool write_image(const char* dos_path, const SaveSet& set) {
    char path[PATH_MAX];
    if (!map_host_path(dos_path, path, sizeof path)) return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, set.data()->data(), save_set_size);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    return ok;
}

// Saving a file onto its own backup would leave no copy of it as loaded.
bool same_file(const char* dos_a, const char* dos_b) {
    char a[PATH_MAX];
    char b[PATH_MAX];
    struct stat sa;
    struct stat sb;
    if (!map_host_path(dos_a, a, sizeof a) || !map_host_path(dos_b, b, sizeof b)) return false;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

bool map_host_path(const char* dos_path, char* out, std::size_t out_size) {
    if (out_size == 0) return false;
    out[0] = 0;
    std::size_t length = 0;
    const char* p = dos_path;
    if (*p == '/' || *p == '\\') {
        if (!append(out, out_size, length, "/", 1)) return false;
        while (*p == '/' || *p == '\\')
            ++p;
    }
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        char part[NAME_MAX + 1];
        const auto part_length = static_cast<std::size_t>(end - p);
        if (part_length > NAME_MAX) return false;
        std::memcpy(part, p, part_length);
        part[part_length] = 0;

        const std::size_t folder_length = length;
        if (!append(out, out_size, length, part, part_length)) return false;
        struct stat st;
        const bool dots = std::strcmp(part, ".") == 0 || std::strcmp(part, "..") == 0;
        if (!dots && lstat(out, &st) != 0) {
            out[folder_length] = 0; // out now names the folder the part is looked up in
            char found[NAME_MAX + 1];
            const bool matched = find_folded(out, part, found, sizeof found);
            length = folder_length;
            const char* name = matched ? found : part;
            if (!append(out, out_size, length, name, std::strlen(name))) return false;
        }
        while (*end == '/' || *end == '\\')
            ++end;
        if (*end && !append(out, out_size, length, "/", 1)) return false;
        p = end;
    }
    return true;
}

void load_save_file(EditorSession& session) {
    const char* save_path = session.save_path;
    char path[PATH_MAX];
    const int fd =
        map_host_path(save_path, path, sizeof path) ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    struct stat st;
    // A folder opens on this host but holds no file to read.
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        fatal_error("Unable to open %s", save_path);
    }
    // Read as far as nine slots go; a read error counts like the end of the file.
    std::size_t total = 0;
    auto* bytes = session.working_copy.data()->data();
    while (total < static_cast<std::size_t>(save_set_size)) {
        const ssize_t got = read(fd, bytes + total, save_set_size - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    const int count = static_cast<int>(total / slot_size);
    if (count < slot_count) fatal_error("Only %d reads came in size %d", count, slot_size);
    close(fd);
    session.pristine_copy = session.working_copy;
}

void save_changes(const EditorSession& session) {
    if (same_file(session.save_path, session.backup_path)) fatal_error("Unable to save changes");
    if (!write_image(session.backup_path, session.pristine_copy))
        fatal_error("Unable to save changes");
    if (!write_image(session.save_path, session.working_copy))
        fatal_error("Unable to save changes");
}
