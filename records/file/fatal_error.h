#pragma once
// The stop for internal inconsistencies of the record layer (never the answer
// to bad input from a file or a caller): runs layer.before_fatal_exit so the
// program can hand back the terminal, prints "\nstore fatal error #<n>." on
// standard output, and ends the process with exit status 1. Files are not
// closed: everything is already written through, but for what a record
// operation still holds (index/write_behind.h). Every open data file is
// left with its update mark set, so that the next start rebuilds its set.

namespace racelog::records {

struct FileLevelState;

[[noreturn]] void fatal_error(FileLevelState& layer, int number);

}  // namespace racelog::records
