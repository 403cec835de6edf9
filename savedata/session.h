// What one run of the editor works on, owned by the start-up and handed to
// the screens: the file as loaded and its working copy that the edits change,
// the two file names the command line chose, and the two switches of the run.
#pragma once

#include <climits>

#include "savedata/slot.h"

// A host path of any length the host allows, with its NUL.
inline constexpr int path_size = PATH_MAX;

struct EditorSession {
    SaveSet working_copy{};        // every screen shows it, every edit changes it
    SaveSet pristine_copy{};       // the file as loaded, never changed; written to the backup
    char save_path[path_size]{};   // the saved-games file, shown in the frame
    char backup_path[path_size]{}; // where the file as loaded is written before a save
    bool assume_flag = false;      // skip the display check
    bool changes_flag = false;     // set by every accepted edit, never cleared
};
