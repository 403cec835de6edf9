// The program's spine: start-up, loading, the frame, the summary, the end.
#pragma once

// Runs the editor on the attached console end; gives the exit status of a
// normal end (every failure ends the program inside).
int run_editor(int argc, char** argv);
