// The saved-games file on disk: DOS-style names mapped to the host's files,
// the one load at start and the one save at the end.
#pragma once

#include <cstddef>

#include "savedata/session.h"

// Maps a DOS-style name to a host path: '\' and '/' both separate folders,
// and a part that does not exist as spelled is matched without regard to case
// against what is there (SAVEGAME.WC2 finds savegame.wc2). A part that matches
// nothing keeps its spelling, so a new file gets the name as written. False
// when the result does not fit.
bool map_host_path(const char* dos_path, char* out, std::size_t out_size);

// Reads the session's save_path into its working copy and pristine copy;
// ends the program with its message when the file cannot be opened or is
// too short.
void load_save_file(EditorSession& session);

// Writes the pristine copy to backup_path, then the working copy to
// save_path; ends the program with "Unable to save changes" on any failure.
void save_changes(const EditorSession& session);
