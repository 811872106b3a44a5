#pragma once
// The index trees' part of the check. The index file's nodes are read once,
// in file order, into a compact table (each node as the index its member
// byte names reads it: header, high key, first key, a branch node's
// entries), and the leaves' keys go on to the cross-check as they are read.
// Then each tree is walked from that table level by level, each level along
// its sibling chain against what the level above names. A node that the
// table does not hold (past its budget, read as another index, or with
// entries that need a closer look) is read again by its position.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/check/check_problems.h"
#include "records/check/index_check.h"
#include "records/index/index_node.h"
#include "records/index/key_compare.h"

namespace racelog::records {

// What the walk needs of a node.
struct NodeLook {
  NodeHeader header;
  EntryFault fault = EntryFault::kNone;
  int fault_entry = 0;
  size_t entry_bytes = 0;    // bytes the readable entries take
  size_t entry_count = 0;    // readable entries
  bool clean = false;        // the entries ascend and none is above the node's high key
  bool has_entries = false;  // entries holds every readable entry
  Bytes high_slot;           // a leaf's high key
  Bytes first_key;           // the first entry's key (when there is one)
  std::vector<ExpandedEntry> entries;
};

// Reads a node's header and entries as index reads it, never past its key
// area, into n. A leaf's entries go to pass_on, when given, in place of
// n.entries.
using LeafEntrySink = std::function<void(const ExpandedEntry& e, int entry)>;
void look_at_node(const uint8_t* node, const IndexFileView& file, const IndexView& index, NodeLook& n,
                  const LeafEntrySink* pass_on = nullptr);
// The record position an entry of a leaf of index names: the suffix, or
// the pointer of a unique index.
int32_t record_position(const ExpandedEntry& e, const IndexView& index);

// A leaf's readable keys as look_at_node gives them, with the record
// position each names (the suffix, or the pointer of a unique index).
using LeafKeySink =
    std::function<void(int member, int64_t leaf_number, int entry, const uint8_t* key, int32_t position)>;
void leaf_keys(const NodeLook& leaf, const IndexView& index, int64_t leaf_number, const LeafKeySink& sink);

class NodeTable {
 public:
  // The table takes at most budget bytes; nodes past it are read again
  // when they are met.
  NodeTable(const IndexFileView& file, const std::vector<std::optional<IndexView>>& indexes, size_t budget)
      : file_(file), indexes_(indexes), budget_(budget) {}
  // Reads the nodes in file order; the keys of each leaf go to sink under
  // the index its member byte names (when that index can be read).
  void read_nodes(const LeafKeySink& sink);
  // The node at position (which file.is_node accepts), as index reads it.
  NodeLook look(int32_t position, const IndexView& index) const;

 private:
  struct Entry {
    NodeHeader header;
    uint32_t keys = 0;  // offset in keys_
    uint16_t entry_count = 0;
    uint16_t entry_bytes = 0;
    uint16_t fault_entry = 0;
    EntryFault fault = EntryFault::kNone;
    int8_t read_as = -1;  // the index it was read as; -1: read it again
  };
  void keep(const NodeLook& n, const IndexView& index);

  const IndexFileView& file_;
  const std::vector<std::optional<IndexView>>& indexes_;
  size_t budget_;
  std::vector<Entry> table_;  // nodes 0 .. size - 1
  Bytes keys_;
};

// Walks one index tree and checks every node. Nodes met are marked in
// `used` (shared by the trees of a file), the leaves of the tree in
// `leaves`.
class TreeCheck {
 public:
  TreeCheck(const NodeTable& table, const IndexFileView& file, const IndexView& index,
            std::vector<bool>& used, TreeLeaves& leaves, const std::string& where, Problems& p)
      : table_(table), file_(file), index_(index), used_(used), leaves_(leaves), where_(where), p_(p) {}

  // False when the walk could not cover the whole tree.
  bool run(int32_t root);
  // The keys the tree's leaves hold.
  int64_t keys() const { return keys_; }
  // Leaves of the tree that the table read as another index: their keys
  // did not go to this index's cross-check.
  const std::vector<int32_t>& leaves_read_as_another() const { return others_; }

 private:
  // Nodes of a level as the level above names them: positions, and the
  // key of each one's parent entry.
  struct Named {
    std::vector<int32_t> positions;
    Bytes keys;
    void add(int32_t position, const uint8_t* key, int kl) {
      positions.push_back(position);
      keys.insert(keys.end(), key, key + kl);
    }
  };
  // What the walk of one level's sibling chain leaves.
  struct Level {
    std::string name;
    int depth = 0;
    const Named* expected = nullptr;
    Named children;     // what the level's branch entries name
    size_t walked = 0;  // nodes of the chain checked
    bool mismatch = false;
    Problems against_above;  // where the chain departs from the level above
    int leaf = -1;           // 1 a level of leaves, 0 of branch nodes
    bool whole = true;       // every node of the chain could be read
  };

  void walk_level(Level& level, int32_t start);
  bool check_node(Level& level, int32_t pos, int32_t previous, const Bytes& previous_high, Bytes& high,
                  int32_t& right);
  void check_entries(Level& level, const std::string& at, const NodeLook& n, bool leaf, int32_t previous,
                     const Bytes& previous_high, const Bytes& high);
  void compare_with_above(Level& level, int32_t pos, const Bytes& high);
  bool chain_matches(Level& level);
  int cmp(const uint8_t* a, const uint8_t* b) const {
    return compare_key_bytes(a, b, index_.key_length, index_.key_type);
  }
  int cmp(const Bytes& a, const Bytes& b) const { return cmp(a.data(), b.data()); }

  const NodeTable& table_;
  const IndexFileView& file_;
  const IndexView& index_;
  std::vector<bool>& used_;
  TreeLeaves& leaves_;
  uint32_t leaves_met_ = 0;
  const std::string& where_;
  Problems& p_;
  int64_t keys_ = 0;
  std::vector<int32_t> others_;
};

}  // namespace racelog::records
