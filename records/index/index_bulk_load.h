#pragma once
// Loading an empty index in one go, as the rebuild does: the keys go into a
// tree held in memory, by the very steps ADDKEY takes (the same searches,
// split points, compressions, sibling links, root growth and node numbering
// in the order the nodes are made), so the file ends up byte for byte as a
// key-by-key load with ADDKEY would leave it. Nothing reaches the disk until
// finish(): then every node is written once, in file order, followed by the
// 0xFF fill of the pre-extended space, and the headers once; then the file
// is flushed.
//
// Memory: the nodes made, node size bytes each in one arena indexed by
// node number (node_arena.h), so about the bytes the load adds to the index
// file and no more; a node is looked at through a small NodeBuffer view of
// its bytes, and an insertion that may overflow a node is made in one
// buffer with room for the overflowing entry, then copied back.
//
// The caller may name the keys that it will add next (expect): their
// descents are then begun ahead of time and taken one level further at each
// call, each node asked for from memory a call before it is read, so that
// the misses of several keys are in flight together instead of one after
// another.

#include <cstdint>
#include <memory>
#include <optional>

#include "records/base/result.h"
#include "records/index/index_level_state.h"
#include "records/index/index_search.h"
#include "records/index/index_tree.h"
#include "records/index/key_build.h"
#include "records/index/node_arena.h"
#include "records/index/node_cache.h"

namespace racelog::records {

class IndexBulkLoad {
 public:
  // For index key_number (an open index, as a rebuild leaves it after
  // creation: no keys yet).
  // pool, when given, lends the memory for the nodes (mapped_memory.h).
  IndexBulkLoad(IndexLevelState& layer, int key_number, MemoryPool* pool = nullptr)
      : layer_(layer), key_number_(key_number), pool_(pool) {}
  IndexBulkLoad(const IndexBulkLoad&) = delete;
  IndexBulkLoad& operator=(const IndexBulkLoad&) = delete;

  // Adds the key as ADDKEY(layer, key_number, key, position, split_mode)
  // would, with its results (0, kKeyExists, kPositionZero, kKeyAboveMax,
  // kReadOnly, an activation error, kFileTooLarge when the file would pass
  // the largest position, kNoMemory when no memory is left for a node). The root, entry count and
  // ends in the index's slot follow at once; the disk waits for finish().
  // An index that already held keys is loaded key by key with ADDKEY.
  // Like ADDKEY, reports its result (file_level.h), as does finish.
  int add(const uint8_t* key, int32_t position, int split_mode);

  // A key that add will be given after those already expected (a few keys
  // ahead in the sorted batch). Its descent is begun in the tree as it
  // stands, and every pending descent is taken one level down (or right),
  // the next node's bytes asked for from memory. add, given the key of the
  // oldest pending descent, goes on from the leaf that descent reached when
  // the root is still the one it began at and the key lies in that leaf (a
  // leaf's range only ever shrinks from the right, and a branch node moved
  // right of a path node by a split is found again by moving right, as the
  // parent search of a split does); else it descends afresh. Changes no
  // node. Only for uncompressed branch nodes; else nothing.
  void expect(const uint8_t* key);

  // Writes what the loaded keys made, then the headers, and flushes the
  // file. Nothing when no key was added. 0 or the write's error.
  int finish();

 private:
  // The fatal error numbers of ADDKEY, which this load stands in for.
  static constexpr int kNotHereInBranch = 218;
  static constexpr int kZeroPosition = 219;

  int open();
  // add and finish, their results not yet reported.
  int add_in_order(const uint8_t* key, int32_t position, int split_mode);
  int write_loaded_nodes();
  // The number of the node at position, fatal error 237 for 0, else
  // kDamagedIndex for a position of no node this load made.
  Result<size_t> node_number(int32_t position);
  bool number_of(int32_t position, size_t& k) const;
  // Shows node k in view v, with its header and level as the node cache
  // would set them up; store writes v's header back into the node's bytes.
  void bind(NodeBuffer& v, size_t k);
  // set_level for v's level, from the two kept when the load began.
  void set_level_of(NodeBuffer& v) const;
  // search_node in descend mode on a leaf of an uncompressed index.
  int leaf_search(NodeBuffer& leaf, const uint8_t* key, SearchState& state);
  void store(NodeBuffer& v) { v.header.encode_to(v.image.data()); }
  Result<NodeBuffer*> visit(NodeBuffer& v, int32_t position);
  // A new node of the file, empty, shown in v (stored by the caller).
  int new_node(bool leaf, NodeBuffer& v);
  // Whether any entry inserted into v stays within its bytes.
  bool fits_in_place(const NodeBuffer& v) const;
  // v's node into the overflow buffer, and back.
  NodeBuffer& take_into_overflow(const NodeBuffer& v);
  void put_back_overflow();
  int add_to_tree(const uint8_t* work, int32_t position, int split_mode);
  int branch_search(NodeBuffer& b, const uint8_t* key, SearchState& state);
  Result<Descent> descend(const uint8_t* key, PathStack& path);
  struct Step;
  // A descent's bounded walk: the nodes it may still visit, and whether it
  // has gone straight down so far (no move to the right).
  struct Walk {
    size_t steps_left;
    bool straight;
  };
  Result<Descent> search_last_leaf(const uint8_t* key, PathStack& path);
  Result<NodeBuffer*> next_node(Walk& walk, int32_t position, bool leaf);
  Result<NodeBuffer*> step_down(Walk& walk, NodeBuffer& branch, const uint8_t* key, SearchState& state,
                                PathStack& path, Step& bound);
  void remember_descent(const NodeBuffer& leaf, const PathStack& path, const uint8_t* key);
  bool in_last_leaf(const uint8_t* key) const;
  int last_level_covering(const uint8_t* key) const;
  bool above(const uint8_t* key, const uint8_t* other) const;
  bool same_key(const uint8_t* a, const uint8_t* b) const;
  int lower_bound(const uint8_t* key, const uint8_t* keys, size_t stride, int n) const;
  int insert_into(NodeBuffer* n, const uint8_t* key, int32_t pointer, SearchState state, int split_mode,
                  PathStack& path);
  int new_root(const uint8_t* sep, int32_t n_position, int32_t r_position);

  IndexLevelState& layer_;
  int key_number_;
  MemoryPool* pool_;
  bool opened_ = false;
  bool key_by_key_ = false;  // the index was not empty: ADDKEY itself
  IndexTree tree_;
  int32_t first_new_ = 0;             // position of the first node this load makes
  int node_shift_ = -1;               // log2 of the node size when it is a power of two
  int branch_levels_ = 0;             // levels above the leaves: root splits so far
  std::unique_ptr<NodeArena> arena_;  // node k at first_new_ + k * node size
  // Views: the descent's node (the leaf at its end, then the node being
  // inserted into), the node a split makes, and the neighbour or parent a
  // split changes; and the one buffer with overflow room.
  std::optional<NodeBuffer> view_;
  std::optional<NodeBuffer> made_view_;
  std::optional<NodeBuffer> side_view_;
  std::optional<NodeBuffer> overflow_;
  // The level parameters and entry form of branch nodes [0] and leaves [1].
  struct Level {
    int node_size;
    int key_type;
    int member;
    int capacity;
    int max_bytes;
    int leaf_room;
    EntryFormat format;
  };
  Level levels_[2] = {};
  bool byte_order_ = false;           // keys compare byte by byte from the first
  bool word_keys_ = false;            // ... and are 8 to 16 bytes long
  bool uncompressed_leaves_ = false;  // leaf entries have one fixed length
  // The last descent that went straight down (no move to the right), while
  // no node has been made since: its key, leaf (its position and high key)
  // and branch path, and for each branch level of the path the keys that
  // bound the entry it took (an uncompressed node's entry and the one
  // before it, or the bound of the level above for its first entry; null
  // for none) and the node that entry leads to. The bounds point into the
  // branch nodes' bytes, which change only when a node splits, that is,
  // when a node is made, and never move.
  struct Step {
    bool bounded = false;  // the bounds are known
    const uint8_t* low = nullptr;
    const uint8_t* high = nullptr;
    int32_t child = 0;
  };
  struct LastDescent {
    int32_t leaf = 0;  // 0: none
    const uint8_t* leaf_high = nullptr;
    PathStack path;
    size_t node_count = 0;
    uint8_t key[kMaxKeyLength];
    Step steps[PathStack::kMaxBranchLevels + 1];
  };
  LastDescent last_;
  // The pending descents of expect, oldest first, in a ring.
  struct Pending {
    uint8_t key[kMaxKeyLength];
    int32_t root = 0;  // the root when the descent began
    int32_t at = 0;    // the node it reads next, already asked for
    bool at_leaf = false;
    bool failed = false;   // a node that a sound tree cannot hold: no use
    bool straight = true;  // no move to the right so far
    size_t steps = 0;
    size_t made = 0;  // nodes made when the descent began
    PathStack path;
    // For each branch level passed, the key of the entry taken (the bound
    // of its child's keys, in the node's bytes) and the child.
    const uint8_t* high[PathStack::kMaxBranchLevels + 1] = {};
    int32_t child[PathStack::kMaxBranchLevels + 1] = {};
  };
  static constexpr int kMaxPending = 32;
  Pending pending_[kMaxPending];
  int pending_first_ = 0;
  int pending_count_ = 0;
  bool pipelined_ = false;  // branch nodes uncompressed: expect works
  void advance(Pending& p);
  // The oldest pending descent, when it is for key and still holds (see
  // expect): its leaf searched, as descend would leave it.
  std::optional<Descent> take_pending(const uint8_t* key, PathStack& path);
};

// Node sizes are whole sectors of 128 bytes, this system's a power of two:
// then a shift finds the node, not a division.
__attribute__((always_inline)) inline bool IndexBulkLoad::number_of(int32_t position, size_t& k) const {
  if (position < first_new_) return false;
  const auto offset = static_cast<uint32_t>(position - first_new_);
  if (node_shift_ >= 0) {
    if ((offset & ((1u << node_shift_) - 1)) != 0) return false;
    k = offset >> node_shift_;
  } else {
    if (offset % static_cast<uint32_t>(tree_.node_size) != 0) return false;
    k = offset / static_cast<uint32_t>(tree_.node_size);
  }
  return k < arena_->size();
}

}  // namespace racelog::records
