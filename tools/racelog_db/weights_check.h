#pragma once
// What the worksheet can show of its own record: the first active record of
// the data file, as the worksheet reads it, whose weights must each fit a
// cell (-99.9 to 999.9, a number). The record layer cannot know this; verify
// and repair add it to the checker's problems.

#include <string>
#include <vector>

#include "records/store/file_env.h"

namespace racelog::db {

// One line per weight the worksheet cannot show, naming the factor; none
// when the data file has no record or cannot be read as the set's (the
// checker says so then). `dir` as for the checker (empty: the current one).
std::vector<std::string> weights_record_problems(records::FileEnv& env, const std::string& dir);

}  // namespace racelog::db
