#pragma once
// One index as the index operations see it: its slot, the host slot that
// holds the file's handle, ends and headers, and the tree's parameters,
// checked once when an operation starts so that no header value read from
// the file can send a later step outside a buffer.

#include <cstdint>

#include "records/file/file_level.h"
#include "records/index/index_level_state.h"

namespace racelog::records {

struct IndexTree {
  FileControl* index = nullptr;  // the index's slot (host or member)
  FileControl* host = nullptr;   // slot of the file's first index
  int key_length = 0;
  int key_type = 0;
  bool duplicates = false;
  int node_size = 0;
  int32_t first_node = 0;  // position of the file's first node

  // Nodes the file holds now (its logical end moves on as nodes are added):
  // the bound of every walk through the tree.
  int32_t node_count() const;
  // True for the position of a node inside the file's logical end.
  bool holds_node(int32_t position) const;
};

// True for the position of a node of node_size bytes in the file whose
// host slot is host: on the node grid after the headers, within the
// logical end.
bool file_holds_node(const FileControl& host, int node_size, int32_t position);

// Activates key_number and checks that it is an index whose header can
// hold: node size within the layer's, key length 1..64 (above 4 with
// duplicates), capacity fields as the node size and key give them, a root
// and logical end on the node grid. 0, or activate_slot's error,
// kNotInitialised (no node cache), kWrongFileType (not an index file) or
// kDamagedIndex (a header that cannot hold).
Status open_index_tree(IndexLevelState& layer, int key_number, IndexTree& tree);

// open_index_tree for an operation that changes the index: also kReadOnly
// when the file was opened read-only.
Status open_index_tree_for_change(IndexLevelState& layer, int key_number, IndexTree& tree);

// The key as an operation on tree works with it: key length bytes of key,
// in a duplicates index with position as the suffix (most significant
// byte first) in place of whatever suffix the caller passed.
void working_key(const IndexTree& tree, const uint8_t* key, int32_t position, uint8_t* work);

// True when key sorts above the MAX key of tree's key type (a type 2 or 3
// key holding +infinity or a NaN): no node of the tree can hold it.
bool above_max_key(IndexLevelState& layer, const IndexTree& tree, const uint8_t* key);

}  // namespace racelog::records
