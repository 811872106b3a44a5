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
// Memory: the nodes made, each held as a node buffer (the node, the room
// for the entry that overflows it, a cursor), about 1.6 times the bytes the
// load adds to the index file; that is, it grows with the number of keys
// loaded, by about 30 bytes a key for this system's index.

#include <cstdint>
#include <vector>

#include "records/file/result.h"
#include "records/index/index_level_state.h"
#include "records/index/index_search.h"
#include "records/index/index_tree.h"
#include "records/index/key_build.h"
#include "records/index/node_cache.h"

namespace racelog::records {

class IndexBulkLoad {
 public:
  // For index key_number (an open index, as a rebuild leaves it after
  // creation: no keys yet).
  IndexBulkLoad(IndexLevelState& layer, int key_number) : layer_(layer), key_number_(key_number) {}
  IndexBulkLoad(const IndexBulkLoad&) = delete;
  IndexBulkLoad& operator=(const IndexBulkLoad&) = delete;

  // Adds the key as ADDKEY(layer, key_number, key, position, split_mode)
  // would, with its results (0, kKeyExists, kPositionZero, kKeyAboveMax,
  // kReadOnly, an activation error, kFileTooLarge when the file would pass
  // the largest position). The root, entry count and
  // ends in the index's slot follow at once; the disk waits for finish().
  // An index that already held keys is loaded key by key with ADDKEY.
  int add(const uint8_t* key, int32_t position, int split_mode);

  // Writes what the loaded keys made, then the headers, and flushes the
  // file. Nothing when no key was added. 0 or the write's error.
  int finish();

 private:
  Result<NodeBuffer*> node_at(int32_t position);
  Result<NodeBuffer*> new_node(bool leaf);
  int add_to_tree(const uint8_t* work, int32_t position, int split_mode);
  int branch_search(NodeBuffer& b, const uint8_t* key, SearchState& state);
  int descend(const uint8_t* key, PathStack& path, Descent& out);
  struct Step;
  // A descent's bounded walk: the nodes it may still visit, and whether it
  // has gone straight down so far (no move to the right).
  struct Walk {
    size_t steps_left;
    bool straight;
  };
  int search_last_leaf(const uint8_t* key, PathStack& path, Descent& out);
  Result<NodeBuffer*> next_node(Walk& walk, int32_t position, bool leaf);
  Result<NodeBuffer*> step_down(Walk& walk, NodeBuffer& branch, const uint8_t* key, SearchState& state,
                                PathStack& path, Step& bound);
  void remember_descent(NodeBuffer& leaf, const PathStack& path, const uint8_t* key);
  bool in_last_leaf(const uint8_t* key) const;
  int last_level_covering(const uint8_t* key) const;
  bool above(const uint8_t* key, const uint8_t* other) const;
  int insert_into(NodeBuffer* n, const uint8_t* key, int32_t pointer, SearchState state,
                  int split_mode, PathStack& path);
  int new_root(const uint8_t* sep, int32_t n_position, int32_t r_position);

  IndexLevelState& layer_;
  int key_number_;
  bool opened_ = false;
  bool key_by_key_ = false;  // the index was not empty: ADDKEY itself
  IndexTree tree_;
  int32_t first_new_ = 0;  // position of the first node this load makes
  // The nodes in file order, in chunks of kChunk whose room is reserved when
  // the chunk is begun, so that a node never moves; node k is found with
  // one look into the short list of chunks.
  static constexpr size_t kChunk = 256;
  std::vector<std::vector<NodeBuffer>> chunks_;
  size_t node_count_ = 0;
  // The last descent that went straight down (no move to the right), while
  // no node has been made since: its key, leaf and branch path, and for
  // each branch level of the path the keys that bound the entry it took
  // (an uncompressed node's entry and the one before it, or the bound of
  // the level above for its first entry; null for none) and the node that
  // entry leads to. The bounds point into the branch nodes, which change
  // only when a node splits, that is, when a node is made.
  struct Step {
    bool bounded = false;  // the bounds are known
    const uint8_t* low = nullptr;
    const uint8_t* high = nullptr;
    NodeBuffer* child = nullptr;
  };
  struct LastDescent {
    NodeBuffer* leaf = nullptr;
    PathStack path;
    size_t node_count = 0;
    uint8_t key[kMaxKeyLength];
    Step steps[PathStack::kMaxBranchLevels + 1];
  };
  LastDescent last_;
  NodeBuffer& node(size_t k) { return chunks_[k / kChunk][k % kChunk]; }
};

}  // namespace racelog::records
