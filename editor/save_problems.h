// Why a save or a restore wrote nothing, in the few words the summary and
// the commands say it in.
#pragma once

#include <string_view>

#include "editor/files.h"

// "the file is read-only", "the disk is full", ...; empty when no reason can
// be told in a few words (SaveProblem::unknown).
std::string_view save_problem_reason(SaveProblem problem);
