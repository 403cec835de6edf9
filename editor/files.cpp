// Host file names, loading and saving. The load notes where the save file
// really is and what it held; the save writes there and nowhere else. Each
// name is replaced by a complete new file (written under a temporary name,
// synced, renamed over the name, the folder synced), the backup first: at
// every moment each name holds its old contents or its new ones, whole, and
// the file as loaded survives in one of them. The one exception is a save
// file that must keep its inode (other hard links, an owner a new file could
// not have): it is rewritten in place once the backup is on disk. Nothing
// here allocates: paths and folder listings live in fixed buffers.
#include "editor/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/ascii.h"
#include "textlib/output.h"

namespace {

// ---- Names ----------------------------------------------------------------

bool append(char* out, std::size_t out_size, std::size_t& length, const char* text,
            std::size_t count) {
    if (length + count + 1 > out_size) return false;
    std::memcpy(out + length, text, count);
    length += count;
    out[length] = 0;
    return true;
}

// Calls visit with the name of every entry of the open folder, from its
// first. The folder is read into a buffer of our own: the C library's
// directory streams would allocate.
template <typename Visit> void for_each_entry(int folder_fd, Visit visit) {
    if (lseek(folder_fd, 0, SEEK_SET) != 0) return;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        // A dirent64 pointer: glibc takes any buffer, emscripten's C library
        // (where getdents64 is getdents and dirent is dirent64) that type.
        const ssize_t got =
            getdents64(folder_fd, reinterpret_cast<dirent64*>(buffer), sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            visit(entry->d_name);
        }
    }
}

// Of the entries of the folder whose names equal name without regard to
// case, the first in byte order, so the choice does not depend on the
// directory's order.
bool find_folded_in(int folder_fd, const char* name, char* found, std::size_t found_size) {
    bool any = false;
    for_each_entry(folder_fd, [&](const char* entry) {
        if (!ascii_same_folded(entry, name) || std::strlen(entry) + 1 > found_size) return;
        if (!any || std::strcmp(entry, found) < 0) {
            std::strcpy(found, entry);
            any = true;
        }
    });
    return any;
}

bool find_folded(const char* folder, const char* name, char* found, std::size_t found_size) {
    const int fd = open(*folder ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool any = find_folded_in(fd, name, found, found_size);
    close(fd);
    return any;
}

// The part of a DOS-style path after its last separator.
const char* last_dos_part(const char* path) {
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') part = p + 1;
    }
    return part;
}

// Drops the last part of an absolute path, never the root itself.
void drop_last_part(char* path, std::size_t& length) {
    while (length > 1 && path[length - 1] != '/')
        --length;
    if (length > 1) --length;
    path[length] = 0;
}

constexpr int most_links = 40; // as many as the kernel follows in one lookup

// The path with every link followed and every "." and ".." taken out, from
// the root: where the file really is. False when a part is missing, a link
// cannot be read, there are too many links, or the result does not fit.
// The C library's realpath may allocate for a long path.
bool resolve_path(const char* path, char* out, std::size_t out_size) {
    char rest[PATH_MAX]; // what is still to be walked
    char target[PATH_MAX];
    if (out_size < 2 || std::strlen(path) >= sizeof rest) return false;
    std::strcpy(rest, path);
    std::size_t length = 1;
    if (path[0] == '/') {
        std::strcpy(out, "/");
    } else {
        if (!getcwd(out, out_size)) return false;
        length = std::strlen(out);
    }
    int links = 0;
    const char* p = rest;
    for (;;) {
        while (*p == '/')
            ++p;
        if (!*p) return true;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const auto part_length = static_cast<std::size_t>(end - p);
        if (part_length == 1 && p[0] == '.') {
            p = end;
            continue;
        }
        if (part_length == 2 && p[0] == '.' && p[1] == '.') {
            drop_last_part(out, length);
            p = end;
            continue;
        }
        const std::size_t folder_length = length;
        if (length > 1 && !append(out, out_size, length, "/", 1)) return false;
        if (!append(out, out_size, length, p, part_length)) return false;
        struct stat st;
        if (lstat(out, &st) != 0) return false;
        if (!S_ISLNK(st.st_mode)) {
            p = end;
            continue;
        }
        if (++links > most_links) return false;
        const ssize_t target_length = readlink(out, target, sizeof target - 1);
        if (target_length <= 0) return false;
        // The link's text takes the place of its name, and the walk goes on through it.
        const auto text_length = static_cast<std::size_t>(target_length);
        if (text_length + std::strlen(end) + 1 > sizeof target) return false;
        std::memmove(target + text_length, end, std::strlen(end) + 1);
        std::strcpy(rest, target);
        p = rest;
        length = rest[0] == '/' ? 1 : folder_length;
        out[length] = 0;
        if (length == 1) out[0] = '/';
    }
}

// An absolute path's folder (the root for "/NAME") and where its name begins.
bool split_real_path(const char* path, char* folder, std::size_t folder_size, const char*& name) {
    const char* slash = std::strrchr(path, '/');
    if (!slash || !slash[1]) return false;
    const auto length = static_cast<std::size_t>(slash - path);
    const std::size_t kept = length == 0 ? 1 : length;
    if (kept + 1 > folder_size) return false;
    std::memcpy(folder, path, kept);
    folder[kept] = 0;
    name = slash + 1;
    return true;
}

// Opens a folder named by a resolved path, from the root down, following no
// link on the way: a part that was replaced by a link since the path was
// resolved makes it fail, so nothing is read or written through that link.
int open_folder_unfollowed(const char* real_folder) {
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* p = real_folder;
    while (fd >= 0) {
        while (*p == '/')
            ++p;
        if (!*p) break;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        char part[NAME_MAX + 1];
        const auto part_length = static_cast<std::size_t>(end - p);
        if (part_length > NAME_MAX) {
            close(fd);
            return -1;
        }
        std::memcpy(part, p, part_length);
        part[part_length] = 0;
        int next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#ifdef O_PATH
        // A folder on the way that may be passed through but not listed (a
        // home folder of mode 711).
        if (next < 0 && errno == EACCES && *end) {
            next = openat(fd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
#endif
        close(fd);
        fd = next;
        p = end;
    }
    return fd;
}

// ---- Reading --------------------------------------------------------------

// Reads up to count bytes through short reads and interruptions; a read
// error counts like the end of the file.
std::size_t read_up_to(int fd, std::uint8_t* into, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = read(fd, into + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

// FNV-1a, 64 bits: enough to tell that another program wrote the tail.
struct TailHash {
    std::uint64_t value = 14695981039346656037ull;
    void add(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

struct Tail {
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
};

// The rest of the file from where fd stands, streamed through a fixed buffer:
// a file may be of any size.
Tail read_tail(int fd) {
    std::uint8_t buffer[4096];
    TailHash hash;
    Tail tail;
    for (;;) {
        const std::size_t got = read_up_to(fd, buffer, sizeof buffer);
        if (got == 0) break;
        hash.add(buffer, got);
        tail.length += got;
    }
    tail.hash = hash.value;
    return tail;
}

// The entry name in the folder, opened for reading when it is a regular
// file, without following a link and without waiting (opening a FIFO for
// reading waits for a writer); st gets what the entry is. -1 for anything
// else, or when the entry changed between the look and the open.
int open_regular(int folder_fd, const char* name, struct stat& st) {
    if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
        close(fd);
        return -1;
    }
    st = opened;
    return fd;
}

bool is_loaded_file(const struct stat& st, const LoadedFile& loaded) {
    return static_cast<std::uint64_t>(st.st_dev) == loaded.device &&
           static_cast<std::uint64_t>(st.st_ino) == loaded.inode;
}

// Finds the save file through the player's links, notes where it is and
// what it is, and opens it for reading; -1 when it is no regular file that
// can be read.
int open_save_file(const char* save_path, LoadedFile& loaded) {
    char host[PATH_MAX];
    char folder[PATH_MAX];
    const char* name = nullptr;
    if (!map_host_path(save_path, host, sizeof host) ||
        !resolve_path(host, loaded.real_path, sizeof loaded.real_path) ||
        !split_real_path(loaded.real_path, folder, sizeof folder, name)) {
        return -1;
    }
    const int folder_fd = open_folder_unfollowed(folder);
    if (folder_fd < 0) return -1;
    struct stat st;
    const int fd = open_regular(folder_fd, name, st);
    close(folder_fd);
    if (fd < 0) return -1;
    loaded.device = static_cast<std::uint64_t>(st.st_dev);
    loaded.inode = static_cast<std::uint64_t>(st.st_ino);
    loaded.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    loaded.owner = static_cast<std::uint32_t>(st.st_uid);
    loaded.group = static_cast<std::uint32_t>(st.st_gid);
    return fd;
}

// The backup's folder through the player's links, resolved once like the
// save file's; left empty when it cannot be, and the save then fails.
void note_backup_folder(const char* backup_path, LoadedFile& loaded) {
    char host[PATH_MAX];
    loaded.backup_folder[0] = 0;
    if (!map_host_path(backup_path, host, sizeof host)) return;
    char* slash = std::strrchr(host, '/');
    const char* folder = ".";
    if (slash == host) {
        folder = "/";
    } else if (slash) {
        *slash = 0;
        folder = host;
    }
    if (!resolve_path(folder, loaded.backup_folder, sizeof loaded.backup_folder))
        loaded.backup_folder[0] = 0;
}

// Whether the open file holds exactly the bytes the load read: the nine
// slots as in the pristine copy, then a tail of the same length and hash.
bool holds_as_loaded(int fd, const EditorSession& session) {
    const std::uint8_t* loaded = session.pristine_copy.data()->data();
    std::uint8_t buffer[4096];
    for (std::size_t at = 0; at < static_cast<std::size_t>(save_set_size);) {
        const std::size_t want = std::min(sizeof buffer, save_set_size - at);
        if (read_up_to(fd, buffer, want) != want) return false;
        if (std::memcmp(buffer, loaded + at, want) != 0) return false;
        at += want;
    }
    const Tail tail = read_tail(fd);
    return save_set_size + tail.length == session.loaded.length &&
           tail.hash == session.loaded.tail_hash;
}

// ---- Writing --------------------------------------------------------------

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

// Every byte of one open file into another, streamed.
bool copy_file(int from, int to) {
    std::uint8_t buffer[8192];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!write_all(to, buffer, static_cast<std::size_t>(got))) return false;
        at += got;
    }
}

// Some file systems cannot sync a folder; there the rename stands as it is.
bool sync_folder(int folder_fd) {
    return fsync(folder_fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

// What the new files take from the save file.
struct Likeness {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

// Gives the new file the save file's owner and group where the process may;
// true when it has them. Then its mode, since a change of owner may clear
// the set-id bits.
bool take_likeness(int fd, const Likeness& like, bool& owner_kept) {
    struct stat st;
    owner_kept = fstat(fd, &st) == 0 && st.st_uid == like.owner && st.st_gid == like.group;
    if (!owner_kept) owner_kept = fchown(fd, like.owner, like.group) == 0;
    return fchmod(fd, like.mode) == 0;
}

// A temporary name marks its process: ".SAVEGAME.WBK.quilon-1234". Hidden,
// and no DOS name the editor opens maps to it.
constexpr char temp_mark[] = ".quilon-";

bool make_temp_name(const char* target, long pid, char* out, std::size_t size) {
    const int length = std::snprintf(out, size, ".%s%s%ld", target, temp_mark, pid);
    return length > 0 && static_cast<std::size_t>(length) < size && length <= NAME_MAX;
}

// The process a temporary name of target belongs to, or 0 when it is none.
long temp_owner(const char* entry, const char* target) {
    const std::size_t target_length = std::strlen(target);
    const std::size_t mark_length = sizeof temp_mark - 1;
    if (entry[0] != '.' || std::strncmp(entry + 1, target, target_length) != 0) return 0;
    const char* digits = entry + 1 + target_length;
    if (std::strncmp(digits, temp_mark, mark_length) != 0) return 0;
    digits += mark_length;
    long pid = 0;
    for (const char* d = digits; *d; ++d) {
        if (!ascii_is_digit(*d) || pid > INT_MAX / 10) return 0;
        pid = pid * 10 + (*d - '0');
    }
    return *digits ? pid : 0;
}

// Removes what saves of target that were killed part-way left behind: the
// temporary names of processes that no longer run (or of this process's
// number, which only an ended one could have used).
void remove_leftovers(int folder_fd, const char* target) {
    const long self = getpid();
    for_each_entry(folder_fd, [&](const char* entry) {
        const long pid = temp_owner(entry, target);
        if (pid <= 0) return;
        if (pid == self || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            unlinkat(folder_fd, entry, 0);
    });
}

// What one save holds open and has made, so every way out closes and
// removes it, and the signal state it changed.
struct SaveRun {
    int save_folder = -1;
    int backup_folder = -1;
    int source = -1; // the save file as it is now, read for the backup
    char backup_temp[NAME_MAX + 1] = {};
    char save_temp[NAME_MAX + 1] = {};
    sigset_t mask_before{};
    struct sigaction size_limit_before {};
};

// Creates the temporary file for target in the folder, new and never through
// a link; its name is noted in temp until it is renamed or removed.
int create_temp(int folder_fd, const char* target, char* temp, std::size_t temp_size) {
    temp[0] = 0;
    char name[NAME_MAX + 1];
    if (!make_temp_name(target, getpid(), name, sizeof name) || std::strlen(name) >= temp_size)
        return -1;
    remove_leftovers(folder_fd, target);
    const int fd = openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) std::strcpy(temp, name);
    return fd;
}

// Has the new file on disk under its temporary name, renames it over target
// and has the folder's new entry on disk too.
bool put_in_place(int fd, bool written, int folder_fd, char* temp, const char* target) {
    bool ok = written && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || renameat(folder_fd, temp, folder_fd, target) != 0) return false;
    temp[0] = 0; // the temporary name is gone with the rename
    return sync_folder(folder_fd);
}

// The backup's name in its folder: as spelled when that exists, else an
// entry that matches it without regard to case, else as spelled.
bool find_backup_name(int folder_fd, const char* backup_path, char* name, std::size_t size) {
    const char* spelled = last_dos_part(backup_path);
    if (!*spelled || std::strlen(spelled) >= size) return false;
    struct stat st;
    if (fstatat(folder_fd, spelled, &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        !find_folded_in(folder_fd, spelled, name, size)) {
        std::strcpy(name, spelled);
    }
    return true;
}

// Whether the backup may replace what stands at its name. Never a folder,
// never the save file itself under this or another name (a file that is its
// own backup would keep no copy of it), never a file the player made
// read-only. A link, a FIFO or another special file is replaced, never
// followed or opened.
bool backup_may_replace(const SaveRun& run, const struct stat* save_file, const char* save_name,
                        const char* backup_name) {
    struct stat save_folder;
    struct stat backup_folder;
    if (fstat(run.save_folder, &save_folder) != 0 || fstat(run.backup_folder, &backup_folder) != 0)
        return false;
    if (save_folder.st_dev == backup_folder.st_dev && save_folder.st_ino == backup_folder.st_ino &&
        std::strcmp(save_name, backup_name) == 0) {
        return false;
    }
    struct stat st;
    if (fstatat(run.backup_folder, backup_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    if (save_file && st.st_dev == save_file->st_dev && st.st_ino == save_file->st_ino) return false;
    if (!S_ISREG(st.st_mode)) return true;
    const int fd =
        openat(run.backup_folder, backup_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The edited image over the save file's own bytes, for a file that must keep
// its inode: the backup is on disk by then.
bool rewrite_in_place(int fd, const SaveSet& set) {
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, set.data()->data(), save_set_size) &&
              ftruncate(fd, save_set_size) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok;
}

bool write_backup_and_save(const EditorSession& session, SaveRun& run) {
    const LoadedFile& loaded = session.loaded;
    char folder[PATH_MAX];
    const char* save_name = nullptr;
    if (!split_real_path(loaded.real_path, folder, sizeof folder, save_name)) return false;
    run.save_folder = open_folder_unfollowed(folder);
    if (run.save_folder < 0 || !loaded.backup_folder[0]) return false;
    run.backup_folder = open_folder_unfollowed(loaded.backup_folder);
    if (run.backup_folder < 0) return false;
    char backup_name[NAME_MAX + 1];
    if (!find_backup_name(run.backup_folder, session.backup_path, backup_name, sizeof backup_name))
        return false;
    // The save file as it is now on disk: what the backup gets and what the
    // new save file is made like. Gone, or something else than a regular
    // file: the backup gets the file as loaded.
    struct stat now {};
    run.source = open_regular(run.save_folder, save_name, now);
    const bool present = run.source >= 0;
    if (!backup_may_replace(run, present ? &now : nullptr, save_name, backup_name)) return false;
    const Likeness like =
        present ? Likeness{now.st_mode & 07777, now.st_uid, now.st_gid}
                : Likeness{static_cast<mode_t>(loaded.mode), loaded.owner, loaded.group};

    bool owner_kept = false;
    const int backup =
        create_temp(run.backup_folder, backup_name, run.backup_temp, sizeof run.backup_temp);
    if (backup < 0) return false;
    bool written = take_likeness(backup, like, owner_kept);
    written = written &&
              (present ? copy_file(run.source, backup)
                       : write_all(backup, session.pristine_copy.data()->data(), save_set_size));
    if (!put_in_place(backup, written, run.backup_folder, run.backup_temp, backup_name))
        return false;

    // The backup is on disk. A save file that may not be written stays as it
    // is beside it.
    int writable = -1;
    if (present) {
        writable =
            openat(run.save_folder, save_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened;
        if (writable < 0) return false;
        if (fstat(writable, &opened) != 0 || opened.st_dev != now.st_dev ||
            opened.st_ino != now.st_ino) {
            close(writable);
            return false;
        }
    }
    // The file keeps its inode, so its other names keep seeing it, when it
    // has other names or when a new file could not belong to its owner.
    if (present && now.st_nlink > 1) return rewrite_in_place(writable, session.working_copy);
    const int save = create_temp(run.save_folder, save_name, run.save_temp, sizeof run.save_temp);
    if (save < 0) {
        if (writable >= 0) close(writable);
        return false;
    }
    const bool like_made = take_likeness(save, like, owner_kept);
    if (present && !owner_kept) {
        close(save);
        unlinkat(run.save_folder, run.save_temp, 0);
        run.save_temp[0] = 0;
        return rewrite_in_place(writable, session.working_copy);
    }
    if (writable >= 0) close(writable);
    written = like_made && write_all(save, session.working_copy.data()->data(), save_set_size);
    return put_in_place(save, written, run.save_folder, run.save_temp, save_name);
}

// The ending signals wait until the save is over, so that none ends the
// program between a file's write and its rename; a file-size limit makes a
// write fail instead of ending the program.
void hold_signals(SaveRun& run) {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &run.mask_before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &run.size_limit_before);
}

// Closes and removes what the save left, then lets a held signal act.
void end_save(SaveRun& run) {
    if (run.backup_temp[0]) unlinkat(run.backup_folder, run.backup_temp, 0);
    if (run.save_temp[0]) unlinkat(run.save_folder, run.save_temp, 0);
    for (const int fd : {run.source, run.save_folder, run.backup_folder}) {
        if (fd >= 0) close(fd);
    }
    sigaction(SIGXFSZ, &run.size_limit_before, nullptr);
    sigprocmask(SIG_SETMASK, &run.mask_before, nullptr);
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
    const int fd = open_save_file(session.save_path, session.loaded);
    if (fd < 0) fatal_error("Unable to open %s", session.save_path);
    const std::size_t total = read_up_to(fd, session.working_copy.data()->data(), save_set_size);
    const int count = static_cast<int>(total / slot_size);
    if (count < slot_count) fatal_error("Only %d reads came in size %d", count, slot_size);
    const Tail tail = read_tail(fd);
    close(fd);
    session.loaded.length = save_set_size + tail.length;
    session.loaded.tail_hash = tail.hash;
    session.pristine_copy = session.working_copy;
    note_backup_folder(session.backup_path, session.loaded);
}

bool save_file_changed(const EditorSession& session) {
    const LoadedFile& loaded = session.loaded;
    char folder[PATH_MAX];
    const char* name = nullptr;
    if (!split_real_path(loaded.real_path, folder, sizeof folder, name)) return false;
    const int folder_fd = open_folder_unfollowed(folder);
    if (folder_fd < 0) return false; // the save cannot reach the file either, and says so
    bool changed = false;
    struct stat st;
    if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        changed = errno != ENOENT; // a file that is gone has not changed
    } else {
        // A link or anything but a regular file now stands there, or another
        // file, or the file with other bytes.
        const int fd = open_regular(folder_fd, name, st);
        changed = fd < 0 || !is_loaded_file(st, loaded) || !holds_as_loaded(fd, session);
        if (fd >= 0) close(fd);
    }
    close(folder_fd);
    return changed;
}

void save_changes(const EditorSession& session) {
    SaveRun run;
    hold_signals(run);
    const bool saved = write_backup_and_save(session, run);
    end_save(run);
    if (!saved) fatal_error("Unable to save changes");
}
