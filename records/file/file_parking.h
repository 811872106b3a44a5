#pragma once
// The open-file limit: at most kOpenFileLimit files that are not kept open
// hold an OS handle at once. Past it the least recently used one is parked
// (its handle closed, its slots Parked) and reopened on its next activation.
// Use stamps order the hosts by last use; stamps of kept-open files stay 0.

#include "records/file/file_level_state.h"

namespace racelog::records {

inline constexpr int kOpenFileLimit = 255;

// Gives host the next use stamp (none for kept-open files). When the counter
// wraps, stamps are lowered keeping their order and the counter continues
// above the largest.
void stamp_file(FileLevelState& layer, FileControl& host);

// Parks the Open, not kept open host with the smallest nonzero stamp.
// True when one was parked.
bool park_one_file(FileLevelState& layer);

// OS open of an existing file / exclusive create, parking first at the limit
// and once more (with one retry) after a failed attempt. The env's answer
// to the last attempt: the handle, or the failure (-1, for open
// FileEnv::kNotOpenable, for create FileEnv::kAlreadyExists) with the
// system's reason. counts_against_limit: not kept open.
SystemAnswer open_os_file(FileLevelState& layer, const char* name, bool counts_against_limit);
SystemAnswer create_os_file(FileLevelState& layer, const char* name, bool counts_against_limit);

// Closes the OS handle of a file whose open or creation failed part-way,
// counting it off as open_os_file / create_os_file counted it, and leaves
// the slot Closed without a handle.
void close_os_file(FileLevelState& layer, FileControl& slot, bool counts_against_limit);

}  // namespace racelog::records
