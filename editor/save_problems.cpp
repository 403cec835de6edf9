// The words for each reason a save or a restore can fail.
#include "editor/save_problems.h"

namespace {

// Finds the phrase for a SaveProblem by walking a small constant table; the strings are literals,
// so the returned view stays valid for the whole run.
struct SaveProblemReason {
    SaveProblem problem;
    const char* reason;
};

constexpr SaveProblemReason save_problem_reasons[] = {
    {SaveProblem::file_read_only, "the file is read-only"},
    {SaveProblem::backup_read_only, "the backup is read-only"},
    {SaveProblem::folder_read_only, "the folder is read-only"},
    {SaveProblem::disk_full, "the disk is full"},
    {SaveProblem::size_limit, "over the file-size limit"},
    {SaveProblem::file_is_folder, "the file is a folder now"},
    {SaveProblem::backup_is_folder, "the backup is a folder"},
    {SaveProblem::own_backup, "the file is its own backup"},
    {SaveProblem::owner_not_kept, "a new file could not keep the old one's owner"},
};

} // namespace

std::string_view save_problem_reason(SaveProblem problem) {
    for (const SaveProblemReason& entry : save_problem_reasons)
        if (entry.problem == problem) return entry.reason;
    // SaveProblem::none also ends here, as does a value without a row; save_problem_text then
    // leaves out the colon and the reason.
    return {};
}
