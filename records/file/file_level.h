#pragma once
// Setting up and tearing down the file level's section of the layer.
// INTISAM (record level) calls init_file_level first and reports its codes
// kNoMemory, kBadInitArguments and kAlreadyInitialised with isam_error_file
// 0; the node cache is set up by the index level after it. close_all_files
// calls release_file_level last.

#include "records/base/result.h"
#include "records/file/file_level_state.h"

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
// file and index levels read. The operations of those levels (the file
// operations that take a file number, from create_data_file to flush_file
// and activate_file; init_file_level; ADDKEY, remove_key, first_key,
// find_key, get_node, new_node and the bulk load's add and finish) hand
// their result through report as they return. Everything beneath them,
// the building blocks that take a slot (read_at, write_headers,
// extend_file ...) included, returns its failure as a value and leaves the
// variable alone, so a failure that an operation deliberately gets over
// leaves nothing behind. A caller one level up that passes a building
// block's failure on as its own reports it here too (report_failure).
inline int report(FileLevelState& layer, int code) {
  layer.file_error_code = static_cast<int16_t>(code);
  return code;
}
// An operation's core that gives no value: its code reported and returned.
inline int report(FileLevelState& layer, const Status& status) { return report(layer, status.code()); }
// The same for a caller that keeps the whole failure, the system's reason
// with it: the status reported, then handed back.
inline Status reported(FileLevelState& layer, Status status) {
  report(layer, status.code());
  return status;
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
