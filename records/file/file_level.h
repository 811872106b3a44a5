#pragma once
// Setting up and tearing down the file level's section of the layer.
// INTISAM (record level) calls init_file_level first and reports its codes
// kNoMemory, kBadInitArguments and kAlreadyInitialised with isam_error_file
// 0; the node cache is set up by the index level after it. close_all_files
// calls release_file_level last.

#include "records/file/file_level_state.h"
#include "records/base/result.h"

namespace racelog::records {

// Checks the arguments and creates slot_count Closed slots with node size
// node_sectors * 128; clears the use counter and the open-file count.
// kBadInitArguments: buffers below 3, node sectors below 1 or slot_count
// below 0; kAlreadyInitialised; kNoMemory. Reported (report below).
int init_file_level(FileLevelState& layer, int buffers, int slot_count, int node_sectors);

// Closes any OS handle still held (without writing anything) and drops the
// slots; the layer is uninitialised again.
void release_file_level(FileLevelState& layer);

// The one write of file_error_code, the error variable that callers of the
// file and index levels read. Each operation of those levels that takes a
// file number (open_file, read_record_at, ADDKEY ...) hands its result
// through report as it returns; everything beneath returns its failure as a
// value and leaves the variable alone, so a failure that an operation
// deliberately gets over leaves nothing behind. A caller one level up that
// passes a building block's failure on as its own reports it here too.
inline int report(FileLevelState& layer, int code) {
  layer.file_error_code = static_cast<int16_t>(code);
  return code;
}
template <class T>
Result<T> report(FileLevelState& layer, Result<T> result) {
  layer.file_error_code = static_cast<int16_t>(result.code());
  return result;
}
// A building block's failure that a caller one level up passes on as its
// own: reported as an operation's would be; a success leaves the variable
// alone. Returns code.
inline int report_failure(FileLevelState& layer, int code) { return code != 0 ? report(layer, code) : 0; }

}  // namespace racelog::records
