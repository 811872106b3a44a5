#include "records/index/index_bulk_load.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/base/endian.h"
#include "records/file/data_file.h"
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

int IndexBulkLoad::open() {
  if (int rc = open_index_tree_for_change(layer_, key_number_, tree_).code()) return rc;
  opened_ = true;
  if (tree_.index->header.root_node != 0) {
    key_by_key_ = true;
    return 0;
  }
  first_new_ = tree_.host->header.logical_end + 1;
  const size_t node_size = static_cast<size_t>(tree_.node_size);
  arena_ = std::make_unique<NodeArena>(node_size, pool_);
  if (std::has_single_bit(node_size)) node_shift_ = std::countr_zero(node_size);
  view_.emplace(NodeImage(nullptr, node_size));
  made_view_.emplace(NodeImage(nullptr, node_size));
  side_view_.emplace(NodeImage(nullptr, node_size));
  overflow_.emplace(node_size);
  for (int leaf = 0; leaf < 2; ++leaf) {
    NodeBuffer& level = leaf ? *overflow_ : *made_view_;
    level.header.leaf = static_cast<uint8_t>(leaf);
    set_level(level, *tree_.index);
    levels_[leaf] = {level.node_size, level.key_type,  level.member, level.capacity,
                     level.max_bytes, level.leaf_room, level.format};
  }
  byte_order_ = (tree_.key_type & ~(0x10 | 4 | 8)) == 0;
  word_keys_ = byte_order_ && tree_.key_length >= 8 && tree_.key_length <= 16;
  uncompressed_leaves_ = !levels_[1].format.compressed();
  pipelined_ = !levels_[0].format.compressed();
  return 0;
}

void IndexBulkLoad::set_level_of(NodeBuffer& v) const {
  const Level& l = levels_[v.header.leaf != 0 ? 1 : 0];
  v.node_size = l.node_size;
  v.key_type = l.key_type;
  v.member = l.member;
  v.capacity = l.capacity;
  v.max_bytes = l.max_bytes;
  v.leaf_room = l.leaf_room;
  v.format = l.format;
}

Result<size_t> IndexBulkLoad::node_number(int32_t position) {
  if (position == 0) fatal_error(layer_, 237);
  size_t k = 0;
  if (!number_of(position, k)) return Failure{index_error::kDamagedIndex};
  return k;
}

void IndexBulkLoad::bind(NodeBuffer& v, size_t k) {
  uint8_t* bytes = arena_->at(k);
  v.image.view(bytes);
  v.header = NodeHeader::decode_from(bytes);
  set_level_of(v);
  v.position = first_new_ + static_cast<int32_t>(k) * tree_.node_size;
  v.file = static_cast<int16_t>(key_number_);
  v.cursor.clear();
}

// As the node cache's new_node: the next node of the file, empty, with the
// level parameters and entry form of its level.
int IndexBulkLoad::new_node(bool leaf, NodeBuffer& v) {
  FileHeader& ends = tree_.host->header;
  const ExtensionPlan plan = plan_extension(ends, static_cast<uint16_t>(tree_.node_size));
  if (plan.too_large) return Failure{file_error::kFileTooLarge};
  if (arena_->append() == nullptr) return Failure{file_error::kNoMemory};
  ends.logical_end = plan.logical_end;
  ends.physical_end = plan.physical_end;
  bind(v, arena_->size() - 1);
  v.header.leaf = leaf ? 1 : 0;
  v.header.member = static_cast<uint8_t>(tree_.index->header.member_number);
  set_level_of(v);
  return 0;
}

// An entry and the growth of the entry after it (whose lead count may
// shrink) are each at most a full entry of the node's format.
bool IndexBulkLoad::fits_in_place(const NodeBuffer& v) const {
  const int growth = v.format.full_length() + (v.compressed() ? v.format.full_length() : 0);
  return v.header.bytes_used + growth <= v.max_bytes;
}

NodeBuffer& IndexBulkLoad::take_into_overflow(const NodeBuffer& v) {
  NodeBuffer& o = *overflow_;
  std::memcpy(o.image.data(), v.image.data(), static_cast<size_t>(tree_.node_size));
  o.position = v.position;
  o.file = v.file;
  o.header = v.header;
  set_level_of(o);
  o.cursor = v.cursor;
  return o;
}

void IndexBulkLoad::put_back_overflow() {
  NodeBuffer& o = *overflow_;
  store(o);
  size_t k = 0;
  number_of(o.position, k);  // the position of a node the arena holds
  std::memcpy(arena_->at(k), o.image.data(), static_cast<size_t>(tree_.node_size));
}

int IndexBulkLoad::add(const uint8_t* key, int32_t position, int split_mode) {
  if (!opened_) {
    if (int rc = open()) return report(layer_, rc);
  }
  if (key_by_key_) return ADDKEY(layer_, key_number_, key, position, split_mode);
  return report(layer_, add_in_order(key, position, split_mode));
}

int IndexBulkLoad::add_in_order(const uint8_t* key, int32_t position, int split_mode) {
  uint8_t work[kMaxKeyLength];
  working_key(tree_, key, position, work);
  if (position == 0) return Failure{index_error::kPositionZero};
  // Keys ordered byte by byte never pass the MAX key, all 0xFF bytes.
  if (!byte_order_ && above_max_key(layer_, tree_, work)) return Failure{index_error::kKeyAboveMax};
  return add_to_tree(work, position, split_mode);
}

int IndexBulkLoad::add_to_tree(const uint8_t* work, int32_t position, int split_mode) {
  FileHeader& header = tree_.index->header;
  if (header.root_node == 0) {
    NodeBuffer& leaf = *view_;
    if (int rc = new_node(true, leaf)) return rc;
    first_leaf_entry(leaf, work, position);
    store(leaf);
    header.root_node = leaf.position;
  } else {
    PathStack path;
    // The descent expect began, else one from the root.
    std::optional<Descent> taken = take_pending(work, path);
    if (!taken) {
      const Result<Descent> found = descend(work, path);
      if (!found.ok()) {
        last_.leaf = 0;
        return found.code();
      }
      taken = found.value();
    }
    const Descent& descent = *taken;
    if (descent.result >= 1 && descent.state.last_comparison == 0) {
      return Failure{index_error::kKeyExists};
    }
    if (int rc = insert_into(descent.leaf, work, position, descent.state, split_mode, path)) {
      last_.leaf = 0;
      return rc;
    }
  }
  header.count_entry(1);
  return 0;
}

// ADDKEY's root split: a new branch root over n (its high key sep) and r
// (the MAX key).
int IndexBulkLoad::new_root(const uint8_t* sep, int32_t n_position, int32_t r_position) {
  NodeBuffer& root = *made_view_;
  if (int rc = new_node(false, root)) return rc;
  root_entries(root, sep, n_position, r_position);
  store(root);
  tree_.index->header.root_node = root.position;
  ++branch_levels_;
  return 0;
}

// ADDKEY's insertion into node n as its search left it, splitting n and
// climbing the path stack as long as nodes overflow. An insertion that
// cannot overflow is made in n's own bytes; any other in the overflow
// buffer, whose node goes back into the arena once it fits again.
int IndexBulkLoad::insert_into(NodeBuffer* n, const uint8_t* key, int32_t pointer, SearchState state,
                               int split_mode, PathStack& path) {
  const size_t key_length = static_cast<size_t>(tree_.key_length);
  uint8_t current[kMaxKeyLength];
  uint8_t sep[kMaxKeyLength];
  uint8_t saved_high[kMaxKeyLength];
  std::memcpy(current, key, key_length);
  size_t steps_left = arena_->size();

  for (;;) {
    const int count = n->header.key_count;
    const int m = count + 1;
    const bool leaf = n->is_leaf();
    const bool append = state.stop_entry == 0 || state.stop_entry > count;
    if (fits_in_place(*n)) {
      if (int rc = insert_entry(layer_, *n, current, pointer, state, append)) return rc;
      store(*n);
      return 0;
    }
    n = &take_into_overflow(*n);
    if (leaf) std::memcpy(saved_high, n->high_key(), key_length);
    if (int rc = insert_entry(layer_, *n, current, pointer, state, append)) return rc;
    if (n->header.bytes_used <= n->max_bytes) {
      put_back_overflow();
      return 0;
    }

    // Split: n keeps entries 1..k, a new node r takes k + 1..m.
    const Result<SplitChoice> chosen = choose_split(layer_, *n, m, split_mode, sep);
    if (!chosen.ok()) return chosen.code();
    const int k = chosen.value().k;
    const int32_t n_position = n->position;
    NodeBuffer& r = *made_view_;
    if (int rc = new_node(leaf, r)) return rc;
    divide_node(*n, r, m, k, chosen.value().first, sep, saved_high);
    store(r);
    put_back_overflow();
    const int32_t r_position = r.position;
    const int32_t r_right = r.header.right_sibling;

    if (leaf && r_right != 0) {
      const Result<NodeBuffer*> neighbour = visit(*side_view_, r_right);
      if (!neighbour.ok()) return neighbour.code();
      if (!neighbour.value()->is_leaf()) return Failure{index_error::kDamagedIndex};
      neighbour.value()->header.left_sibling = r_position;
      store(*neighbour.value());
    }

    const int32_t parent = path.positions[path.depth];
    if (path.depth > 0) --path.depth;
    if (parent == 0) return new_root(sep, n_position, r_position);

    // The parent's entry for n now covers r: n gets a new entry for sep.
    Result<NodeBuffer*> covering = visit(*side_view_, parent);
    if (!covering.ok()) return covering.code();
    int found;
    for (;;) {
      NodeBuffer* p = covering.value();
      if (p->is_leaf()) return Failure{index_error::kDamagedIndex};
      found = search_node(layer_, *p, sep, SearchMode::kDescend, state);
      if (found == kSearchFailed) return index_error::kDamagedIndex;
      if (found != kMoveRight) break;
      if (p->header.right_sibling == 0) fatal_error(layer_, kZeroPosition);
      if (steps_left-- == 0) return Failure{index_error::kDamagedIndex};
      covering = visit(*side_view_, p->header.right_sibling);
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

int IndexBulkLoad::finish() { return report(layer_, write_loaded_nodes()); }

int IndexBulkLoad::write_loaded_nodes() {
  if (key_by_key_ || !arena_ || arena_->size() == 0) return 0;
  FileControl& host = *tree_.host;
  int32_t at = first_new_;
  // The nodes' bytes are the file's, headers included: written as they lie.
  for (size_t k = 0; k < arena_->size();) {
    const std::span<const uint8_t> run = arena_->run_from(k);
    if (int rc = write_at(layer_, host, at, run.data(), static_cast<int>(run.size())).code()) return rc;
    at += static_cast<int32_t>(run.size());
    k += run.size() / arena_->node_size();
  }
  // The space reserved beyond the last node, as pre-extension fills it.
  const int64_t fill = static_cast<int64_t>(host.header.physical_end) - host.header.logical_end;
  if (fill > 0) {
    const std::vector<uint8_t> out(static_cast<size_t>(fill), 0xFF);
    if (int rc = write_at(layer_, host, at, out.data(), static_cast<int>(out.size())).code()) return rc;
  }
  if (int rc = write_headers(layer_, host).code()) return rc;
  return flush_file(layer_, host.file_number);
}

}  // namespace racelog::records
