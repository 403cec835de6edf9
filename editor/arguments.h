// The command line: which saved-games file is edited, where its backup goes,
// and whether the display check is skipped.
#pragma once

#include "savedata/session.h"

// Fills the session's save_path, backup_path and assume_flag; ends the
// program on a bad option.
void parse_arguments(int argc, char** argv, EditorSession& session);
