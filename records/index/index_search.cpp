#include "records/index/index_search.h"

#include <cstring>

#include "records/base/endian.h"
#include "records/file/fatal_error.h"
#include "records/index/index_errors.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"

namespace racelog::records {

namespace {

// The key of entry i of an uncompressed node, read in place.
const uint8_t* fixed_key(const NodeBuffer& b, int i) {
  return b.key_area() + fixed_entry_offset(b.format, i) + b.format.pointer_bytes();
}

int compare(IndexLevelState& layer, const NodeBuffer& b, const uint8_t* key, const uint8_t* other) {
  return compare_keys(layer, key, other, b.format.key_length, b.key_type);
}

int move_right(SearchState& state) {
  state.stop_entry = 0;
  state.last_comparison = 1;
  return kMoveRight;
}

}  // namespace

int move_cursor(IndexLevelState& layer, NodeBuffer& b, int entry) {
  const int n = b.header.key_count;
  if (entry < 1 || entry > n + 1) fatal_error(layer, 232);
  NodeCursor& c = b.cursor;
  const std::span<const uint8_t> entries(b.key_area(), b.header.bytes_used);
  if (entry == n + 1) {  // the place after the last entry
    c.entry = entry;
    c.at.offset = b.header.bytes_used;
    c.at.length = 0;
    return 0;
  }
  if (!b.compressed()) {
    const size_t length = static_cast<size_t>(b.format.full_length());
    const size_t offset = fixed_entry_offset(b.format, entry);
    if (offset + length > entries.size()) {
      c.clear();
      return Failure{index_error::kDamagedIndex};
    }
    c.entry = entry;
    c.at.offset = offset;
    c.at.length = length;
    c.at.pointer = b.format.pointer_prefix ? get_i32(entries.data() + offset) : 0;
    c.at.lead = 0;
    c.at.pad = 0;
    std::memcpy(c.at.key.data(), entries.data() + offset + b.format.pointer_bytes(),
                static_cast<size_t>(b.format.key_length));
    return 0;
  }
  // Compressed entries expand front to back: go on from the cursor when it
  // is not past the entry asked for, else start again at the first.
  if (c.entry < 1 || c.entry > entry || c.entry > n) {
    c.entry = 0;
  }
  while (c.entry < entry) {
    const EntryFault fault = c.entry == 0
                                 ? expand_entry(b.format, entries, 0, nullptr, c.at)
                                 : expand_entry(b.format, entries, c.at.offset + c.at.length, &c.at, c.at);
    if (fault != EntryFault::kNone) {
      c.clear();
      return Failure{index_error::kDamagedIndex};
    }
    ++c.entry;
  }
  return 0;
}

const uint8_t* cursor_key(const NodeBuffer& b) { return b.cursor.at.key.data(); }

int32_t cursor_pointer(IndexLevelState& layer, const NodeBuffer& b) {
  if (!b.format.pointer_prefix) fatal_error(layer, 209);
  return b.cursor.at.pointer;
}

int32_t entry_record_position(const NodeBuffer& b) {
  if (b.format.position_suffix) return get_position_suffix(cursor_key(b) + b.format.value_length());
  return b.cursor.at.pointer;
}

namespace {

// Step through entries lo..hi: the first that is not below the key answers
// (in exact mode only an equal one; one above gives NOT_HERE there).
// kAllBelow when every entry was below it.
constexpr int kAllBelow = -100;

int scan(IndexLevelState& layer, NodeBuffer& b, const uint8_t* key, SearchMode mode, SearchState& state,
         int lo, int hi) {
  for (int e = lo; e <= hi; ++e) {
    if (move_cursor(layer, b, e) != 0) return kSearchFailed;
    const int c = compare(layer, b, key, cursor_key(b));
    if (c > 0) {
      state.shared = c;
      state.previous_pad = b.cursor.at.pad;
      continue;
    }
    state.stop_entry = e;
    state.last_comparison = c;
    return (c < 0 && mode == SearchMode::kExact) ? kNotHere : e;
  }
  return kAllBelow;
}

// The narrowing before the scan found no answer: scan lo..hi.
constexpr int kScanOn = -101;

// Uncompressed: halves lo..hi down to three entries; an equal entry answers
// at once.
int halve(IndexLevelState& layer, NodeBuffer& b, const uint8_t* key, SearchState& state, int& lo, int& hi) {
  while (hi - lo + 1 > 3) {
    const int mid = lo + (hi - lo + 1) / 2;
    const int c = compare(layer, b, key, fixed_key(b, mid));
    if (c > 0) {
      lo = mid + 1;
    } else if (c == 0) {
      if (move_cursor(layer, b, mid) != 0) return kSearchFailed;
      state.stop_entry = mid;
      state.last_comparison = 0;
      return mid;
    } else {
      hi = mid;
    }
  }
  if (lo > hi) fatal_error(layer, 207);
  return kScanOn;
}

// Compressed: starts after the cursor when the key lies beyond it; the
// cursor entry answers when it equals the key.
int start_after_cursor(IndexLevelState& layer, NodeBuffer& b, const uint8_t* key, SearchState& state,
                       int& lo) {
  const int k = b.cursor.entry;
  if (k < 1 || k > b.header.key_count) return kScanOn;
  const int c = compare(layer, b, key, cursor_key(b));
  if (c > 0) {
    lo = k + 1;
    state.shared = c;
    state.previous_pad = b.cursor.at.pad;
  } else if (c == 0) {
    state.stop_entry = k;
    state.last_comparison = 0;
    state.shared = -1;
    return k;
  }
  return kScanOn;
}

}  // namespace

int search_node(IndexLevelState& layer, NodeBuffer& b, const uint8_t* key, SearchMode mode,
                SearchState& state) {
  state.shared = 0;
  state.previous_pad = 0;
  const int n = b.header.key_count;

  if (b.is_leaf()) {
    if (compare(layer, b, key, b.high_key()) > 0) return move_right(state);
    if (mode == SearchMode::kAtOrAfter && n == 0 && b.header.right_sibling != 0) return move_right(state);
  } else if (!b.compressed() && n > 0 && compare(layer, b, key, fixed_key(b, n)) > 0) {
    return move_right(state);
  }
  if (n == 0) {
    state.stop_entry = 0;
    state.last_comparison = -1;
    return kNotHere;
  }

  int lo = 1;
  int hi = n;
  const int narrowed =
      b.compressed() ? start_after_cursor(layer, b, key, state, lo) : halve(layer, b, key, state, lo, hi);
  if (narrowed != kScanOn) return narrowed;

  const int r = scan(layer, b, key, mode, state, lo, hi);
  if (r != kAllBelow) return r;
  // Halving left hi at an entry above the key; below it now: keys out of order.
  if (hi < n) return kSearchFailed;
  if ((mode == SearchMode::kAtOrAfter && b.header.right_sibling != 0) || (b.compressed() && !b.is_leaf()))
    return move_right(state);
  state.stop_entry = n + 1;
  state.last_comparison = state.shared;
  return kNotHere;
}

Result<Descent> descend(IndexLevelState& layer, const IndexTree& tree, const uint8_t* key,
                        SearchMode leaf_mode, PathStack* path) {
  FileControl& index = *tree.index;
  // A sound descent meets each node at most once; more steps mean a loop.
  int32_t steps_left = tree.node_count();
  const auto next_node = [&](int32_t position, bool leaf) -> Result<NodeBuffer*> {
    if (position == 0) return Failure{index_error::kDamagedIndex};
    if (--steps_left < 0) return Failure{index_error::kDamagedIndex};
    Result<NodeBuffer*> b = load_node(layer, index, position);
    if (b.ok() && leaf && !b.value()->is_leaf()) return Failure{index_error::kDamagedIndex};
    return b;
  };

  Result<NodeBuffer*> next = next_node(index.header.root_node, false);
  if (!next.ok()) return next.failure();
  NodeBuffer* b = next.value();
  SearchState state;
  while (!b->is_leaf()) {
    const int r = search_node(layer, *b, key, SearchMode::kDescend, state);
    if (r == kSearchFailed) return Failure{index_error::kDamagedIndex};
    // A branch node on disk with no entry for the key and no node to its
    // right: the tree does not cover the key.
    if (r == kNotHere) return Failure{index_error::kDamagedIndex};
    int32_t child;
    if (r == kMoveRight) {
      child = b->header.right_sibling;
    } else {
      child = cursor_pointer(layer, *b);
      if (path != nullptr) {
        // More branch levels than any tree of the file's nodes can have.
        if (path->depth == PathStack::kMaxBranchLevels) return Failure{index_error::kDamagedIndex};
        path->positions[++path->depth] = b->position;
      }
    }
    next = next_node(child, false);
    if (!next.ok()) return next.failure();
    b = next.value();
  }
  for (;;) {
    const int r = search_node(layer, *b, key, leaf_mode, state);
    if (r == kSearchFailed) return Failure{index_error::kDamagedIndex};
    if (r != kMoveRight) return Descent{b, r, state};
    next = next_node(b->header.right_sibling, true);
    if (!next.ok()) return next.failure();
    b = next.value();
  }
}

}  // namespace racelog::records
