// The program's spine: start-up, loading, the frame, the summary, the end.
#pragma once

#include "savedata/session.h"

// Runs the editor on the attached console end with the session the caller
// owns; gives the exit status of a normal end (every failure ends the
// program inside).
int run_editor(EditorSession& session, int argc, char** argv);
