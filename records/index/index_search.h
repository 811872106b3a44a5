#pragma once
// Searching one node, and the descent from the root to a leaf with the
// B-link move-right rule: a key found beyond a node's high key (a leaf's
// high key slot, a branch node's last entry) is looked for in the node's
// right sibling.

#include <cstdint>

#include "records/index/index_tree.h"
#include "records/index/node_cache.h"

namespace racelog::records {

enum class SearchMode {
  kDescend,    // stop at the first entry at or above the key
  kExact,      // stop at an equal entry; an entry above it answers NOT_HERE
  kAtOrAfter,  // as descend, but leaves with nothing at or above move right
};

// search_node results besides an entry number >= 1.
inline constexpr int kMoveRight = -1;
inline constexpr int kNotHere = -2;
inline constexpr int kSearchFailed = -3;  // damaged node: the failure kDamagedIndex

// What a node search leaves for the insertion that may follow.
struct SearchState {
  int stop_entry = 0;       // entry where the search stopped (0 none, n + 1 past the last)
  int last_comparison = 0;  // key compared with that entry
  int shared = 0;           // comparison with the last entry passed below the key, 0 if none
  int previous_pad = 0;     // that entry's pad count
};

// Searches the node in buffer for key; leaves the cursor on the stop entry.
// Uncompressed nodes are searched by halving down to three entries, then
// scanned; compressed ones are scanned from the cursor when the key lies
// beyond it, else from the first entry.
int search_node(IndexLevelState& layer, NodeBuffer& buffer, const uint8_t* key, SearchMode mode,
                SearchState& state);

// Puts the cursor on entry (1 .. key count; key count + 1 is the place after
// the last). A compressed node asked for an entry outside that range: fatal
// error 232. 0, or kDamagedIndex when the entry does not decode.
int move_cursor(IndexLevelState& layer, NodeBuffer& buffer, int entry);

// The full key of the cursor's entry (key length bytes).
const uint8_t* cursor_key(const NodeBuffer& buffer);

// The pointer prefix of the cursor's entry: a child position in a branch
// node, a record position in a unique leaf. A duplicates leaf has none:
// fatal error 209. For a record position of a duplicates leaf use
// entry_record_position.
int32_t cursor_pointer(IndexLevelState& layer, const NodeBuffer& buffer);

// The record position that the cursor's leaf entry names.
int32_t entry_record_position(const NodeBuffer& buffer);

// Branch nodes passed on the way down, for the splits that climb back.
// Slot 0 holds 0, standing for "no parent"; slots 1 .. depth hold the
// positions from the root down.
struct PathStack {
  static constexpr int kMaxBranchLevels = 9;
  int32_t positions[kMaxBranchLevels + 1] = {};
  int depth = 0;
};

struct Descent {
  NodeBuffer* leaf = nullptr;  // the leaf where the search ended
  int result = kNotHere;       // search_node's answer there (entry or NOT_HERE)
  SearchState state;
};

// Descends from the root of a non-empty index to the leaf for key, moving
// right as needed; the leaf is searched in leaf_mode (branch nodes in
// descend mode). With a path, the branch nodes passed are pushed. Where the
// search ended, or the error of a read, or kDamagedIndex for a tree that
// cannot be sound (a link of 0 where a node is needed, a branch node that
// does not cover the key, a descent longer than the file has nodes or than
// the path holds).
Result<Descent> descend(IndexLevelState& layer, const IndexTree& tree, const uint8_t* key,
                        SearchMode leaf_mode, PathStack* path);

}  // namespace racelog::records
