#include "records/index/index_insert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "records/file/endian.h"
#include "records/file/fatal_error.h"
#include "records/file/file_open.h"
#include "records/index/index_errors.h"
#include "records/index/index_search.h"
#include "records/index/index_tree.h"
#include "records/index/index_undo.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/node_cache.h"

namespace racelog::records {

namespace {

constexpr int kNotHereInBranch = 218;
constexpr int kZeroPosition = 219;

std::span<uint8_t> key_room(NodeBuffer& b) {
  return {b.key_area(), b.image.key_area_capacity()};
}

// An entry about to go into a node: its expanded key, pointer, counts and
// stored length.
struct NewEntry {
  const uint8_t* key;
  int32_t pointer;
  int lead;
  int pad;
  int length;
};

// Appends e after the node's last entry; the cursor goes onto it, where
// ascending keys continue. The new bytes used, or 0 for no room (damage).
size_t append_entry(NodeBuffer& b, const NewEntry& e) {
  const EntryFormat& f = b.format;
  const std::span<uint8_t> room = key_room(b);
  const size_t used = b.header.bytes_used;
  if (used + static_cast<size_t>(e.length) > room.size()) return 0;
  write_entry(f, e.key, e.pointer, e.lead, e.pad, room.subspan(used));
  NodeCursor& c = b.cursor;
  c.entry = b.header.key_count + 1;
  c.at.offset = used;
  c.at.length = static_cast<size_t>(e.length);
  c.at.lead = e.lead;
  c.at.pad = e.pad;
  c.at.pointer = f.pointer_prefix ? e.pointer : 0;
  std::memcpy(c.at.key.data(), e.key, static_cast<size_t>(f.key_length));
  return used + static_cast<size_t>(e.length);
}

// Puts e in front of F, the cursor entry, whose lead count becomes what it
// shares with e (last: the search's comparison with F), kept within both
// invariants: never more than e's non-space bytes. The cursor stays on F.
// The new bytes used, or 0 for no room (damage).
size_t insert_before_cursor(FileLevelState& layer, NodeBuffer& b, const NewEntry& e, int last) {
  const EntryFormat& f = b.format;
  const int v = f.value_length();
  const std::span<uint8_t> room = key_room(b);
  uint8_t* area = b.key_area();
  NodeCursor& c = b.cursor;
  const size_t used = b.header.bytes_used;
  const size_t f_offset = c.at.offset;
  const size_t f_length = c.at.length;
  int f_lead = c.at.lead;
  if (f.lead_count) {
    int shared = std::abs(last) - 1;
    shared = std::min(shared, v - c.at.pad);
    shared = std::min(shared, v - e.pad);
    if (shared > c.at.lead) {
      if (shared - c.at.lead > e.length) fatal_error(layer, 236);
      f_lead = shared;
    } else {
      f_lead = std::min(c.at.lead, v - e.pad);
    }
  }
  const size_t new_f_length = static_cast<size_t>(entry_length(f, f_lead, c.at.pad));
  const size_t tail = f_offset + f_length;
  const size_t new_used = used + static_cast<size_t>(e.length) + new_f_length - f_length;
  if (new_used > room.size()) return 0;
  if (f_lead == c.at.lead) {
    std::memmove(area + f_offset + e.length, area + f_offset, used - f_offset);
  } else {
    // Rewritten from its expanded key, which the cursor holds.
    std::memmove(area + f_offset + e.length + new_f_length, area + tail, used - tail);
    write_entry(f, c.at.key.data(), c.at.pointer, f_lead, c.at.pad, room.subspan(f_offset + e.length));
  }
  write_entry(f, e.key, e.pointer, e.lead, e.pad, room.subspan(f_offset));
  c.entry += 1;
  c.at.offset = f_offset + e.length;
  c.at.length = new_f_length;
  c.at.lead = f_lead;
  return new_used;
}

// Inserts (key, pointer) into b where the search left its cursor: after the
// cursor entry when appending, else in front of it. The lead count of the
// entry that follows is adjusted so that both entry invariants hold. The
// node may now overflow its max bytes (the buffer has room for that); the
// caller splits it. 0 or kDamagedIndex.
int insert_entry(IndexLevelState& layer, NodeBuffer& b, const uint8_t* key, int32_t pointer,
                 const SearchState& state, bool append) {
  const EntryFormat& f = b.format;
  const int v = f.value_length();
  const int last = append ? 0 : state.last_comparison;
  if (last > 0 || state.shared < 0) fatal_error(layer, 235);

  const int pad = pad_count_of(f, key);
  int lead = 0;
  if (f.lead_count && state.shared > 1) {
    lead = std::min(state.shared - 1, v - pad);
    if (f.pad_count) lead = std::min(lead, v - state.previous_pad);
  }
  const NewEntry e{key, pointer, lead, pad, entry_length(f, lead, pad)};
  const size_t new_used = append ? append_entry(b, e) : insert_before_cursor(layer, b, e, last);
  if (new_used == 0) return file_failure(layer, index_error::kDamagedIndex);
  b.header.bytes_used = static_cast<uint16_t>(new_used);
  b.header.key_count = static_cast<int16_t>(b.header.key_count + 1);
  return 0;
}

// Where an overflowing node of m entries splits: the point of the split
// mode, else m / 2, else the largest point that fits. A point fits when the
// entries kept stay within max bytes and so do the entries moved, the first
// of which is then stored in full. 0 or 52.
int split_point(IndexLevelState& layer, const NodeBuffer& b, int m, int split_mode, int& k) {
  const int mode_k = split_mode == kSplitHalf        ? m / 2
                     : split_mode == kSplitAscending ? static_cast<int>(6LL * m / 7)
                                                     : m / 7 + 1;
  const int half_k = m / 2;
  const size_t used = b.header.bytes_used;
  const size_t max = static_cast<size_t>(b.max_bytes);
  bool mode_fits = false;
  bool half_fits = false;
  int last_fit = 0;
  EntryReader reader(b.format, {b.key_area(), used}, m);
  while (reader.next()) {
    const int j = reader.number();
    if (j < 2) continue;
    const ExpandedEntry& e = reader.entry();
    const size_t right =
        used - e.offset - e.length + static_cast<size_t>(entry_length(b.format, 0, e.pad));
    if (e.offset > max || right > max) continue;
    if (j - 1 == mode_k) mode_fits = true;
    if (j - 1 == half_k) half_fits = true;
    last_fit = j - 1;
  }
  if (reader.fault() != EntryFault::kNone || reader.number() != m) {
    return file_failure(layer, index_error::kDamagedIndex);
  }
  k = mode_fits ? mode_k : half_fits ? half_k : last_fit;
  return k == 0 ? file_failure(layer, index_error::kDamagedIndex) : 0;
}

// The root split: a new branch root over n (its high key sep) and r (MAX).
int new_root(IndexLevelState& layer, const IndexTree& tree, const uint8_t* sep, int32_t n_position,
             int32_t r_position) {
  const Result<NodeBuffer*> made = append_node(layer, *tree.index, false);
  if (!made.ok()) return made.code();
  NodeBuffer* root = made.value();
  const EntryFormat& f = root->format;
  uint8_t max[kMaxKeyLength];
  max_key(tree.key_type, tree.key_length, max);
  const std::span<uint8_t> room = key_room(*root);
  const int sep_pad = pad_count_of(f, sep);
  const int max_pad = pad_count_of(f, max);
  const int first = write_entry(f, sep, n_position, 0, sep_pad, room);
  const int lead = lead_count_for(f, max, max_pad, sep, sep_pad);
  const int second = write_entry(f, max, r_position, lead, max_pad, room.subspan(first));
  root->header.bytes_used = static_cast<uint16_t>(first + second);
  const int rc = write_node(layer, *root, 2);
  if (rc != 0) return rc;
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

// Finds the split point and copies n's separator and first moved entry.
int choose_split(IndexLevelState& layer, NodeBuffer& n, int m, int split_mode, int& k,
                 uint8_t* sep, ExpandedEntry& first) {
  if (int rc = split_point(layer, n, m, split_mode, k)) return rc;
  if (int rc = move_cursor(layer, n, k)) return rc;
  std::memcpy(sep, cursor_key(n), static_cast<size_t>(n.format.key_length));
  if (int rc = move_cursor(layer, n, k + 1)) return rc;
  first = n.cursor.at;
  return 0;
}

// Splits n, which holds m entries after an insertion (its high key before
// it in saved_high), and writes both halves and, for a leaf, the left link
// of r's right neighbour. A failure before n is written forgets n's
// change, so that the cache holds what the disk holds.
int split_node(IndexLevelState& layer, const IndexTree& tree, NodeBuffer& n, int m, int split_mode,
               const uint8_t* saved_high, Split& out) {
  const size_t key_length = static_cast<size_t>(tree.key_length);
  const bool leaf = n.is_leaf();
  int k = 0;
  ExpandedEntry first;
  const int chosen = choose_split(layer, n, m, split_mode, k, out.sep, first);
  const Result<NodeBuffer*> made =
      chosen == 0 ? append_node(layer, *tree.index, leaf) : Result<NodeBuffer*>(Failure{chosen});
  if (!made.ok()) {
    discard_node(n);
    return made.code();
  }
  NodeBuffer& r = *made.value();
  const int first_length =
      write_entry(r.format, first.key.data(), first.pointer, 0, first.pad, key_room(r));
  const size_t rest = first.offset + first.length;
  std::memcpy(r.key_area() + first_length, n.key_area() + rest, n.header.bytes_used - rest);
  r.header.bytes_used = static_cast<uint16_t>(first_length + (n.header.bytes_used - rest));
  n.header.bytes_used = static_cast<uint16_t>(first.offset);
  n.cursor.clear();
  if (leaf) {
    std::memcpy(r.high_key(), saved_high, key_length);
    std::memcpy(n.high_key(), out.sep, key_length);
    r.header.left_sibling = n.position;
  }
  r.header.right_sibling = n.header.right_sibling;
  n.header.right_sibling = r.position;
  out.n_position = n.position;
  out.r_position = r.position;
  const int32_t r_right = r.header.right_sibling;

  if (int written = write_node(layer, r, m - k)) {
    discard_node(n);
    return written;
  }
  if (int written = write_node(layer, n, k)) return written;
  if (!leaf || r_right == 0) return 0;

  const Result<NodeBuffer*> neighbour = load_node(layer, *tree.index, r_right);
  if (!neighbour.ok()) return neighbour.code();
  NodeBuffer& right = *neighbour.value();
  if (!right.is_leaf()) return file_failure(layer, index_error::kDamagedIndex);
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
    if (node.is_leaf()) return file_failure(layer, index_error::kDamagedIndex);
    const int found = search_node(layer, node, sep, SearchMode::kDescend, state);
    if (found == kSearchFailed) return Failure{index_error::kDamagedIndex};
    if (found == kNotHere) fatal_error(layer, kNotHereInBranch);
    if (found != kMoveRight) return p;
    if (node.header.right_sibling == 0) fatal_error(layer, kZeroPosition);
    if (--steps_left < 0) return file_failure(layer, index_error::kDamagedIndex);
    p = load_node(layer, *tree.index, node.header.right_sibling);
  }
}

// Inserts (key, pointer) into node n as its search left it, splitting n and
// climbing the path stack as long as nodes overflow.
int insert_into(IndexLevelState& layer, const IndexTree& tree, NodeBuffer* n, const uint8_t* key,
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
      return rc;
    }
    if (n->header.bytes_used <= n->max_bytes) return write_node(layer, *n, m);

    Split split;
    if (int rc = split_node(layer, tree, *n, m, split_mode, saved_high, split)) return rc;
    const int32_t parent = path.positions[path.depth];
    if (path.depth > 0) --path.depth;
    if (parent == 0) return new_root(layer, tree, split.sep, split.n_position, split.r_position);

    // The parent's entry for n now covers r: n gets a new entry for sep.
    // E's child is n, unless an earlier split of n never reached this
    // level; then it is a node to n's left, and the new entry sends its
    // keys there, from where the searches move right as before.
    const Result<NodeBuffer*> p = covering_parent(layer, tree, parent, split.sep, state, steps_left);
    if (!p.ok()) return p.code();
    n = p.value();
    note_node(layer.nodes, *n);
    pointer = cursor_pointer(layer, *n);
    put_i32(n->key_area() + n->cursor.at.offset, split.r_position);
    n->cursor.at.pointer = split.r_position;
    std::memcpy(current, split.sep, key_length);
  }
}

// ADDKEY after its checks: the key into the tree, then the headers.
int add_to_tree(IndexLevelState& layer, const IndexTree& tree, const uint8_t* work, int32_t position,
                int split_mode) {
  FileHeader& header = tree.index->header;
  if (header.root_node == 0) {
    const Result<NodeBuffer*> made = append_node(layer, *tree.index, true);
    if (!made.ok()) return made.code();
    NodeBuffer* leaf = made.value();
    const int length = encode_entry(leaf->format, work, position, nullptr, key_room(*leaf));
    leaf->header.bytes_used = static_cast<uint16_t>(length);
    max_key(tree.key_type, tree.key_length, leaf->high_key());
    const int rc = write_node(layer, *leaf, 1);
    if (rc != 0) return rc;
    header.root_node = leaf->position;
  } else {
    PathStack path;
    Descent descent;
    const int rc = descend(layer, tree, work, SearchMode::kDescend,
                           {kNotHereInBranch, kZeroPosition}, &path, descent);
    if (rc != 0) return rc;
    if (descent.result >= 1 && descent.state.last_comparison == 0) {
      return file_failure(layer, index_error::kKeyExists);
    }
    const int inserted = insert_into(layer, tree, descent.leaf, work, position, descent.state,
                                     split_mode, path);
    if (inserted != 0) return inserted;
  }
  header.count_entry(1);
  return write_headers(layer, *tree.host);
}

}  // namespace

int ADDKEY(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position,
           int split_mode) {
  IndexTree tree;
  if (int rc = open_index_tree_for_change(layer, key_number, tree)) return rc;
  uint8_t work[kMaxKeyLength];
  working_key(tree, key, position, work);
  if (position == 0) return file_failure(layer, index_error::kPositionZero);

  if (above_max_key(layer, tree, work)) {
    return file_failure(layer, index_error::kKeyAboveMax);
  }

  const IndexChange start = begin_index_change(layer, tree);
  return end_index_change(layer, tree, start, add_to_tree(layer, tree, work, position, split_mode));
}

}  // namespace racelog::records
