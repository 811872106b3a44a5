#include "records/index/index_insert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "records/base/endian.h"
#include "records/file/file_open.h"
#include "records/index/index_errors.h"
#include "records/index/index_search.h"
#include "records/index/index_tree.h"
#include "records/index/index_undo.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/node_cache.h"
#include "records/index/node_insert.h"

namespace racelog::records {

namespace {

// The root split: a new branch root over n (its high key sep) and r (MAX).
Status new_root(IndexLevelState& layer, const IndexTree& tree, const uint8_t* sep, int32_t n_position,
                int32_t r_position) {
  const Result<NodeBuffer*> made = append_node(layer, *tree.index, false);
  if (!made.ok()) return made.failure();
  NodeBuffer* root = made.value();
  root_entries(*root, sep, n_position, r_position);
  if (Status written = write_node(layer, *root, 2); !written.ok()) return written;
  tree.index->header.root_node = root->position;
  return write_headers(layer, *tree.host);
}

// A split of an overflowing node n: n keeps entries 1..k, the new node r
// to its right takes k + 1..m; sep is n's new high key.
struct Split {
  uint8_t sep[kMaxKeyLength];
  int32_t n_position = 0;
  int32_t r_position = 0;
};

// Splits n, which holds m entries after an insertion (its high key before
// it in saved_high), and writes both halves and, for a leaf, the left link
// of r's right neighbour. A failure before n is written forgets n's
// change, so that the cache holds what the disk holds.
Status split_node(IndexLevelState& layer, const IndexTree& tree, NodeBuffer& n, int m, int split_mode,
                  const uint8_t* saved_high, Split& out) {
  const bool leaf = n.is_leaf();
  const Result<SplitChoice> chosen = choose_split(layer, n, m, split_mode, out.sep);
  const Result<NodeBuffer*> made =
      chosen.ok() ? append_node(layer, *tree.index, leaf) : Result<NodeBuffer*>(chosen.failure());
  if (!made.ok()) {
    discard_node(n);
    return made.failure();
  }
  NodeBuffer& r = *made.value();
  const int k = chosen.value().k;
  divide_node(n, r, m, k, chosen.value().first, out.sep, saved_high);
  out.n_position = n.position;
  out.r_position = r.position;
  const int32_t r_right = r.header.right_sibling;

  if (Status written = write_node(layer, r, m - k); !written.ok()) {
    discard_node(n);
    return written;
  }
  if (Status written = write_node(layer, n, k); !written.ok()) return written;
  if (!leaf || r_right == 0) return {};

  const Result<NodeBuffer*> neighbour = load_node(layer, *tree.index, r_right);
  if (!neighbour.ok()) return neighbour.failure();
  NodeBuffer& right = *neighbour.value();
  if (!right.is_leaf()) return Failure{index_error::kDamagedIndex};
  note_node(layer.nodes, right);
  right.header.left_sibling = out.r_position;
  return write_node(layer, right, right.header.key_count);
}

// The branch node at parent, or a node to its right, whose entry covers
// sep, with its cursor on that entry; steps_left bounds the walk right.
Result<NodeBuffer*> covering_parent(IndexLevelState& layer, const IndexTree& tree, int32_t parent,
                                    const uint8_t* sep, SearchState& state, int32_t& steps_left) {
  Result<NodeBuffer*> p = load_node(layer, *tree.index, parent);
  for (;;) {
    if (!p.ok()) return p;
    NodeBuffer& node = *p.value();
    if (node.is_leaf()) return Failure{index_error::kDamagedIndex};
    const int found = search_node(layer, node, sep, SearchMode::kDescend, state);
    if (found == kSearchFailed) return Failure{index_error::kDamagedIndex};
    // No entry covers sep and nothing lies to the right: the parent on
    // disk does not cover its child.
    if (found == kNotHere) return Failure{index_error::kDamagedIndex};
    if (found != kMoveRight) return p;
    if (node.header.right_sibling == 0) return Failure{index_error::kDamagedIndex};
    if (--steps_left < 0) return Failure{index_error::kDamagedIndex};
    p = load_node(layer, *tree.index, node.header.right_sibling);
  }
}

// Inserts (key, pointer) into node n as its search left it, splitting n and
// climbing the path stack as long as nodes overflow.
Status insert_into(IndexLevelState& layer, const IndexTree& tree, NodeBuffer* n, const uint8_t* key,
                   int32_t pointer, SearchState state, int split_mode, PathStack& path) {
  const size_t key_length = static_cast<size_t>(tree.key_length);
  uint8_t current[kMaxKeyLength];
  uint8_t saved_high[kMaxKeyLength];
  std::memcpy(current, key, key_length);
  int32_t steps_left = tree.node_count();

  for (;;) {
    const int m = n->header.key_count + 1;
    if (n->is_leaf()) std::memcpy(saved_high, n->high_key(), key_length);
    const bool append = state.stop_entry == 0 || state.stop_entry >= m;
    note_node(layer.nodes, *n);
    if (int rc = insert_entry(layer, *n, current, pointer, state, append)) {
      discard_node(*n);
      return Failure{rc};
    }
    if (n->header.bytes_used <= n->max_bytes) return write_node(layer, *n, m);

    Split split;
    if (Status split_up = split_node(layer, tree, *n, m, split_mode, saved_high, split); !split_up.ok())
      return split_up;
    const int32_t parent = path.positions[path.depth];
    if (path.depth > 0) --path.depth;
    if (parent == 0) return new_root(layer, tree, split.sep, split.n_position, split.r_position);

    // The parent's entry for n now covers r: n gets a new entry for sep.
    // E's child is n, unless an earlier split of n never reached this
    // level; then it is a node to n's left, and the new entry sends its
    // keys there, from where the searches move right as before.
    const Result<NodeBuffer*> p = covering_parent(layer, tree, parent, split.sep, state, steps_left);
    if (!p.ok()) return p.failure();
    n = p.value();
    note_node(layer.nodes, *n);
    pointer = cursor_pointer(layer, *n);
    put_i32(n->key_area() + n->cursor.at.offset, split.r_position);
    n->cursor.at.pointer = split.r_position;
    std::memcpy(current, split.sep, key_length);
  }
}

// ADDKEY after its checks: the key into the tree, then the headers.
Status add_to_tree(IndexLevelState& layer, const IndexTree& tree, const uint8_t* work, int32_t position,
                   int split_mode) {
  FileHeader& header = tree.index->header;
  if (header.root_node == 0) {
    const Result<NodeBuffer*> made = append_node(layer, *tree.index, true);
    if (!made.ok()) return made.failure();
    NodeBuffer* leaf = made.value();
    first_leaf_entry(*leaf, work, position);
    if (Status written = write_node(layer, *leaf, 1); !written.ok()) return written;
    header.root_node = leaf->position;
  } else {
    PathStack path;
    const Result<Descent> found = descend(layer, tree, work, SearchMode::kDescend, &path);
    if (!found.ok()) return found.failure();
    const Descent& descent = found.value();
    if (descent.result >= 1 && descent.state.last_comparison == 0) {
      return Failure{index_error::kKeyExists};
    }
    const Status inserted =
        insert_into(layer, tree, descent.leaf, work, position, descent.state, split_mode, path);
    if (!inserted.ok()) return inserted;
  }
  header.count_entry(1);
  return write_headers(layer, *tree.host);
}

Status add_key(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position, int split_mode) {
  IndexTree tree;
  if (Status opened = open_index_tree_for_change(layer, key_number, tree); !opened.ok()) return opened;
  uint8_t work[kMaxKeyLength];
  working_key(tree, key, position, work);
  if (position == 0) return Failure{index_error::kPositionZero};

  if (above_max_key(layer, tree, work)) {
    return Failure{index_error::kKeyAboveMax};
  }

  const IndexChange start = begin_index_change(layer, tree);
  return end_index_change(layer, tree, start, add_to_tree(layer, tree, work, position, split_mode));
}

}  // namespace

Status add_index_key(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position,
                     int split_mode) {
  return reported(layer, add_key(layer, key_number, key, position, split_mode));
}

int ADDKEY(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position, int split_mode) {
  return add_index_key(layer, key_number, key, position, split_mode).code();
}

}  // namespace racelog::records
