#include "records/file/update_mark.h"

#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/save_note.h"

namespace racelog::records {

namespace {

// Flushes the host's file; success or kShortWrite with the system's reason.
Status flush_headers(FileLevelState& layer, FileControl& host) {
  const SystemAnswer flushed = layer.noted(layer.env.flush(host.os_handle));
  if (flushed.value != 0) return Failure{file_error::kShortWrite, 0, flushed.error};
  host.header_unflushed = false;
  return {};
}

}  // namespace

Status begin_update(FileLevelState& layer, FileControl& host, const SaveNote& note) {
  // A mark kept from earlier damage is on disk already; the note is this
  // operation's own all the same.
  if (host.header.update_mark == 0) host.header.update_mark = kMarkUpdating;
  if (Status written = write_header_and_note(layer, host, &note); !written.ok()) return written;
  return flush_headers(layer, host);
}

void end_update(FileLevelState& layer, FileControl& host) {
  if (host.mark_kept || host.header.update_mark == 0) return;
  host.header.update_mark = 0;
  // The operation's own outcome is what gets reported, not the clear's. The
  // note goes in the same write: it stands only beside the mark.
  if (write_header_and_note(layer, host, nullptr).ok())
    host.header_unflushed = true;
  else
    host.header.update_mark = kMarkUpdating;  // close_file tries the clear again
}

void keep_update_mark(FileLevelState& layer, FileControl& host) {
  host.mark_kept = true;
  if (host.header.update_mark == 0) host.header.update_mark = kMarkUpdating;
  // Best effort: the failure that led here is what the caller reports.
  if (write_headers_now(layer, host).ok()) (void)flush_headers(layer, host);
}

void keep_marks_of_open_data_files(FileLevelState& layer) {
  for (FileControl& slot : layer.slots) {
    if (slot.state != FileState::Open || slot.is_member() || slot.os_handle < 0) continue;
    if (slot.header.file_type != kFixedDataFile || slot.read_only()) continue;
    keep_update_mark(layer, slot);
  }
}

}  // namespace racelog::records
