/*
 * Answers lookups on an index by walking its tree to one leaf entry and returning that entry's
 * record position. The smallest key is reached by following first entries down from the root,
 * while a keyed lookup leaves the walk to descend. Both finish in shared helpers that read the
 * leaf's cursor and record the outcome in the index's FileControl, so the cursor must stand on the
 * answering entry first. The outer functions pass the result through report, and two of them
 * flatten a failure to 0.
 */
#include "records/index/index_read.h"

#include <cstring>

#include "records/file/file_level.h"
#include "records/index/index_errors.h"
#include "records/index/index_search.h"
#include "records/index/index_tree.h"
#include "records/index/key_build.h"
#include "records/index/node_cache.h"

namespace racelog::records {

namespace {

void set_current(FileControl& index, int32_t node, int entry) {
  index.current_key_position = node;
  index.current_key_state = static_cast<int16_t>(entry);
}

// The lookup answers no key.
int32_t none(FileControl* index, uint8_t* key_out) {
  // A null index means the tree did not open, so there is no current key position to clear.
  if (index != nullptr) set_current(*index, 0, 0);
  if (key_out != nullptr) key_out[0] = 0;
  return 0;
}

// The lookup answers the cursor's entry of leaf.
int32_t answer(FileControl& index, const NodeBuffer& leaf, uint8_t* key_out) {
  set_current(index, leaf.position, leaf.cursor.entry);
  if (key_out != nullptr) {
    std::memcpy(key_out, cursor_key(leaf), static_cast<size_t>(leaf.format.key_length));
  }
  return entry_record_position(leaf);
}

// Walks down by each branch node's first entry, then right along the leaf chain until a leaf holds
// a key.
Result<int32_t> find_first(IndexLevelState& layer, int key_number, uint8_t* key_out) {
  IndexTree tree;
  if (Status opened = open_index_tree(layer, key_number, tree); !opened.ok()) {
    none(nullptr, key_out);
    return opened.failure();
  }
  FileControl& index = *tree.index;
  const auto failed = [&](int code) -> Result<int32_t> {
    none(&index, key_out);
    return Failure{code};
  };
  if (index.header.root_node == 0) return none(&index, key_out);

  // Bounds the walk so that a loop in damaged links ends: with 3 nodes, three loads after the root
  // pass and a fourth fails.
  int32_t steps_left = tree.node_count();
  Result<NodeBuffer*> node = load_node(layer, index, index.header.root_node);
  for (;;) {
    if (!node.ok()) return failed(node.code());
    NodeBuffer* b = node.value();
    if (b->is_leaf() && b->header.key_count > 0) break;
    int32_t next;
    if (b->is_leaf()) {
      next = b->header.right_sibling;  // an emptied leaf: the keys go on to its right
      if (next == 0) return none(&index, key_out);
    } else {
      if (int rc = move_cursor(layer, *b, 1)) return failed(rc);
      next = cursor_pointer(layer, *b);
      if (next == 0) return failed(Failure{index_error::kDamagedIndex});
    }
    const bool from_leaf = b->is_leaf();
    if (--steps_left < 0) return failed(Failure{index_error::kDamagedIndex});
    node = load_node(layer, index, next);
    // A leaf's right sibling must be a leaf too; a branch node here would send the walk down
    // again.
    if (node.ok() && from_leaf && !node.value()->is_leaf())
      return failed(Failure{index_error::kDamagedIndex});
  }
  NodeBuffer& leaf = *node.value();
  // The cached node's cursor may stand anywhere after earlier searches, and answer reads whatever
  // entry it is on.
  if (int rc = move_cursor(layer, leaf, 1)) return failed(rc);
  return answer(index, leaf, key_out);
}

Result<int32_t> look_up(IndexLevelState& layer, int key_number, const uint8_t* key, FindMode mode,
                        uint8_t* key_out) {
  IndexTree tree;
  if (Status opened = open_index_tree(layer, key_number, tree); !opened.ok()) {
    none(nullptr, key_out);
    return opened.failure();
  }
  FileControl& index = *tree.index;
  if (index.header.root_node == 0) return none(&index, key_out);
  if (above_max_key(layer, tree, key)) {
    return none(&index, key_out);  // above every key an index can hold
  }

  const bool equal = mode == FindMode::kEqual;
  const Result<Descent> found =
      descend(layer, tree, key, equal ? SearchMode::kExact : SearchMode::kAtOrAfter, nullptr);
  if (!found.ok()) {
    none(&index, key_out);
    return found.failure();
  }
  const Descent& descent = found.value();
  NodeBuffer& leaf = *descent.leaf;
  if (equal) {
    // A result of 1 or more is the entry number where the search left the cursor.
    if (descent.result >= 1) return answer(index, leaf, nullptr);
    // Keeps the stopping place: in a leaf with keys 10, 20, 30, a search for 25 stops at entry 3,
    // one for 35 within the high key at entry 4.
    set_current(index, leaf.position, descent.state.stop_entry);
    return 0;
  }
  if (descent.result >= 1) return answer(index, leaf, key_out);
  return none(&index, key_out);
}

}  // namespace

Result<int32_t> first_key_position(IndexLevelState& layer, int key_number, uint8_t* key_out) {
  return report(layer, find_first(layer, key_number, key_out));
}

int32_t first_key(IndexLevelState& layer, int key_number, uint8_t* key_out) {
  return first_key_position(layer, key_number, key_out).value_or(0);
}

int32_t find_key(IndexLevelState& layer, int key_number, const uint8_t* key, FindMode mode,
                 uint8_t* key_out) {
  return report(layer, look_up(layer, key_number, key, mode, key_out)).value_or(0);
}

}  // namespace racelog::records
