#include <bit>
#include <cstring>

#include "records/base/endian.h"
#include "records/file/fatal_error.h"
#include "records/index/index_bulk_load.h"
#include "records/index/index_errors.h"
#include "records/index/key_compare.h"

namespace racelog::records {

namespace {

constexpr size_t kLine = 64;

template <typename T>
T load_big_endian(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof v == 8)
      v = __builtin_bswap64(v);
    else
      v = __builtin_bswap32(v);
  }
  return v;
}

// a above b for keys ordered byte by byte from the first (key types 0, 4,
// 8 and 12): the order compare_keys gives them, eight bytes at a time.
inline bool bytes_above(const uint8_t* a, const uint8_t* b, int length) {
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint64_t x = load_big_endian<uint64_t>(a + i);
    const uint64_t y = load_big_endian<uint64_t>(b + i);
    if (x != y) return x > y;
  }
  if (i + 4 <= length) {
    const uint32_t x = load_big_endian<uint32_t>(a + i);
    const uint32_t y = load_big_endian<uint32_t>(b + i);
    if (x != y) return x > y;
    i += 4;
  }
  for (; i < length; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return false;
}

// Asks for a node's bytes before its search needs them: the tree is far
// larger than the processor's caches, and its lines then arrive together
// instead of one after another as the search halves the entries.
void prefetch(const uint8_t* node, size_t node_size) {
  for (size_t at = 0; at < node_size; at += kLine) __builtin_prefetch(node + at);
}

// A key of 8 to 16 bytes ordered byte by byte, as one 128-bit number: its
// first eight bytes above its last eight, which overlap the first when the
// key is shorter than 16 (with the first eight equal, the overlap is equal
// too). Compared without branches: a node search compares random keys,
// whose outcome no branch predictor can guess.
using Wide = unsigned __int128;

inline Wide wide_of(const uint8_t* key, int length) {
  return (static_cast<Wide>(load_big_endian<uint64_t>(key)) << 64) |
         load_big_endian<uint64_t>(key + length - 8);
}

}  // namespace

__attribute__((always_inline)) inline bool IndexBulkLoad::above(const uint8_t* key,
                                                                const uint8_t* other) const {
  if (word_keys_) return wide_of(key, tree_.key_length) > wide_of(other, tree_.key_length);
  if (byte_order_) return bytes_above(key, other, tree_.key_length);
  return compare_keys(layer_, key, other, tree_.key_length, tree_.key_type) > 0;
}

__attribute__((always_inline)) inline bool IndexBulkLoad::same_key(const uint8_t* a, const uint8_t* b) const {
  if (word_keys_) return wide_of(a, tree_.key_length) == wide_of(b, tree_.key_length);
  return std::memcmp(a, b, static_cast<size_t>(tree_.key_length)) == 0;
}

// The first of n >= 1 strictly ascending keys (at keys, stride bytes apart)
// that is not below key, 1-based; n + 1 when all are below. Keys of 8 to
// 16 bytes are counted rather than halved: every load is independent of the
// comparisons before it, so the node's lines arrive together and no step
// waits for the one before. Other keys are halved, the range [base, base +
// count] always holding the answer's 0-based place.
__attribute__((always_inline)) inline int IndexBulkLoad::lower_bound(const uint8_t* key, const uint8_t* keys,
                                                                     size_t stride, int n) const {
  const auto count = static_cast<size_t>(n);
  if (word_keys_) {
    const int length = tree_.key_length;
    const Wide k = wide_of(key, length);
    size_t below = 0;
    for (size_t e = 0; e < count; ++e) below += static_cast<size_t>(k > wide_of(keys + e * stride, length));
    return static_cast<int>(below) + 1;
  }
  size_t base = 0;
  for (size_t left = count; left > 1;) {
    const size_t half = left / 2;
    base += above(key, keys + (base + half) * stride) ? half : 0;
    left -= half;
  }
  return static_cast<int>(base) + 1 + (above(key, keys + base * stride) ? 1 : 0);
}

Result<NodeBuffer*> IndexBulkLoad::visit(NodeBuffer& v, int32_t position) {
  const Result<size_t> k = node_number(position);
  if (!k.ok()) return Failure{k.code()};
  prefetch(arena_->at(k.value()), arena_->node_size());
  bind(v, k.value());
  return &v;
}

void IndexBulkLoad::expect(const uint8_t* key) {
  if (!pipelined_ || tree_.index->header.root_node == 0) return;
  if (pending_count_ == kMaxPending) {
    pending_first_ = (pending_first_ + 1) % kMaxPending;
    --pending_count_;
  }
  const Pending* before =
      pending_count_ > 0 ? &pending_[(pending_first_ + pending_count_ - 1) % kMaxPending] : nullptr;
  Pending& p = pending_[(pending_first_ + pending_count_) % kMaxPending];
  ++pending_count_;
  std::memcpy(p.key, key, static_cast<size_t>(tree_.key_length));
  p.root = tree_.index->header.root_node;
  p.at = p.root;
  p.at_leaf = false;
  p.failed = false;
  p.straight = true;
  p.steps = 0;
  p.made = arena_->size();
  p.path = PathStack{};
  // The descent before, for a key just below this one, went straight down
  // a tree no node has been added to since: this one takes the same
  // entries as long as the key stays within their bounds (the rule of
  // last_level_covering), and starts below the lowest of them.
  if (before != nullptr && !before->failed && before->straight && before->made == p.made &&
      before->root == p.root && above(p.key, before->key)) {
    for (int level = before->path.depth; level >= 1; --level) {
      if (!above(p.key, before->high[level])) {
        p.path = before->path;
        p.path.depth = level;
        std::copy(before->high, before->high + level + 1, p.high);
        std::copy(before->child, before->child + level + 1, p.child);
        p.at = before->child[level];
        p.steps = static_cast<size_t>(level);
        break;
      }
    }
  }
  for (int i = 0; i < pending_count_; ++i) advance(pending_[(pending_first_ + i) % kMaxPending]);
}

// One step of a pending descent, on the nodes' bytes alone: the node at
// p.at (asked for one step before) is read, and the next one asked for.
// Bounded, and it reads only nodes the arena holds.
void IndexBulkLoad::advance(Pending& p) {
  if (p.at_leaf || p.failed) return;
  const auto node_at = [&](int32_t position) -> const uint8_t* {
    size_t k = 0;
    return number_of(position, k) ? arena_->at(k) : nullptr;
  };
  const uint8_t* node = node_at(p.at);
  if (node == nullptr || ++p.steps > arena_->size()) {
    p.failed = true;
    return;
  }
  if (node[kNodeLeafOffset] != 0) {
    p.at_leaf = true;
    return;
  }
  const size_t length = static_cast<size_t>(levels_[0].format.full_length());
  const int n = get_i16(node + kNodeKeyCountOffset);
  if (n < 1 || static_cast<size_t>(n) * length > static_cast<size_t>(levels_[0].max_bytes)) {
    p.failed = true;
    return;
  }
  const uint8_t* entries = node + kNodeHeaderSize;
  const auto key_of = [&](int e) { return entries + static_cast<size_t>(e - 1) * length + 4; };
  int32_t next;
  if (above(p.key, key_of(n))) {
    next = get_i32(node + kNodeRightSiblingOffset);
    p.straight = false;
  } else {
    const int lo = lower_bound(p.key, key_of(1), length, n);
    if (p.path.depth == PathStack::kMaxBranchLevels) {
      p.failed = true;
      return;
    }
    p.path.positions[++p.path.depth] = p.at;
    next = get_i32(entries + static_cast<size_t>(lo - 1) * length);
    p.high[p.path.depth] = key_of(lo);
    p.child[p.path.depth] = next;
    // Every leaf lies branch_levels_ below the root: the next node is the
    // leaf, which take_pending reads (and checks) when its key comes.
    if (p.path.depth == branch_levels_) p.at_leaf = true;
  }
  const uint8_t* next_node = node_at(next);
  if (next_node == nullptr) {
    p.failed = true;
    return;
  }
  prefetch(next_node, arena_->node_size());
  p.at = next;
}

std::optional<Descent> IndexBulkLoad::take_pending(const uint8_t* key, PathStack& path) {
  if (pending_count_ == 0) return std::nullopt;
  Pending& p = pending_[pending_first_];
  pending_first_ = (pending_first_ + 1) % kMaxPending;
  --pending_count_;
  if (!same_key(p.key, key)) {
    pending_count_ = 0;  // out of step with the keys added: start again
    return std::nullopt;
  }
  if (p.root != tree_.index->header.root_node) return std::nullopt;
  while (!p.at_leaf && !p.failed) advance(p);
  if (p.failed) return std::nullopt;
  const Result<NodeBuffer*> b = visit(*view_, p.at);
  if (!b.ok()) return std::nullopt;
  NodeBuffer& leaf = *b.value();
  if (!leaf.is_leaf()) return std::nullopt;
  SearchState state;
  const int r = leaf_search(leaf, key, state);
  if (r == kSearchFailed || r == kMoveRight) return std::nullopt;
  path = p.path;
  last_.leaf = 0;
  return Descent{&leaf, r, state};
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
  const auto above_entry = [&](int e) { return above(key, keys + static_cast<size_t>(e - 1) * length); };
  if (above_entry(n)) return search_node(layer_, b, key, SearchMode::kDescend, state);
  const int lo = lower_bound(key, keys, length, n);
  if (move_cursor(layer_, b, lo) != 0) return kSearchFailed;
  return lo;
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
// search_node's answer, cursor and state for a leaf of an uncompressed
// index, found by plain halving: its entries ascend strictly, so the entry
// it stops at is the first one at or above the key. The shared value, which
// only lead compression uses, is the comparison with the entry before it.
int IndexBulkLoad::leaf_search(NodeBuffer& leaf, const uint8_t* key, SearchState& state) {
  const int n = leaf.header.key_count;
  const size_t length = static_cast<size_t>(leaf.format.full_length());
  if (!uncompressed_leaves_ || n < 1 || static_cast<size_t>(n) * length != leaf.header.bytes_used)
    return search_node(layer_, leaf, key, SearchMode::kDescend, state);
  state.shared = 0;
  state.previous_pad = 0;
  if (above(key, leaf.high_key())) {
    state.stop_entry = 0;
    state.last_comparison = 1;
    return kMoveRight;
  }
  const uint8_t* keys = leaf.key_area() + leaf.format.pointer_bytes();
  const auto key_of = [&](int e) { return keys + static_cast<size_t>(e - 1) * length; };
  const int lo = lower_bound(key, keys, length, n);
  if (lo > 1) state.shared = compare_keys(layer_, key, key_of(lo - 1), tree_.key_length, tree_.key_type);
  if (lo > n) {
    if (move_cursor(layer_, leaf, n) != 0) return kSearchFailed;
    state.stop_entry = n + 1;
    state.last_comparison = state.shared;
    return kNotHere;
  }
  if (move_cursor(layer_, leaf, lo) != 0) return kSearchFailed;
  state.stop_entry = lo;
  state.last_comparison = compare_keys(layer_, key, key_of(lo), tree_.key_length, tree_.key_type);
  return lo;
}

bool IndexBulkLoad::in_last_leaf(const uint8_t* key) const {
  if (last_.leaf == 0 || last_.node_count != arena_->size()) return false;
  return above(key, last_.key) && !above(key, last_.leaf_high);
}

// The lowest branch level of the last descent's path (1 .. depth) whose
// entry's bounds hold key, 0 for none: by the same rule, the descent for
// key takes the same entries down to that level, and goes on from the
// node that level's entry leads to. The bounds of the levels nest.
int IndexBulkLoad::last_level_covering(const uint8_t* key) const {
  if (last_.leaf == 0 || last_.node_count != arena_->size()) return 0;
  for (int level = last_.path.depth; level >= 1; --level) {
    const Step& s = last_.steps[level];
    if (s.bounded && (s.low == nullptr || above(key, s.low)) && !above(key, s.high)) return level;
  }
  return 0;
}

// ADDKEY's descent: from the root to the leaf for key, moving right as
// needed, pushing the branch nodes passed; the nodes are shown in view_,
// which holds the leaf at the end. Where the last descent's path shows
// where the root's descent would go (in_last_leaf, last_level_covering),
// that part of it is not taken again.
Result<Descent> IndexBulkLoad::descend(const uint8_t* key, PathStack& path) {
  if (in_last_leaf(key)) return search_last_leaf(key, path);
  const int from_level = last_level_covering(key);
  last_.leaf = 0;
  Walk walk{arena_->size(), true};
  // The bounds of the entry taken at the level above (none at the root).
  Step bound{true, nullptr, nullptr, 0};
  int32_t start = tree_.index->header.root_node;
  if (from_level > 0) {
    path = last_.path;
    path.depth = from_level;
    bound = last_.steps[from_level];
    start = bound.child;
  }
  Result<NodeBuffer*> b = next_node(walk, start, false);
  if (!b.ok()) return b.failure();
  SearchState state;
  while (!b.value()->is_leaf()) {
    b = step_down(walk, *b.value(), key, state, path, bound);
    if (!b.ok()) return b.failure();
  }
  for (;;) {
    NodeBuffer& leaf = *b.value();
    const int r = leaf_search(leaf, key, state);
    if (r == kSearchFailed) return Failure{index_error::kDamagedIndex};
    if (r != kMoveRight) {
      if (walk.straight) remember_descent(leaf, path, key);
      return Descent{&leaf, r, state};
    }
    walk.straight = false;
    b = next_node(walk, leaf.header.right_sibling, true);
    if (!b.ok()) return b.failure();
  }
}

// The descent that in_last_leaf allows: the last leaf searched with the
// last path.
Result<Descent> IndexBulkLoad::search_last_leaf(const uint8_t* key, PathStack& path) {
  path = last_.path;
  const Result<NodeBuffer*> b = visit(*view_, last_.leaf);
  if (!b.ok()) return b.failure();
  NodeBuffer& leaf = *b.value();
  SearchState state;
  const int r = leaf_search(leaf, key, state);
  if (r == kSearchFailed) return Failure{index_error::kDamagedIndex};
  if (r == kMoveRight) return Failure{index_error::kDamagedIndex};
  std::memcpy(last_.key, key, static_cast<size_t>(tree_.key_length));
  return Descent{&leaf, r, state};
}

// The next node of a descent, in view_; a walk longer than the tree's node
// count, or a branch node where a leaf must be, is damage.
Result<NodeBuffer*> IndexBulkLoad::next_node(Walk& walk, int32_t position, bool leaf) {
  if (position == 0) fatal_error(layer_, kZeroPosition);
  if (walk.steps_left-- == 0) return Failure{index_error::kDamagedIndex};
  const Result<NodeBuffer*> b = visit(*view_, position);
  if (!b.ok()) return b;
  if (leaf && !b.value()->is_leaf()) return Failure{index_error::kDamagedIndex};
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
  bound.child = next;
  last_.steps[path.depth] = bound;
  return next_node(walk, next, false);
}

// Keeps a descent that went straight down for the next one.
void IndexBulkLoad::remember_descent(const NodeBuffer& leaf, const PathStack& path, const uint8_t* key) {
  last_.leaf = leaf.position;
  last_.leaf_high = leaf.high_key();
  last_.path = path;
  last_.node_count = arena_->size();
  std::memcpy(last_.key, key, static_cast<size_t>(tree_.key_length));
}

}  // namespace racelog::records
