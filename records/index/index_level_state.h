#pragma once
// The index level's section of the layer's state: the node cache, on top of
// the file level's section (file/file_level_state.h says why they stack).

#include "records/file/file_level_state.h"
#include "records/index/node_cache.h"

namespace racelog::records {

struct IndexLevelState : FileLevelState {
  using FileLevelState::FileLevelState;

  NodeCache nodes;

  // Closing or parking an index file frees its node buffers (node_cache.h:
  // release_file_nodes); with no cache set up there is nothing to free.
  Status release_index_file(int first, int last, bool write_back) override;
};

}  // namespace racelog::records
