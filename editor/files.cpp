// Host file names, loading and saving. The load notes where the save file
// really is and what it held; the save writes there and nowhere else. Each
// name is replaced by a complete new file (written under a temporary name of
// random letters, locked while it exists, synced, renamed over the name, the
// folder synced), the backup first: at every moment each name holds its old
// contents or its new ones, whole, and the file as loaded survives in one of
// them. The one exception is the very file loaded when it must keep its
// inode (other hard links, an owner a new file could not have): it is
// rewritten in place once the backup is on disk. A save that fails says why
// and writes nothing more, so the player may fix the cause and save again.
// Nothing here allocates: paths and folder listings live in fixed buffers.
#include "editor/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "console/ascii.h"
#include "console/write_all.h"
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

// The kernel's rule for links in shared folders, which it cannot apply to
// links we read ourselves: in a sticky folder that everyone may write (/tmp),
// a link is followed only when it belongs to the folder's owner or to the
// player. Anyone may plant a link there, so following another user's would
// let them choose the file a save replaces. path is the link, folder_length
// the length of its folder's part of it.
bool may_follow(char* path, std::size_t folder_length, const struct stat& link) {
    const char kept = path[folder_length];
    path[folder_length] = 0;
    struct stat folder;
    const bool looked = stat(folder_length == 0 ? "/" : path, &folder) == 0;
    path[folder_length] = kept;
    if (!looked) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == folder.st_uid || link.st_uid == geteuid();
}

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
        if (!may_follow(out, folder_length, st)) return false;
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
int open_save_file(const EditorSession& session, LoadedFile& loaded) {
    char host[PATH_MAX];
    char folder[PATH_MAX];
    const char* name = nullptr;
    const char* typed = session.typed_save_path[0] ? session.typed_save_path : nullptr;
    if (!map_host_path(session.save_path, host, sizeof host, typed) ||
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
void note_backup_folder(const EditorSession& session, LoadedFile& loaded) {
    char host[PATH_MAX];
    loaded.backup_folder[0] = 0;
    const char* typed = session.typed_backup_path[0] ? session.typed_backup_path : nullptr;
    if (!map_host_path(session.backup_path, host, sizeof host, typed)) return;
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

// Every byte of one open file into another, streamed.
bool copy_file(int from, int to) {
    std::uint8_t buffer[8192];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!write_all(to, {buffer, static_cast<std::size_t>(got)})) return false;
        at += got;
    }
}

// Some file systems cannot sync a folder; there the rename stands as it is.
bool sync_folder(int folder_fd) {
    return fsync(folder_fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

// The problem a failed write, sync or rename stands for, by its error.
SaveProblem problem_of(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return SaveProblem::disk_full;
    case EFBIG: return SaveProblem::size_limit;
    case EROFS: return SaveProblem::folder_read_only;
    default: return SaveProblem::unknown;
    }
}

// No write bit at all: the player made it read-only, and even root keeps
// off it, as careful editors do.
bool has_no_write_bit(const struct stat& st) {
    return (st.st_mode & 0222) == 0;
}

// What a new file takes from the file it stands for.
struct Likeness {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

Likeness likeness_of(const struct stat& st) {
    return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

Likeness likeness_of(const LoadedFile& loaded) {
    return {static_cast<mode_t>(loaded.mode), loaded.owner, loaded.group};
}

// Gives the new file the owner and group where the process may; owner_kept
// says whether it has them. Then its mode, since a change of owner may clear
// the set-id bits.
bool take_likeness(int fd, const Likeness& like, bool& owner_kept) {
    struct stat st;
    owner_kept = fstat(fd, &st) == 0 && st.st_uid == like.owner && st.st_gid == like.group;
    if (!owner_kept) owner_kept = fchown(fd, like.owner, like.group) == 0;
    return fchmod(fd, like.mode) == 0;
}

// ---- Temporary files --------------------------------------------------------

// A temporary name is ".quilon-" and twelve random letters and digits: the
// same short length whatever the target's name, so a target of any length
// the folder allows can be saved, and not to be guessed, so nobody can plant
// a folder or a file of their own at it first. Hidden, and no DOS name the
// editor opens maps to it.
constexpr std::string_view temp_mark = ".quilon-";
constexpr std::size_t temp_random_length = 12;
constexpr std::size_t temp_name_length = temp_mark.size() + temp_random_length;
using TempName = std::array<char, temp_name_length + 1>;

bool make_temp_name(TempName& name) {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[temp_random_length];
    if (getentropy(random, sizeof random) != 0) return false;
    std::copy(temp_mark.begin(), temp_mark.end(), name.begin());
    for (std::size_t i = 0; i < temp_random_length; ++i)
        name[temp_mark.size() + i] = alphabet[random[i] % alphabet.size()];
    name[temp_name_length] = 0;
    return true;
}

bool is_temp_name(std::string_view entry) {
    if (entry.size() != temp_name_length || !entry.starts_with(temp_mark)) return false;
    return std::all_of(entry.begin() + temp_mark.size(), entry.end(),
                       [](char ch) { return ascii_is_digit(ch) || (ch >= 'a' && ch <= 'z'); });
}

// An open file description lock: it belongs to the file as opened, not to
// the process, so it tells a save that runs in another process, another PID
// namespace (a container) or on another client of a network file system.
int try_lock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    return fcntl(fd, F_OFD_SETLK, &lock);
#else
    return fcntl(fd, F_SETLK, &lock);
#endif
}

// A save killed part-way leaves its temporary file behind; it is no longer
// locked. Younger ones are left alone too: a save may have made its file and
// not locked it yet.
constexpr time_t leftover_age_s = 60;

// Removes what saves that ended part-way left in the folder: temporary files
// that no save holds locked and that are older than a minute.
void remove_leftovers(int folder_fd) {
    const time_t now = time(nullptr);
    for_each_entry(folder_fd, [&](const char* entry) {
        if (!is_temp_name(entry)) return;
        const int fd = openat(folder_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        struct stat opened;
        struct stat named;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            now - opened.st_mtime >= leftover_age_s && try_lock(fd, F_RDLCK) == 0 &&
            fstatat(folder_fd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            unlinkat(folder_fd, entry, 0);
        }
        close(fd);
    });
}

// One new file of a save: made under a temporary name in its folder, never
// through a link, locked for as long as it exists.
struct TempFile {
    int folder = -1;
    int fd = -1;
    TempName name{};
};

// A clash with another name is tried again with new random letters.
constexpr int temp_attempts = 16;

SaveProblem create_temp(int folder_fd, TempFile& temp) {
    remove_leftovers(folder_fd);
    temp.folder = folder_fd;
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        if (!make_temp_name(temp.name)) return SaveProblem::unknown;
        temp.fd = openat(folder_fd, temp.name.data(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (temp.fd >= 0) {
            // A file system without locks still saves; only its leftovers
            // then stay until they are old.
            try_lock(temp.fd, F_WRLCK);
            return SaveProblem::none;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    temp.name[0] = 0;
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return SaveProblem::folder_read_only;
    case ENOSPC:
    case EDQUOT: return SaveProblem::disk_full;
    default: return SaveProblem::unknown;
    }
}

// Closes the temporary file and removes its name, unless it was renamed.
void drop_temp(TempFile& temp) {
    if (temp.fd >= 0) close(temp.fd);
    if (temp.name[0]) unlinkat(temp.folder, temp.name.data(), 0);
    temp.fd = -1;
    temp.name[0] = 0;
}

// Has the new file on disk under its temporary name, renames it over target
// and has the folder's new entry on disk too. The file is closed, and its
// lock let go, only once its temporary name is gone.
SaveProblem put_in_place(TempFile& temp, const char* target) {
    if (fsync(temp.fd) != 0) return problem_of(errno);
    if (renameat(temp.folder, temp.name.data(), temp.folder, target) != 0) return problem_of(errno);
    temp.name[0] = 0;
    const bool closed = close(temp.fd) == 0;
    temp.fd = -1;
    if (!closed) return problem_of(errno);
    return sync_folder(temp.folder) ? SaveProblem::none : problem_of(errno);
}

// ---- The save -------------------------------------------------------------

// What one save holds open and has made, so every way out closes and
// removes it, and the signal state it changed.
struct SaveRun {
    int save_folder = -1;
    int backup_folder = -1;
    int source = -1;   // the save file as it is now, read for the backup
    int writable = -1; // the same file opened for writing
    TempFile backup;
    TempFile save;
    sigset_t mask_before{};
    struct sigaction size_limit_before {};
};

// The backup's name in its folder: as typed when that exists, else as
// spelled when that exists, else an entry that matches it without regard to
// case, else as spelled.
bool find_backup_name(int folder_fd, const EditorSession& session, char* name, std::size_t size) {
    const char* spelled = last_dos_part(session.backup_path);
    const char* typed =
        session.typed_backup_path[0] ? last_dos_part(session.typed_backup_path) : spelled;
    if (!*spelled || std::strlen(spelled) >= size || std::strlen(typed) != std::strlen(spelled))
        return false;
    struct stat st;
    if (fstatat(folder_fd, typed, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        std::strcpy(name, typed);
    } else if (fstatat(folder_fd, spelled, &st, AT_SYMLINK_NOFOLLOW) == 0 ||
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
SaveProblem backup_problem(const SaveRun& run, const struct stat* save_file, const char* save_name,
                           const char* backup_name) {
    struct stat save_folder;
    struct stat backup_folder;
    if (fstat(run.save_folder, &save_folder) != 0 || fstat(run.backup_folder, &backup_folder) != 0)
        return SaveProblem::unknown;
    if (save_folder.st_dev == backup_folder.st_dev && save_folder.st_ino == backup_folder.st_ino &&
        std::strcmp(save_name, backup_name) == 0) {
        return SaveProblem::own_backup;
    }
    struct stat st;
    if (fstatat(run.backup_folder, backup_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? SaveProblem::none : SaveProblem::unknown;
    if (S_ISDIR(st.st_mode)) return SaveProblem::backup_is_folder;
    if (save_file && st.st_dev == save_file->st_dev && st.st_ino == save_file->st_ino)
        return SaveProblem::own_backup;
    if (!S_ISREG(st.st_mode)) return SaveProblem::none;
    if (has_no_write_bit(st)) return SaveProblem::backup_read_only;
    const int fd =
        openat(run.backup_folder, backup_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EROFS ? SaveProblem::folder_read_only : SaveProblem::backup_read_only;
    close(fd);
    return SaveProblem::none;
}

// The edited image over the save file's own bytes, for the file loaded when
// it must keep its inode: the backup is on disk by then.
SaveProblem rewrite_in_place(int& fd, const SaveSet& set) {
    const bool written = lseek(fd, 0, SEEK_SET) == 0 &&
                         write_all(fd, {set.data()->data(), save_set_size}) &&
                         ftruncate(fd, save_set_size) == 0 && fsync(fd) == 0;
    const int error = errno;
    const bool closed = close(fd) == 0;
    fd = -1;
    if (!written) return problem_of(error);
    return closed ? SaveProblem::none : problem_of(errno);
}

// The two folders of a save, opened where the load found them without
// following a link, and the names of the file and the backup in them.
struct SaveNames {
    const char* file = nullptr; // within the session's real path
    char backup[NAME_MAX + 1]{};
};

bool open_save_folders(const EditorSession& session, SaveRun& run, SaveNames& names) {
    const LoadedFile& loaded = session.loaded;
    char folder[PATH_MAX];
    if (!split_real_path(loaded.real_path, folder, sizeof folder, names.file)) return false;
    run.save_folder = open_folder_unfollowed(folder);
    if (run.save_folder < 0 || !loaded.backup_folder[0]) return false;
    run.backup_folder = open_folder_unfollowed(loaded.backup_folder);
    return run.backup_folder >= 0 &&
           find_backup_name(run.backup_folder, session, names.backup, sizeof names.backup);
}

SaveProblem write_backup_and_save(const EditorSession& session, SaveRun& run) {
    const LoadedFile& loaded = session.loaded;
    SaveNames names;
    if (!open_save_folders(session, run, names)) return SaveProblem::unknown;
    const char* save_name = names.file;
    const char* backup_name = names.backup;

    // The save file as it is now on disk: what the backup gets. Gone, or
    // something else than a regular file (a link is never followed): the
    // backup gets the file as loaded.
    struct stat now {};
    run.source = open_regular(run.save_folder, save_name, now);
    const bool present = run.source >= 0;
    if (!present) {
        struct stat st;
        if (fstatat(run.save_folder, save_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode)) {
            return SaveProblem::file_is_folder;
        }
    }
    if (present && has_no_write_bit(now)) return SaveProblem::file_read_only;
    if (const SaveProblem p = backup_problem(run, present ? &now : nullptr, save_name, backup_name);
        p != SaveProblem::none) {
        return p;
    }
    // A save file that may not be written is never replaced either.
    if (present) {
        run.writable =
            openat(run.save_folder, save_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (run.writable < 0)
            return errno == EROFS ? SaveProblem::folder_read_only : SaveProblem::file_read_only;
        struct stat opened;
        if (fstat(run.writable, &opened) != 0 || opened.st_dev != now.st_dev ||
            opened.st_ino != now.st_ino) {
            return SaveProblem::unknown; // replaced while it was looked at
        }
    }
    // Only the very file that was loaded is ever written in place: any other
    // file now at the name (a hard link to another file swapped in, another
    // program's save) is replaced by rename, like a link, and its inode
    // never written. The identity is that of the descriptor written.
    const bool loaded_file = present && is_loaded_file(now, loaded);

    // Both new files are made before anything is renamed: a save that cannot
    // make them writes nothing at all.
    if (const SaveProblem p = create_temp(run.save_folder, run.save); p != SaveProblem::none)
        return p;
    bool owner_kept = false;
    const Likeness save_like = loaded_file ? likeness_of(now) : likeness_of(loaded);
    const bool save_like_made = take_likeness(run.save.fd, save_like, owner_kept);
    // The file keeps its inode, so its other names keep seeing it, when it
    // has other names or when a new file could not belong to its owner.
    const bool in_place = loaded_file && (now.st_nlink > 1 || !owner_kept);
    if (in_place) drop_temp(run.save);
    if (const SaveProblem p = create_temp(run.backup_folder, run.backup); p != SaveProblem::none)
        return p;

    // The backup is made like the file it holds, and its owner may always
    // write it, so that it never blocks the next save.
    Likeness backup_like = present ? likeness_of(now) : likeness_of(loaded);
    backup_like.mode |= S_IWUSR;
    bool backup_owner_kept = false;
    const bool backup_written =
        take_likeness(run.backup.fd, backup_like, backup_owner_kept) &&
        (present ? copy_file(run.source, run.backup.fd)
                 : write_all(run.backup.fd, {session.pristine_copy.data()->data(), save_set_size}));
    if (!backup_written) return problem_of(errno);
    if (const SaveProblem p = put_in_place(run.backup, backup_name); p != SaveProblem::none)
        return p;

    // The backup is on disk.
    if (in_place) return rewrite_in_place(run.writable, session.working_copy);
    const bool save_written =
        save_like_made &&
        write_all(run.save.fd, {session.working_copy.data()->data(), save_set_size});
    if (!save_written) return problem_of(errno);
    return put_in_place(run.save, save_name);
}

// The ending signals wait until the save is over, so that none ends the
// program between a file's write and its rename; a file-size limit makes a
// write fail instead of ending the program.
void hold_signals(SaveRun& run) {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : save_held_signals)
        sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &run.mask_before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &run.size_limit_before);
}

// Closes and removes what the save left, then lets a held signal act.
void end_save(SaveRun& run) {
    drop_temp(run.backup);
    drop_temp(run.save);
    for (const int fd : {run.source, run.writable, run.save_folder, run.backup_folder}) {
        if (fd >= 0) close(fd);
    }
    sigaction(SIGXFSZ, &run.size_limit_before, nullptr);
    sigprocmask(SIG_SETMASK, &run.mask_before, nullptr);
}

// ---- The restore ----------------------------------------------------------

// Gives the file the backup's bytes and the backup the file's, each name by a
// replacement like a save's, each keeping its own mode, owner and group.
SaveProblem exchange_with_backup(const EditorSession& session, int file_fd, int backup_fd,
                                 SaveRun& run) {
    SaveNames names;
    if (!open_save_folders(session, run, names)) return SaveProblem::unknown;
    const char* file_name = names.file;
    const char* backup_name = names.backup;
    struct stat file_st;
    struct stat backup_st;
    if (fstat(file_fd, &file_st) != 0 || fstat(backup_fd, &backup_st) != 0)
        return SaveProblem::unknown;
    if (file_st.st_dev == backup_st.st_dev && file_st.st_ino == backup_st.st_ino)
        return SaveProblem::own_backup;
    if (has_no_write_bit(file_st)) return SaveProblem::file_read_only;
    if (has_no_write_bit(backup_st)) return SaveProblem::backup_read_only;
    if (faccessat(run.save_folder, file_name, W_OK, AT_EACCESS) != 0)
        return SaveProblem::file_read_only;
    if (faccessat(run.backup_folder, backup_name, W_OK, AT_EACCESS) != 0)
        return SaveProblem::backup_read_only;

    if (const SaveProblem p = create_temp(run.save_folder, run.save); p != SaveProblem::none)
        return p;
    if (const SaveProblem p = create_temp(run.backup_folder, run.backup); p != SaveProblem::none)
        return p;
    bool file_owner_kept = false;
    bool backup_owner_kept = false;
    if (!take_likeness(run.save.fd, likeness_of(file_st), file_owner_kept) ||
        !take_likeness(run.backup.fd, likeness_of(backup_st), backup_owner_kept)) {
        return problem_of(errno);
    }
    // A new file another user's name could not keep is no restore of it.
    if (!file_owner_kept || !backup_owner_kept) return SaveProblem::owner_not_kept;
    if (!copy_file(backup_fd, run.save.fd) || !copy_file(file_fd, run.backup.fd))
        return problem_of(errno);
    // The file first: the player asked for the file as it was, and the bytes
    // the backup is to get are on disk under their hidden name by then.
    if (const SaveProblem p = put_in_place(run.save, file_name); p != SaveProblem::none) return p;
    return put_in_place(run.backup, backup_name);
}

// Whether the loaded file could be saved as things stand: the same refusals
// the save makes, foreseen from the permission bits and the access the
// player has, so the frame can say so before the first edit. A check that
// the C library cannot make here counts as no refusal.
bool foresee_read_only(const EditorSession& session) {
    const LoadedFile& loaded = session.loaded;
    auto may_not_write = [](int folder_fd, const char* name) {
        return faccessat(folder_fd, name, W_OK, AT_EACCESS) != 0 && errno != EINVAL &&
               errno != ENOSYS && errno != ENOENT;
    };
    char folder[PATH_MAX];
    const char* save_name = nullptr;
    if (!split_real_path(loaded.real_path, folder, sizeof folder, save_name)) return false;
    bool read_only = false;
    const int save_folder = open_folder_unfollowed(folder);
    if (save_folder >= 0) {
        struct stat st;
        if (fstatat(save_folder, save_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (has_no_write_bit(st) || may_not_write(save_folder, save_name))) {
            read_only = true;
        }
        read_only = read_only || may_not_write(save_folder, ".");
        close(save_folder);
    }
    const int backup_folder =
        loaded.backup_folder[0] ? open_folder_unfollowed(loaded.backup_folder) : -1;
    char backup_name[NAME_MAX + 1];
    if (backup_folder >= 0) {
        struct stat st;
        read_only = read_only || may_not_write(backup_folder, ".");
        if (find_backup_name(backup_folder, session, backup_name, sizeof backup_name) &&
            fstatat(backup_folder, backup_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) &&
            (has_no_write_bit(st) || may_not_write(backup_folder, backup_name))) {
            read_only = true;
        }
        close(backup_folder);
    }
    return read_only;
}

} // namespace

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

bool map_host_path(const char* dos_path, char* out, std::size_t out_size, const char* typed) {
    if (out_size == 0) return false;
    out[0] = 0;
    // The typed path differs from the DOS path in the case of its letters
    // only; one that does not line up is not used.
    if (typed && std::strlen(typed) != std::strlen(dos_path)) typed = nullptr;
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
        const auto part_length = static_cast<std::size_t>(end - p);
        if (part_length > NAME_MAX) return false;
        char part[NAME_MAX + 1];
        std::memcpy(part, p, part_length);
        part[part_length] = 0;
        const char* typed_part = typed ? typed + (p - dos_path) : p;

        const std::size_t folder_length = length;
        struct stat st;
        const bool dots = std::strcmp(part, ".") == 0 || std::strcmp(part, "..") == 0;
        // As typed, where that exists; else as spelled, where that exists.
        bool found = dots;
        for (const char* spelling : {typed_part, static_cast<const char*>(p)}) {
            if (found) break;
            length = folder_length;
            out[length] = 0;
            if (!append(out, out_size, length, spelling, part_length)) return false;
            found = lstat(out, &st) == 0;
        }
        if (dots) {
            if (!append(out, out_size, length, part, part_length)) return false;
        } else if (!found) {
            out[folder_length] = 0; // out now names the folder the part is looked up in
            char folded[NAME_MAX + 1];
            const bool matched = find_folded(out, part, folded, sizeof folded);
            length = folder_length;
            const char* name = matched ? folded : part;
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
    const int fd = open_save_file(session, session.loaded);
    if (fd < 0) fatal_error("Unable to open %s", session.save_path);
    const std::size_t total = read_up_to(fd, session.working_copy.data()->data(), save_set_size);
    const int count = static_cast<int>(total / slot_size);
    if (count < slot_count) fatal_error("Only %d reads came in size %d", count, slot_size);
    const Tail tail = read_tail(fd);
    close(fd);
    session.loaded.length = save_set_size + tail.length;
    session.loaded.tail_hash = tail.hash;
    session.pristine_copy = session.working_copy;
    note_backup_folder(session, session.loaded);
    session.loaded.read_only = foresee_read_only(session);
}

int open_session_file(EditorSession& session) {
    const int fd = open_save_file(session, session.loaded);
    if (fd < 0) return -1;
    note_backup_folder(session, session.loaded);
    return fd;
}

int open_session_backup(const EditorSession& session) {
    if (!session.loaded.backup_folder[0]) return -1;
    const int folder_fd = open_folder_unfollowed(session.loaded.backup_folder);
    if (folder_fd < 0) return -1;
    char name[NAME_MAX + 1];
    struct stat st;
    const int fd = find_backup_name(folder_fd, session, name, sizeof name)
                       ? open_regular(folder_fd, name, st)
                       : -1;
    close(folder_fd);
    return fd;
}

SaveProblem restore_backup(const EditorSession& session, int file_fd, int backup_fd) {
    SaveRun run;
    hold_signals(run);
    const SaveProblem problem = exchange_with_backup(session, file_fd, backup_fd, run);
    end_save(run);
    return problem;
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

SaveProblem save_changes(const EditorSession& session) {
    SaveRun run;
    hold_signals(run);
    const SaveProblem problem = write_backup_and_save(session, run);
    end_save(run);
    return problem;
}
