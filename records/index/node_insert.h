#pragma once
// The node-level steps of adding a key, as ADDKEY takes them and the bulk
// load of the rebuild repeats them: inserting one entry into a node in
// memory (both compressions, with the lead count of the entry that follows
// adjusted), choosing where an overflowing node splits, dividing it, and
// the entries of a first leaf and of a new root. Nothing here reads or
// writes a file.

#include <cstdint>
#include <span>

#include "records/index/index_level_state.h"
#include "records/index/index_search.h"
#include "records/index/node_cache.h"

namespace racelog::records {

// The key area of b with the room beyond max bytes for one more entry.
inline std::span<uint8_t> key_room(NodeBuffer& b) { return {b.key_area(), b.image.key_area_capacity()}; }

// The one entry of an index's first node, the new leaf b: (key, pointer),
// with the MAX key as the leaf's high key.
void first_leaf_entry(NodeBuffer& b, const uint8_t* key, int32_t pointer);

// Inserts (key, pointer) into b where the search (state) left its cursor:
// after the cursor entry when appending, else in front of it. The lead
// count of the entry that follows is adjusted so that both entry invariants
// hold. The node may now overflow its max bytes (the buffer has room for
// that); the caller splits it. 0, or kDamagedIndex when the node's entries
// and the search's state cannot both be sound.
int insert_entry(IndexLevelState& layer, NodeBuffer& b, const uint8_t* key, int32_t pointer,
                 const SearchState& state, bool append);

// Where an overflowing node of m entries splits: the point of the split
// mode (index_insert.h), else m / 2, else the largest point that fits. A
// point fits when the entries kept stay within max bytes and so do the
// entries moved, the first of which is then stored in full. 0 or
// kDamagedIndex.
Result<int> split_point(const NodeBuffer& b, int m, int split_mode);

// Where a node splits: after entry k, with the first entry to move (k + 1)
// in full.
struct SplitChoice {
  int k = 0;
  ExpandedEntry first;
};

// The split of n (m entries), with n's new high key (entry k's key) copied
// to sep; or the failure of split_point or of a cursor move.
Result<SplitChoice> choose_split(IndexLevelState& layer, NodeBuffer& n, int m, int split_mode, uint8_t* sep);

// Divides n (m entries) at k as choose_split found: r, new and empty,
// takes entries k + 1..m (first of them stored in full) and goes in on n's
// right. For leaves, r gets n's high key from before the insertion
// (saved_high), n gets sep, and r's left link names n. The right
// neighbour's left link is the caller's.
void divide_node(NodeBuffer& n, NodeBuffer& r, int m, int k, const ExpandedEntry& first, const uint8_t* sep,
                 const uint8_t* saved_high);

// The two entries of a new branch root over n (its high key sep) and r
// (the MAX key).
void root_entries(NodeBuffer& root, const uint8_t* sep, int32_t n_position, int32_t r_position);

}  // namespace racelog::records
