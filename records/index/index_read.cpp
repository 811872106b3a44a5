#include "records/index/index_read.h"

#include <cstring>

#include "records/file/fatal_error.h"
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

}  // namespace

int32_t first_key(IndexLevelState& layer, int key_number, uint8_t* key_out) {
  IndexTree tree;
  if (open_index_tree(layer, key_number, tree) != 0) return none(nullptr, key_out);
  FileControl& index = *tree.index;
  if (index.header.root_node == 0) return none(&index, key_out);

  int32_t steps_left = tree.node_count();
  NodeBuffer* b = get_node(layer, index, index.header.root_node);
  while (b != nullptr) {
    if (b->is_leaf() && b->header.key_count > 0) break;
    int32_t next;
    if (b->is_leaf()) {
      next = b->header.right_sibling;  // an emptied leaf: the keys go on to its right
      if (next == 0) return none(&index, key_out);
    } else {
      if (move_cursor(layer, *b, 1) != 0) return none(&index, key_out);
      next = cursor_pointer(layer, *b);
      if (next == 0) fatal_error(layer, 212);
    }
    const bool from_leaf = b->is_leaf();
    if (--steps_left < 0) {
      index_failure(layer, index_error::kDamagedIndex);
      return none(&index, key_out);
    }
    b = get_node(layer, index, next);
    if (b != nullptr && from_leaf && !b->is_leaf()) {
      index_failure(layer, index_error::kDamagedIndex);
      return none(&index, key_out);
    }
  }
  if (b == nullptr || move_cursor(layer, *b, 1) != 0) return none(&index, key_out);
  return answer(index, *b, key_out);
}

int32_t find_key(IndexLevelState& layer, int key_number, const uint8_t* key, FindMode mode,
                 uint8_t* key_out) {
  IndexTree tree;
  if (open_index_tree(layer, key_number, tree) != 0) return none(nullptr, key_out);
  FileControl& index = *tree.index;
  if (index.header.root_node == 0) return none(&index, key_out);
  if (above_max_key(layer, tree, key)) {
    return none(&index, key_out);  // above every key an index can hold
  }

  const bool equal = mode == FindMode::kEqual;
  Descent descent;
  if (descend(layer, tree, key, equal ? SearchMode::kExact : SearchMode::kAtOrAfter, {214, 215},
              nullptr, descent) != 0) {
    return none(&index, key_out);
  }
  NodeBuffer& leaf = *descent.leaf;
  if (equal) {
    if (descent.result >= 1) return answer(index, leaf, nullptr);
    set_current(index, leaf.position, descent.state.stop_entry);
    return 0;
  }
  if (descent.result >= 1) return answer(index, leaf, key_out);
  return none(&index, key_out);
}

}  // namespace racelog::records
