#pragma once
// The layer's state behind a RecordStore, for tests that set it up or look
// into it (a test calls the levels' own functions on it). Only tests and
// benchmarks include this header: the program and racelog-db see the store
// through its calls alone.

#include "records/record/layer_state.h"
#include "records/store/record_store.h"

namespace racelog::records {

struct StoreTesting {
  static LayerState& layer(RecordStore& store) { return *store.layer_; }
  static const LayerState& layer(const RecordStore& store) { return *store.layer_; }
};

inline LayerState& layer_of(RecordStore& store) { return StoreTesting::layer(store); }
inline const LayerState& layer_of(const RecordStore& store) { return StoreTesting::layer(store); }

}  // namespace racelog::records
