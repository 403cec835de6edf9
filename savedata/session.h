// What one run of the editor works on, owned by the start-up and handed to
// the screens: the file as loaded and its working copy that the edits change,
// the two file names the command line chose, what the load learned of the
// file on disk, and the two switches of the run.
#pragma once

#include <climits>
#include <cstdint>

#include "savedata/slot.h"

// A host path of any length the host allows, with its NUL.
inline constexpr int path_size = PATH_MAX;

// The save file as the load found it: where it really is, so the save writes
// there and nowhere else, and enough to tell at save time whether the file on
// disk is still the one loaded with the bytes it had. Bytes beyond the nine
// slots are not kept: their count and a hash of them tell.
struct LoadedFile {
    char real_path[PATH_MAX]{};     // through every link the player made
    char backup_folder[PATH_MAX]{}; // the backup's folder, resolved the same way
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0; // permission bits, given to the files a save makes
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t length = 0;    // every byte of the file, the tail beyond the slots too
    std::uint64_t tail_hash = 0; // of the bytes beyond the nine slots
    // A save would be refused as things stood at the load: the file or an
    // existing backup has no write bit, or a folder cannot be written. The
    // frame says so before the first edit.
    bool read_only = false;
};

struct EditorSession {
    SaveSet working_copy{};        // every screen shows it, every edit changes it
    SaveSet pristine_copy{};       // the file as loaded, never changed
    char save_path[path_size]{};   // the saved-games file, shown in the frame
    char backup_path[path_size]{}; // where the file as loaded is kept before a save
    // The same two paths in the case the player typed them: a folder or file
    // that exists exactly as typed wins over a case-blind match. Empty when
    // the paths were not typed (the defaults, or set by a test).
    char typed_save_path[path_size]{};
    char typed_backup_path[path_size]{};
    LoadedFile loaded{};       // filled by the load, read by the save
    bool assume_flag = false;  // skip the display check
    bool changes_flag = false; // set by every accepted edit, never cleared
    bool saved = false;        // the save at the end wrote both files
};
