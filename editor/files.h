// The saved-games file on disk: DOS-style names mapped to the host's files,
// the one load at start and the save at the end, which may be tried again.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "savedata/session.h"

// Maps a DOS-style name to a host path: '\' and '/' both separate folders.
// Each part is taken as typed where that exists (typed: the same path in the
// case the player typed it, or null), else as spelled in dos_path where that
// exists, else matched without regard to case against what is there
// (SAVEGAME.WC2 finds savegame.wc2). A part that matches nothing keeps the
// spelling of dos_path, so a new file gets the name in upper case. False
// when the result does not fit.
bool map_host_path(const char* dos_path, char* out, std::size_t out_size,
                   const char* typed = nullptr);

// Reads up to count bytes from fd through short reads and interruptions; a
// read error counts like the end of the file.
std::size_t read_up_to(int fd, std::uint8_t* into, std::size_t count);

// Reads the session's save_path into its working copy and pristine copy and
// notes in session.loaded where the file really is, what it held, and
// whether a save could be written; ends the program with its message when it
// is no regular file that can be read, or is too short.
void load_save_file(EditorSession& session);

// Whether the save file on disk is no longer the one loaded, or holds other
// bytes than it did: then another program has saved since, and a save would
// write over that. A file that is gone has not changed in this sense.
bool save_file_changed(const EditorSession& session);

// The signals that end the program but wait while a save runs, so that none
// comes between a file's write and its rename.
inline constexpr int save_held_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Why a save wrote nothing, or none. Each name then still holds its old
// contents, or the backup its new ones and the file its old ones, whole.
enum class SaveProblem : std::uint8_t {
    none,
    unknown,          // no reason that can be told in a few words
    file_read_only,   // the saved-games file may not be written
    backup_read_only, // an existing backup may not be replaced
    folder_read_only, // no new file can be made in the file's or the backup's folder
    disk_full,
    size_limit,       // a file-size limit (ulimit -f) is below the file's size
    file_is_folder,   // a folder stands where the file was
    backup_is_folder, // a folder stands at the backup's name
    own_backup,       // the file is its own backup, which would keep no copy of it
    owner_not_kept,   // a restore: a new file could not belong to the old one's owner
};

// Writes the backup, then the working copy to the save file, each by
// replacing the name with a complete new file (or, for the very file loaded
// when it has other hard links or an owner a new file could not have, by
// rewriting it in place once the backup is on disk). The backup gets the
// save file as it is on disk now (the file as loaded, unless another program
// saved since), or the file as loaded when it is gone. A file or an existing
// backup without any write bit is never replaced, also by root.
[[nodiscard]] SaveProblem save_changes(const EditorSession& session);

// For the commands that look at the files without the editor: the session's
// save file opened for reading as the load opens it (through the player's
// links; session.loaded notes where it is and where its backup goes), and
// then its backup as the save finds it (at its own name, never through a
// link). -1 when there is no regular file that can be read.
int open_session_file(EditorSession& session);
int open_session_backup(const EditorSession& session);

// Puts the backup back: the file gets every byte of the backup and the
// backup every byte of the file, both read from the open files given, each
// name replaced by a complete new file as a save replaces it, keeping its own
// mode, owner and group, the ending signals held. A second restore undoes the
// first. A file or backup without a write bit, or that the player may not
// write, is refused and nothing is written.
[[nodiscard]] SaveProblem restore_backup(const EditorSession& session, int file_fd, int backup_fd);
