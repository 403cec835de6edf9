// The editor state every screen shares for the whole run: the working copy
// that screens show and edits change, the pristine copy as loaded, the two
// file names, the display-check switch and the changes flag.
#pragma once

#include <cstdint>

#include "savedata/slot.h"

inline constexpr int path_size = 40; // 39 characters and the NUL

extern SaveSet working_copy;
extern SaveSet pristine_copy; // the file as loaded; written to the backup
extern char save_path[path_size];
extern char backup_path[path_size];
extern std::int16_t assume_flag;  // 1: skip the display check
extern std::int16_t changes_flag; // 1 once any edit was accepted; never cleared
