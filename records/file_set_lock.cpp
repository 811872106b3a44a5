/*
 * Keeps at most one lock handle per data file entry, where a negative lock_handle means none is
 * held, so taking or releasing a lock twice does nothing the second time.
 */
#include "records/file_set_lock.h"

#include "records/file_env.h"
#include "records/file_errors.h"
#include "records/record_layer.h"

namespace racelog::records {

int lock_file_set(LayerState& layer, int d, const char* name) {
  if (!is_set_file_number(layer, d)) return file_error::kBadFileNumber;
  DataFileEntry& data = layer.records.data[d];
  if (data.lock_handle >= 0) return 0;
  const int handle = layer.env.lock(name);
  if (handle == FileEnv::kLocked) return file_error::kSetInUse;
  // Other failures are stored as -1, so a later call tries the lock again.
  data.lock_handle = handle < 0 ? -1 : handle;
  return 0;
}

void unlock_file_set(LayerState& layer, int d) {
  if (!is_set_file_number(layer, d)) return;
  DataFileEntry& data = layer.records.data[d];
  if (data.lock_handle < 0) return;
  layer.env.unlock(data.lock_handle);
  // Without this reset, a second unlock would pass on a handle already given up.
  data.lock_handle = -1;
}

void unlock_all_file_sets(LayerState& layer) {
  for (int d = 0; d < kRecordTableSize; ++d) {
    DataFileEntry& data = layer.records.data[d];
    if (data.lock_handle < 0) continue;
    layer.env.unlock(data.lock_handle);
    data.lock_handle = -1;
  }
}

}  // namespace racelog::records
