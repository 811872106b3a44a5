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
// below 0; kAlreadyInitialised; kNoMemory. Also sets file_error_code.
int init_file_level(FileLevelState& layer, int buffers, int slot_count, int node_sectors);

// Closes any OS handle still held (without writing anything) and drops the
// slots; the layer is uninitialised again.
void release_file_level(FileLevelState& layer);

// The failure exit of every file-level and index-level function: leaves code
// in file_error_code, the error variable that callers of both levels read, and returns it
// as the failure's value (result.h).
inline Failure file_failure(FileLevelState& layer, int code) {
  layer.file_error_code = static_cast<int16_t>(code);
  return Failure{code};
}

}  // namespace racelog::records
