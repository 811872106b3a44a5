#include "records/index/index_bulk_load.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/file/data_file.h"
#include "records/file/endian.h"
#include "records/file/fatal_error.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/file_transfer.h"
#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/node_insert.h"

namespace racelog::records {

namespace {

// The fatal error numbers of ADDKEY, which this load stands in for.
constexpr int kNotHereInBranch = 218;
constexpr int kZeroPosition = 219;

// Nodes written with one write at the end.
constexpr size_t kNodesPerWrite = 256;

// Asks for the node's bytes before its search needs them: the tree is far
// larger than the processor's caches, and its lines then arrive together
// instead of one after another as the search halves the entries.
void prefetch(const NodeBuffer& b) {
  const uint8_t* bytes = b.image.data();
  for (size_t at = 0; at < b.image.node_size(); at += 64) __builtin_prefetch(bytes + at);
}

}  // namespace

Result<NodeBuffer*> IndexBulkLoad::node_at(int32_t position) {
  if (position == 0) fatal_error(layer_, 237);
  const int64_t k = (static_cast<int64_t>(position) - first_new_) / tree_.node_size;
  if (position < first_new_ || (position - first_new_) % tree_.node_size != 0 ||
      k >= static_cast<int64_t>(node_count_)) {
    return file_failure(layer_, index_error::kDamagedIndex);
  }
  return &node(static_cast<size_t>(k));
}

// As the node cache's new_node: the next node of the file, empty, with the
// level parameters and entry form of its level.
Result<NodeBuffer*> IndexBulkLoad::new_node(bool leaf) {
  FileHeader& ends = tree_.host->header;
  const ExtensionPlan plan = plan_extension(ends, static_cast<uint16_t>(tree_.node_size));
  if (plan.too_large) return file_failure(layer_, file_error::kFileTooLarge);
  ends.logical_end = plan.logical_end;
  ends.physical_end = plan.physical_end;

  if (node_count_ % kChunk == 0) chunks_.emplace_back().reserve(kChunk);
  NodeBuffer& b = chunks_.back().emplace_back(static_cast<size_t>(tree_.node_size));
  ++node_count_;
  b.header.leaf = leaf ? 1 : 0;
  b.header.member = static_cast<uint8_t>(tree_.index->header.member_number);
  set_level(b, *tree_.index);
  b.position = static_cast<int32_t>(plan.first);
  b.file = static_cast<int16_t>(key_number_);
  return &b;
}

int IndexBulkLoad::add(const uint8_t* key, int32_t position, int split_mode) {
  if (key_by_key_) return ADDKEY(layer_, key_number_, key, position, split_mode);
  if (!opened_) {
    if (int rc = open_index_tree_for_change(layer_, key_number_, tree_)) return rc;
    opened_ = true;
    if (tree_.index->header.root_node != 0) {
      key_by_key_ = true;
      return ADDKEY(layer_, key_number_, key, position, split_mode);
    }
    first_new_ = tree_.host->header.logical_end + 1;
  }
  layer_.file_error_code = 0;
  uint8_t work[kMaxKeyLength];
  working_key(tree_, key, position, work);
  if (position == 0) return file_failure(layer_, index_error::kPositionZero);
  if (above_max_key(layer_, tree_, work)) return file_failure(layer_, index_error::kKeyAboveMax);
  return add_to_tree(work, position, split_mode);
}

int IndexBulkLoad::add_to_tree(const uint8_t* work, int32_t position, int split_mode) {
  FileHeader& header = tree_.index->header;
  if (header.root_node == 0) {
    const Result<NodeBuffer*> made = new_node(true);
    if (!made.ok()) return made.code();
    NodeBuffer* leaf = made.value();
    first_leaf_entry(*leaf, work, position);
    header.root_node = leaf->position;
  } else {
    PathStack path;
    Descent descent;
    if (int rc = descend(work, path, descent)) {
      last_.leaf = nullptr;
      return rc;
    }
    if (descent.result >= 1 && descent.state.last_comparison == 0) {
      return file_failure(layer_, index_error::kKeyExists);
    }
    if (int rc = insert_into(descent.leaf, work, position, descent.state, split_mode, path)) {
      last_.leaf = nullptr;
      return rc;
    }
  }
  header.count_entry(1);
  return 0;
}

// search_node in descend mode on a branch node, where the tree is sound by
// construction: its entries ascend strictly, so the entry search_node stops
// at is the first one at or above the key (MOVE_RIGHT when the key is above
// them all). Uncompressed nodes are searched by plain halving, and the
// cursor is left on that entry as search_node leaves it; compressed nodes
// go to search_node itself.
int IndexBulkLoad::branch_search(NodeBuffer& b, const uint8_t* key, SearchState& state) {
  const int n = b.header.key_count;
  if (b.compressed() || n < 1) return search_node(layer_, b, key, SearchMode::kDescend, state);
  const size_t length = static_cast<size_t>(b.format.full_length());
  const uint8_t* keys = b.key_area() + b.format.pointer_bytes();
  const auto above = [&](int e) {
    return compare_keys(layer_, key, keys + static_cast<size_t>(e - 1) * length, tree_.key_length,
                        tree_.key_type) > 0;
  };
  if (above(n)) return search_node(layer_, b, key, SearchMode::kDescend, state);
  int lo = 1;
  int hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (above(mid)) lo = mid + 1;
    else hi = mid;
  }
  if (move_cursor(layer_, b, lo) != 0) return kSearchFailed;
  return lo;
}

bool IndexBulkLoad::above(const uint8_t* key, const uint8_t* other) const {
  return compare_keys(layer_, key, other, tree_.key_length, tree_.key_type) > 0;
}

// Whether the descent for key would end at the last descent's leaf by the
// same path, which it then need not take. It would when no node has been
// made since and key lies above the last key and not above the leaf's high
// key. Every branch entry's key is the high key of its child (a leaf's high
// key, a branch node's last entry), and the keys below an entry lie above
// the entry before it: so each node on the path has an entry at or above
// the leaf's high key, and the entries below the one taken are below the
// last key; key stops at the same entry of every node on the way down, and
// the leaf's search keeps it there.
bool IndexBulkLoad::in_last_leaf(const uint8_t* key) const {
  if (last_.leaf == nullptr || last_.node_count != node_count_) return false;
  const NodeBuffer& leaf = *last_.leaf;
  return above(key, last_.key) &&
         compare_keys(layer_, key, leaf.high_key(), leaf.format.key_length, leaf.key_type) <= 0;
}

// The lowest branch level of the last descent's path (1 .. depth) whose
// entry's bounds hold key, 0 for none: by the same rule, the descent for
// key takes the same entries down to that level, and goes on from the
// node that level's entry leads to. The bounds of the levels nest.
int IndexBulkLoad::last_level_covering(const uint8_t* key) const {
  if (last_.leaf == nullptr || last_.node_count != node_count_) return 0;
  for (int level = last_.path.depth; level >= 1; --level) {
    const Step& s = last_.steps[level];
    if (s.bounded && (s.low == nullptr || above(key, s.low)) && !above(key, s.high)) return level;
  }
  return 0;
}

// ADDKEY's descent: from the root to the leaf for key, moving right as
// needed, pushing the branch nodes passed. Where the last descent's path
// shows where the root's descent would go (in_last_leaf,
// last_level_covering), that part of it is not taken again.
int IndexBulkLoad::descend(const uint8_t* key, PathStack& path, Descent& out) {
  if (in_last_leaf(key)) return search_last_leaf(key, path, out);
  const int from_level = last_level_covering(key);
  last_.leaf = nullptr;
  Walk walk{node_count_, true};
  // The bounds of the entry taken at the level above (none at the root).
  Step bound{true, nullptr, nullptr, nullptr};
  if (from_level > 0) {
    path = last_.path;
    path.depth = from_level;
    bound = last_.steps[from_level];
  }
  Result<NodeBuffer*> b = from_level > 0 ? Result<NodeBuffer*>(bound.child)
                                         : next_node(walk, tree_.index->header.root_node, false);
  if (!b.ok()) return b.code();
  SearchState state;
  while (!b.value()->is_leaf()) {
    b = step_down(walk, *b.value(), key, state, path, bound);
    if (!b.ok()) return b.code();
  }
  for (;;) {
    NodeBuffer& leaf = *b.value();
    const int r = search_node(layer_, leaf, key, SearchMode::kDescend, state);
    if (r == kSearchFailed) return index_error::kDamagedIndex;
    if (r != kMoveRight) {
      out.leaf = &leaf;
      out.result = r;
      out.state = state;
      if (walk.straight) remember_descent(leaf, path, key);
      return 0;
    }
    walk.straight = false;
    b = next_node(walk, leaf.header.right_sibling, true);
    if (!b.ok()) return b.code();
  }
}

// The descent that in_last_leaf allows: the last leaf searched with the
// last path.
int IndexBulkLoad::search_last_leaf(const uint8_t* key, PathStack& path, Descent& out) {
  path = last_.path;
  NodeBuffer& leaf = *last_.leaf;
  SearchState state;
  const int r = search_node(layer_, leaf, key, SearchMode::kDescend, state);
  if (r == kSearchFailed) return index_error::kDamagedIndex;
  if (r == kMoveRight) return file_failure(layer_, index_error::kDamagedIndex);
  out.leaf = &leaf;
  out.result = r;
  out.state = state;
  std::memcpy(last_.key, key, static_cast<size_t>(tree_.key_length));
  return 0;
}

// The next node of a descent; a walk longer than the tree's node count, or
// a branch node where a leaf must be, is damage.
Result<NodeBuffer*> IndexBulkLoad::next_node(Walk& walk, int32_t position, bool leaf) {
  if (position == 0) fatal_error(layer_, kZeroPosition);
  if (walk.steps_left-- == 0) return file_failure(layer_, index_error::kDamagedIndex);
  const Result<NodeBuffer*> b = node_at(position);
  if (!b.ok()) return b;
  prefetch(*b.value());
  if (leaf && !b.value()->is_leaf()) return file_failure(layer_, index_error::kDamagedIndex);
  return b;
}

// One step of the descent through a branch node: to its right sibling, or
// down the entry for key, pushed on the path with its bounds (kept for the
// next descent while the node is uncompressed).
Result<NodeBuffer*> IndexBulkLoad::step_down(Walk& walk, NodeBuffer& branch, const uint8_t* key,
                                             SearchState& state, PathStack& path, Step& bound) {
  const int r = branch_search(branch, key, state);
  if (r == kSearchFailed) return Failure{index_error::kDamagedIndex};
  if (r == kNotHere) fatal_error(layer_, kNotHereInBranch);
  if (r == kMoveRight) {
    walk.straight = false;
    return next_node(walk, branch.header.right_sibling, false);
  }
  const int32_t next = cursor_pointer(layer_, branch);
  if (path.depth == PathStack::kMaxBranchLevels) fatal_error(layer_, 240);
  path.positions[++path.depth] = branch.position;
  if (branch.compressed()) {
    bound.bounded = false;
  } else {
    const size_t length = static_cast<size_t>(branch.format.full_length());
    const uint8_t* keys = branch.key_area() + branch.format.pointer_bytes();
    if (r > 1) bound.low = keys + static_cast<size_t>(r - 2) * length;
    bound.high = keys + static_cast<size_t>(r - 1) * length;
  }
  const Result<NodeBuffer*> b = next_node(walk, next, false);
  if (!b.ok()) return b;
  bound.child = b.value();
  last_.steps[path.depth] = bound;
  return b;
}

// Keeps a descent that went straight down for the next one.
void IndexBulkLoad::remember_descent(NodeBuffer& leaf, const PathStack& path, const uint8_t* key) {
  last_.leaf = &leaf;
  last_.path = path;
  last_.node_count = node_count_;
  std::memcpy(last_.key, key, static_cast<size_t>(tree_.key_length));
}

// ADDKEY's root split: a new branch root over n (its high key sep) and r
// (the MAX key).
int IndexBulkLoad::new_root(const uint8_t* sep, int32_t n_position, int32_t r_position) {
  const Result<NodeBuffer*> made = new_node(false);
  if (!made.ok()) return made.code();
  NodeBuffer* root = made.value();
  root_entries(*root, sep, n_position, r_position);
  tree_.index->header.root_node = root->position;
  return 0;
}

// ADDKEY's insertion into node n as its search left it, splitting n and
// climbing the path stack as long as nodes overflow.
int IndexBulkLoad::insert_into(NodeBuffer* n, const uint8_t* key, int32_t pointer, SearchState state,
                               int split_mode, PathStack& path) {
  const size_t key_length = static_cast<size_t>(tree_.key_length);
  uint8_t current[kMaxKeyLength];
  uint8_t sep[kMaxKeyLength];
  uint8_t saved_high[kMaxKeyLength];
  std::memcpy(current, key, key_length);
  size_t steps_left = node_count_;

  for (;;) {
    const int count = n->header.key_count;
    const int m = count + 1;
    const bool leaf = n->is_leaf();
    if (leaf) std::memcpy(saved_high, n->high_key(), key_length);
    const bool append = state.stop_entry == 0 || state.stop_entry > count;
    if (int rc = insert_entry(layer_, *n, current, pointer, state, append)) return rc;
    if (n->header.bytes_used <= n->max_bytes) return 0;

    // Split: n keeps entries 1..k, a new node r takes k + 1..m.
    int k = 0;
    ExpandedEntry first;
    if (int rc = choose_split(layer_, *n, m, split_mode, k, sep, first)) return rc;
    const int32_t n_position = n->position;
    const Result<NodeBuffer*> made = new_node(leaf);
    if (!made.ok()) return made.code();
    NodeBuffer* r = made.value();
    divide_node(*n, *r, m, k, first, sep, saved_high);
    const int32_t r_position = r->position;
    const int32_t r_right = r->header.right_sibling;

    if (leaf && r_right != 0) {
      const Result<NodeBuffer*> neighbour = node_at(r_right);
      if (!neighbour.ok()) return neighbour.code();
      if (!neighbour.value()->is_leaf()) return file_failure(layer_, index_error::kDamagedIndex);
      neighbour.value()->header.left_sibling = r_position;
    }

    const int32_t parent = path.positions[path.depth];
    if (path.depth > 0) --path.depth;
    if (parent == 0) return new_root(sep, n_position, r_position);

    // The parent's entry for n now covers r: n gets a new entry for sep.
    Result<NodeBuffer*> covering = node_at(parent);
    if (!covering.ok()) return covering.code();
    int found;
    for (;;) {
      NodeBuffer* p = covering.value();
      if (p->is_leaf()) return file_failure(layer_, index_error::kDamagedIndex);
      found = search_node(layer_, *p, sep, SearchMode::kDescend, state);
      if (found == kSearchFailed) return index_error::kDamagedIndex;
      if (found != kMoveRight) break;
      if (p->header.right_sibling == 0) fatal_error(layer_, kZeroPosition);
      if (steps_left-- == 0) return file_failure(layer_, index_error::kDamagedIndex);
      covering = node_at(p->header.right_sibling);
      if (!covering.ok()) return covering.code();
    }
    NodeBuffer* p = covering.value();
    if (found == kNotHere) fatal_error(layer_, kNotHereInBranch);
    pointer = cursor_pointer(layer_, *p);
    put_i32(p->key_area() + p->cursor.at.offset, r_position);
    p->cursor.at.pointer = r_position;
    std::memcpy(current, sep, key_length);
    n = p;
  }
}

int IndexBulkLoad::finish() {
  if (key_by_key_ || node_count_ == 0) return 0;
  FileControl& host = *tree_.host;
  const size_t node_size = static_cast<size_t>(tree_.node_size);
  std::vector<uint8_t> out;
  out.reserve(kNodesPerWrite * node_size);
  int32_t at = first_new_;
  const auto flush_out = [&]() -> int {
    if (out.empty()) return 0;
    if (int rc = write_at(layer_, host, at, out.data(), static_cast<int>(out.size()))) return rc;
    at += static_cast<int32_t>(out.size());
    out.clear();
    return 0;
  };
  for (size_t k = 0; k < node_count_; ++k) {
    NodeBuffer& b = node(k);
    b.header.encode_to(b.image.data());
    out.insert(out.end(), b.image.data(), b.image.data() + node_size);
    if (out.size() == kNodesPerWrite * node_size) {
      if (int rc = flush_out()) return rc;
    }
  }
  if (int rc = flush_out()) return rc;
  // The space reserved beyond the last node, as pre-extension fills it.
  const int64_t fill = static_cast<int64_t>(host.header.physical_end) - host.header.logical_end;
  if (fill > 0) {
    out.assign(static_cast<size_t>(fill), 0xFF);
    if (int rc = flush_out()) return rc;
  }
  if (int rc = write_headers(layer_, host)) return rc;
  return flush_file(layer_, host.file_number);
}

}  // namespace racelog::records
