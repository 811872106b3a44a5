#pragma once
// Opening and closing record files, their headers, and activation of a file
// number (every operation that takes a file number goes through
// activate_slot, which also reopens a parked file).

#include <cstdint>
#include <string_view>

#include "records/base/result.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

// Opens an existing data or index file and all its additional indexes.
// kBadFileNumber, kInUse, kNameTooLong, kCannotOpen (kCannotOpenExisting
// for a file that is there), kShortRead, then the header checks in order
// kBadFileType, kNodeTooLarge, kBadVersion, kKeyTooLong, kCompacted,
// kBadMember, kInconsistent (also for header values that cannot hold, e.g. a
// data file's record length below 5 or ends that do not fit), then
// kBadFileNumber / kInUse for member slots.
// An additional index whose header is still all zero (never defined) comes
// back Reserved. On failure nothing stays open.
int open_file(FileLevelState& layer, int file_number, std::string_view name, int mode);
// open_file's outcome as a Status, reported as open_file reports it.
Status open_file_reported(FileLevelState& layer, int file_number, std::string_view name, int mode);

// Closes a file (its first slot) with all its additional indexes; clears a
// set update mark on disk first. kBadFileNumber, kNotOpen, kBadMember (a
// member's number), kCloseFailed.
int close_file(FileLevelState& layer, int file_number);
// close_file's outcome as a Status, reported as close_file reports it.
Status close_file_reported(FileLevelState& layer, int file_number);

// Gives up an open or parked file (its first slot) without touching its
// headers: node buffers are released (a changed one written back), the
// handle closed and the slots Closed, but a set update mark stays on disk, so that a file left in the
// middle of a rebuild is met as damaged at its next open. Nothing happens
// to a Closed slot.
void abandon_file(FileLevelState& layer, int file_number);

// Writes header k at 64 * k for the host and every additional index (from
// slots host .. host + additional). Success or a transfer's failure with
// the system's reason. While writes are held (FileLevelState::write_behind)
// the write waits: the headers are marked pending and success is returned.
Status write_headers(FileLevelState& layer, FileControl& host);
// The same write at once, even while writes are held (update_mark.h).
Status write_headers_now(FileLevelState& layer, FileControl& host);
// Writes host's headers if they are pending; success or the transfer's
// failure, after which they stay pending.
Status write_held_headers(FileLevelState& layer, FileControl& host);

// The slot of an open file number, reopening it if parked; else the failure
// kNotInitialised, kBadFileNumber, kNotOpen or kCannotReopen. The first
// step of every operation that takes a file number.
Result<FileControl*> activate_slot(FileLevelState& layer, int file_number);
// activate_slot as an operation: the slot, or nullptr after a failure, which
// is reported (file_level.h).
FileControl* activate_file(FileLevelState& layer, int file_number);

}  // namespace racelog::records
