#include "records/record/record_layer.h"

#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/record/file_set_lock.h"
#include "records/record/record_errors.h"

namespace racelog::records {

namespace {

// The three slots beyond the program's own files that the layer keeps.
constexpr int kSetAsideSlots = 3;

void clear_tables(RecordTables& t) {
  for (int n = 0; n < kRecordTableSize; ++n) {
    t.opened_by_set[static_cast<size_t>(n)] = false;
    DataFileEntry& data = t.data[static_cast<size_t>(n)];
    data.indexes.fill(-1);
    data.current_position = 0;
    data.current_image.clear();  // keeps its storage for the next open
    data.lock_handle = -1;
    data.lock_name.clear();
    IndexEntry& index = t.index[static_cast<size_t>(n)];
    index.data_file = -1;
    index.empty_byte = 0;
    index.null_key = false;
    index.segments.fill(KeySegmentDef{-1, 0, 0});
    index.segment_count = 0;
  }
}

Status set_up_layer(LayerState& layer, int buffers, int files, int node_sectors) {
  if (files > kRecordTableSize) return Failure{record_error::kTooManyFiles};
  if (files > kRecordTableSize - kSetAsideSlots) return Failure{record_error::kNoSlotsForSets};
  // Only a layer that is not yet initialised is touched: a second call must
  // leave the open sets as they are.
  if (int rc = init_file_level(layer, buffers, files + kSetAsideSlots, node_sectors)) return Failure{rc};
  if (int rc = init_node_cache(layer, buffers, layer.node_size)) {
    release_file_level(layer);
    return Failure{rc};
  }
  clear_tables(layer.records);
  return {};
}

Status close_everything(LayerState& layer) {
  RecordTables& t = layer.records;
  if (!layer.initialised) {
    report(layer, 0);  // nothing to close: no file-level failure either
    return {};
  }
  Status first_failure;
  const int count = static_cast<int>(layer.slots.size());
  for (int n = 0; n < count && n < kRecordTableSize; ++n) {
    if (!t.opened_by_set[static_cast<size_t>(n)]) continue;
    t.opened_by_set[static_cast<size_t>(n)] = false;
    const int rc = close_file(layer, n);
    if (rc != 0 && first_failure.ok()) first_failure = Failure{rc, n};
  }
  release_node_cache(layer);
  release_file_level(layer);
  // The sets are closed: other programs may have them now.
  unlock_all_file_sets(layer);
  clear_tables(t);
  return first_failure;
}

}  // namespace

Status init_records(LayerState& layer, int buffers, int files, int node_sectors) {
  return reported_isam(layer, set_up_layer(layer, buffers, files, node_sectors));
}

int INTISAM(LayerState& layer, int buffers, int files, int node_sectors) {
  return init_records(layer, buffers, files, node_sectors).code();
}

Status close_records(LayerState& layer) { return reported_isam(layer, close_everything(layer)); }

int close_all_files(LayerState& layer) { return close_records(layer).code(); }

}  // namespace racelog::records
