// The command line: which saved-games file is edited, where its backup goes,
// and whether the display check is skipped; and the --help and --version
// requests, answered before the terminal or any file is touched.
#pragma once

#include "savedata/session.h"

enum class StartRequest { edit, help, version, diff, restore };

// --help or --version (in either case) anywhere before a "--", the first one
// found winning; else --diff or --restore (in either case) as the first
// argument, the commands beside the editor.
StartRequest start_request(int argc, char** argv);
// The usage text or the version line on standard output.
void print_start_request(StartRequest request);

// Fills the session's save_path, backup_path and assume_flag; ends the
// program on a bad option. An argument that begins with '/' and holds a
// further '/' is a host path, and every argument after "--" names the file.
void parse_arguments(int argc, char** argv, EditorSession& session);

// The session's save and backup paths for one file argument, taken as the
// editor takes its file argument (without its options); false when the name
// cannot be used, with why in argument_refusal_hint().
bool take_file_argument(const char* argument, EditorSession& session);

// After parse_arguments refused an argument: the line that says what to do
// about it ("Try 'quilon --help'." after an unknown option, the name rule a
// file name breaks), for standard error once the terminal is given back;
// empty when none was refused.
const char* argument_refusal_hint();
