#pragma once
// Setting up and tearing down the whole record layer, and the record level's
// error variables.
//
// Every record-level operation sets isam_error_code to 0 on entry; on failure
// it sets isam_error_code and isam_error_file (the file number the failure
// concerns) and returns the code.

#include <cstdint>

#include "records/base/result.h"
#include "records/record/layer_state.h"

namespace racelog::records {

// Initialises the layer: files + 3 slots, `buffers` node buffers of
// node_sectors * 128 bytes. kTooManyFiles (files above 80), kNoSlotsForSets
// (above 77), kBadInitArguments (buffers below 3, node sectors below 1,
// files + 3 below 0), kAlreadyInitialised (nothing changed), kNoMemory;
// isam_error_file 0.
int INTISAM(LayerState& layer, int buffers, int files, int node_sectors);

// Closes every file opened by OPNIFIL or CREIFIL, in ascending file number
// order (a failure is kept, closing goes on), then releases the node buffers
// and the slots: INTISAM may be called again. 0 on a layer never initialised.
// Returns the first failure's code, or 0.
int close_all_files(LayerState& layer);

// Whether n is a file number that the record level's tables and the
// layer's slots both hold.
inline bool is_set_file_number(const LayerState& layer, int n) {
  return n >= 0 && n < static_cast<int>(layer.slots.size()) && n < kRecordTableSize;
}

// The failure exit of every record-level function: leaves code and file in
// isam_error_code / isam_error_file, the error variables that callers of
// the record level read, and returns the failure, code and file (base/result.h).
inline Failure isam_failure(LayerState& layer, int code, int file) {
  layer.records.isam_error_code = static_cast<int16_t>(code);
  layer.records.isam_error_file = static_cast<int16_t>(file);
  return Failure{code, file};
}

}  // namespace racelog::records
