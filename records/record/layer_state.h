#pragma once
// All state of the keyed record layer lives in one LayerState: the program
// owns one, and every test makes a fresh one. The operations of each level
// are free functions over it, declared in the header of their concept.
//
// One section per level, each owned by its level's folder and each extending
// the one below: FileLevelState (file/file_level_state.h: slots, the env,
// the file-level error), IndexLevelState (index/index_level_state.h: the
// node cache) and the record level's tables here. A level's functions take
// its own section, so the file level never sees the levels above it.

#include "records/index/index_level_state.h"
#include "records/record/record_tables.h"

namespace racelog::records {

struct LayerState : IndexLevelState {
  using IndexLevelState::IndexLevelState;

  RecordTables records;  // record_tables.h
};

}  // namespace racelog::records
