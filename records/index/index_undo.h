#pragma once
// Undo of a failed change to an index. ADDKEY and remove_key note each node
// before they change it; when a read or write fails part-way (a split half
// written, the headers not written), the noted nodes are written back as
// they were, the nodes the operation appended are given up, and the
// index's root, entry count and file ends are restored, so that the index
// is as it was before the operation (unless the disk also refuses the undo).

#include <cstdint>

#include "records/index/index_tree.h"
#include "records/index/node_cache.h"

namespace racelog::records {

// What an operation may change in the headers, as it was at its start.
struct IndexChange {
  int32_t root_node = 0;
  int32_t entry_count = 0;
  int32_t logical_end = 0;
  int32_t physical_end = 0;
};

// Starts an operation on tree: empties the journal, remembers the headers.
IndexChange begin_index_change(IndexLevelState& layer, const IndexTree& tree);

// Notes the node in buffer (clean, so as on disk) before its first change.
void note_node(NodeCache& cache, const NodeBuffer& buffer);

// Puts the index back as begin_index_change found it. Does nothing when
// nothing was changed; failures of the undo itself go no further.
void undo_index_change(IndexLevelState& layer, const IndexTree& tree, const IndexChange& start);

// Ends an operation with its result: undone on failure. Returns result.
Status end_index_change(IndexLevelState& layer, const IndexTree& tree, const IndexChange& start,
                        Status result);

}  // namespace racelog::records
