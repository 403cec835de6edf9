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

// Reads the session's save_path into its working copy and pristine copy and
// notes in session.loaded where the file really is and what it held; ends the
// program with its message when it is no regular file that can be read, or
// is too short.
void load_save_file(EditorSession& session);

// Whether the save file on disk is no longer the one loaded, or holds other
// bytes than it did: then another program has saved since, and a save would
// write over that. A file that is gone has not changed in this sense.
bool save_file_changed(const EditorSession& session);

// Writes the backup, then the working copy to the save file, each by
// replacing the name with a complete new file. The backup gets the save file
// as it is on disk now (the file as loaded, unless another program saved
// since), or the file as loaded when it is gone. Ends the program with
// "Unable to save changes" on any failure; each name then still holds its
// old contents or its new ones, whole.
void save_changes(const EditorSession& session);
