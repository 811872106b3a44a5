/*
 * Brackets changes to a host file with a mark in its header: begin_update puts the mark on disk
 * before the change, and end_update clears it afterwards. Once keep_update_mark has set mark_kept,
 * both leave the header alone, so the mark outlasts later updates.
 */
#include "records/update_mark.h"

#include "records/file_env.h"
#include "records/file_errors.h"
#include "records/file_level.h"
#include "records/file_open.h"

namespace racelog::records {

namespace {

int flush_host(LayerState& layer, FileControl& host) {
  if (layer.env.flush(host.os_handle) != 0) return file_failure(layer, file_error::kShortWrite);
  host.header_unflushed = false;
  return 0;
}

}  // namespace

int begin_update(LayerState& layer, FileControl& host) {
  if (host.mark_kept) return 0;  // set and on disk already
  host.header.update_mark = kMarkUpdating;
  if (int rc = write_headers(layer, host)) return rc;
  return flush_host(layer, host);
}

void end_update(LayerState& layer, FileControl& host) {
  if (host.mark_kept || host.header.update_mark == 0) return;
  host.header.update_mark = 0;
  // Writing the header may overwrite the error code, and the caller still needs the earlier one.
  const int16_t kept_error = layer.file_error_code;
  // The clear is not flushed; if it is lost, the disk still shows the mark, never a false
  // all-clear.
  if (write_headers(layer, host) == 0) host.header_unflushed = true;
  else host.header.update_mark = kMarkUpdating;  // close_file tries the clear again
  layer.file_error_code = kept_error;
}

void keep_update_mark(LayerState& layer, FileControl& host) {
  // Set before the write, so even a failed write stops end_update from clearing the mark.
  host.mark_kept = true;
  if (host.header.update_mark == 0) host.header.update_mark = kMarkUpdating;
  const int16_t kept_error = layer.file_error_code;
  if (write_headers(layer, host) == 0) flush_host(layer, host);
  layer.file_error_code = kept_error;
}

void keep_marks_of_open_data_files(LayerState& layer) {
  for (FileControl& slot : layer.slots) {
    if (slot.state != FileState::Open || slot.is_member() || slot.os_handle < 0) continue;
    if (slot.header.file_type != kFixedDataFile || slot.read_only()) continue;
    keep_update_mark(layer, slot);
  }
}

}  // namespace racelog::records
