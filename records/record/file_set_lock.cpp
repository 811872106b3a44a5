#include "records/record/file_set_lock.h"

#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/record/record_layer.h"

namespace racelog::records {

namespace {

bool names_locked_file(LayerState& layer, const DataFileEntry& data, const char* name) {
  const int probe = layer.noted(layer.env.open_read_only(name)).handle();
  if (probe < 0) return false;
  const bool same = layer.env.same_file(data.lock_handle, probe);
  layer.noted(layer.env.close(probe));
  return same;
}

}  // namespace

Status lock_file_set(LayerState& layer, int d, const char* name) {
  if (!is_set_file_number(layer, d)) return Failure{file_error::kBadFileNumber};
  DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  if (data.lock_handle >= 0) {
    // A lock kept through a close still counts only while the name still
    // names the file it was taken on.
    if (data.lock_name == name && (!layer.records.hold_locks || names_locked_file(layer, data, name)))
      return {};
    drop_file_set_lock(layer, d);
  }
  // No lock, no going on. A lock whose open failed while the name is
  // there (it was away for an instant) is tried once more; a file still
  // missing is missing, one that is there but cannot be locked (not a
  // regular file, no permission) is refused as one that cannot be opened.
  SystemAnswer locked = layer.noted(layer.env.lock(name));
  if (locked.value == -1 && layer.env.exists(name)) locked = layer.noted(layer.env.lock(name));
  if (locked.value == FileEnv::kLocked) return Failure{file_error::kSetInUse, 0, locked.error};
  if (locked.failed()) {
    const int code = layer.env.exists(name) ? file_error::kCannotOpenExisting : file_error::kCannotOpen;
    return Failure{code, 0, locked.error};
  }
  data.lock_handle = locked.handle();
  data.lock_name = name;
  return {};
}

bool lock_holds(LayerState& layer, int d, int handle) {
  if (!is_set_file_number(layer, d)) return false;
  const int lock_handle = layer.records.data[static_cast<size_t>(d)].lock_handle;
  return lock_handle >= 0 && handle >= 0 && layer.env.same_file(lock_handle, handle);
}

void unlock_file_set(LayerState& layer, int d) {
  if (layer.records.hold_locks) return;
  drop_file_set_lock(layer, d);
}

void drop_file_set_lock(LayerState& layer, int d) {
  if (!is_set_file_number(layer, d)) return;
  DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  if (data.lock_handle < 0) return;
  layer.noted(layer.env.unlock(data.lock_handle));
  data.lock_handle = -1;
  data.lock_name.clear();
}

void unlock_all_file_sets(LayerState& layer) {
  for (int d = 0; d < kRecordTableSize; ++d) {
    DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
    if (data.lock_handle < 0) continue;
    layer.noted(layer.env.unlock(data.lock_handle));
    data.lock_handle = -1;
    data.lock_name.clear();
  }
}

}  // namespace racelog::records
