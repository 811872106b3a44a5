#pragma once
// Setting up and tearing down the whole record layer, and the record level's
// error variables.
//
// Every record-level operation leaves isam_error_code 0 on success; on
// failure it leaves isam_error_code and isam_error_file (the file number the
// failure concerns) and returns the code (report_isam below).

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
// INTISAM's outcome as a Status (reported as INTISAM reports it).
Status init_records(LayerState& layer, int buffers, int files, int node_sectors);

// Closes every file opened by OPNIFIL or CREIFIL, in ascending file number
// order (a failure is kept, closing goes on), then releases the node buffers
// and the slots: INTISAM may be called again. 0 on a layer never initialised.
// Returns the first failure's code, or 0.
int close_all_files(LayerState& layer);
// close_all_files's outcome as a Status (reported as it reports it).
Status close_records(LayerState& layer);

// Whether n is a file number that the record level's tables and the
// layer's slots both hold.
inline bool is_set_file_number(const LayerState& layer, int n) {
  return n >= 0 && n < static_cast<int>(layer.slots.size()) && n < kRecordTableSize;
}

// What a success does to isam_error_file: most operations leave the file
// of the last failure there; a record read and a rebuild clear it.
enum class OnSuccess { kFileKept, kFileCleared };

// The one write of isam_error_code / isam_error_file, the error variables
// that callers of the record level read. Each record-level operation
// (INTISAM, OPNIFIL, CREIFIL, ADDREC, RWTREC, FRSREC, RBLIFIL,
// close_all_files, choose_file_numbers) hands its result through it as it
// returns: on success the code becomes 0, on failure the code and the file
// it concerns. Everything beneath returns its failure, code and file, as a
// value (base/result.h). Returns the code.
inline int report_isam(LayerState& layer, const Status& status, OnSuccess on_success = OnSuccess::kFileKept) {
  layer.records.isam_error_code = static_cast<int16_t>(status.code());
  if (!status.ok() || on_success == OnSuccess::kFileCleared)
    layer.records.isam_error_file = static_cast<int16_t>(status.file());
  return status.code();
}
// report_isam for a caller that keeps the whole failure, its file and the
// system's reason with its code (the store): the status is reported, then
// handed back.
inline Status reported_isam(LayerState& layer, Status status, OnSuccess on_success = OnSuccess::kFileKept) {
  report_isam(layer, status, on_success);
  return status;
}
template <class T>
Result<T> report_isam(LayerState& layer, Result<T> result) {
  if (result.ok())
    report_isam(layer, Status{});
  else
    report_isam(layer, Status{result.failure()});
  return result;
}

}  // namespace racelog::records
