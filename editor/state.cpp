// Storage of the editor state: static, zero at start, alive for the whole run.
#include "editor/state.h"

SaveSet working_copy;
SaveSet pristine_copy;
char save_path[path_size];
char backup_path[path_size];
std::int16_t assume_flag;
std::int16_t changes_flag;
