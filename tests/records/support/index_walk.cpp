/*
 * Checks the structure of one index from the raw bytes of its file and gathers its keys, positions
 * and node counts on the way. The walk goes level by level from the root, following the right
 * siblings, and each branch level leaves behind the list of children that the next level has to
 * match in order. Findings become lines of text and the walk goes on, except where further reading
 * would be meaningless or leave the buffer; then it returns early, without the closing totals.
 */
#include "records/support/index_walk.h"

#include <cstring>

#include "records/file/file_header.h"
#include "records/index/index_node.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/node_entry.h"

namespace racelog::records::testing {

namespace {

using Bytes = std::vector<uint8_t>;

// What a branch entry promises about the node below it: where it lies and the high key it must
// carry.
struct Child {
  int32_t position;
  Bytes high_key;
};

}  // namespace

std::string problem_text(const TreeWalk& walk) {
  std::string text;
  for (const std::string& p : walk.problems) text += p + "\n";
  return text;
}

TreeWalk walk_index(const Bytes& file, int member) {
  TreeWalk w;
  const auto problem = [&](const std::string& text) { w.problems.push_back(text); };
  const size_t at = static_cast<size_t>(member) * kHeaderSize;
  // The index's own header lies at or behind the host header, so this one test covers both
  // decodes.
  if (file.size() < at + kHeaderSize) {
    problem("file shorter than the headers");
    return w;
  }
  FileHeader host, h;
  host.decode(file.data());
  h.decode(file.data() + at);
  const int node_size = h.node_size;
  const int kl = h.key_length;
  const int kt = h.key_type;
  const bool dups = h.duplicates != 0;
  const int32_t first = header_area_size(node_size, host.additional_indexes);
  // logical_end is the offset of the last byte in use, hence the + 1. With first 1024, node size
  // 1024 and logical_end 3071 this gives 2 nodes.
  const int32_t node_count = (host.logical_end + 1 - first) / node_size;
  Bytes max(static_cast<size_t>(kl));
  max_key(kt, kl, max.data());
  const auto less = [&](const Bytes& a, const Bytes& b) {
    return compare_key_bytes(a.data(), b.data(), kl, kt) < 0;
  };

  // Without a root there is nothing to walk, so only the two counts can be wrong.
  if (h.root_node == 0) {
    if (h.entry_count != 0) problem("empty index with entry count " + std::to_string(h.entry_count));
    if (node_count != 0) problem("empty index holding nodes");
    return w;
  }

  // The children the level above names, in order; empty for the root level.
  std::vector<Child> expected;
  int32_t start = h.root_node;
  // The bound ends the descent even when child pointers lead back up and no leaf is ever reached.
  for (int level = 0; level < 12; ++level) {
    std::vector<Child> children;
    w.key_counts.emplace_back();
    // These live for the whole level, not for one node, so order is also checked across the
    // boundary between siblings.
    Bytes previous_key, previous_high;
    int32_t position = start, previous = 0;
    int leaf = -1;
    size_t index_on_level = 0;
    int steps = 0;
    while (position != 0) {
      const std::string where = "node " + std::to_string(position);
      // A chain without a loop cannot have more nodes than the file holds, so going past that
      // number also catches a cycle.
      if (++steps > node_count) {
        problem("level " + std::to_string(level) + ": sibling chain longer than the file");
        return w;
      }
      // Must pass before the node is touched: everything below reads node_size bytes from this
      // position.
      if (position < first || (position - first) % node_size != 0 ||
          static_cast<size_t>(position) + static_cast<size_t>(node_size) > file.size()) {
        problem(where + ": position off the node grid or past the file");
        return w;
      }
      const uint8_t* node = file.data() + position;
      const NodeHeader nh = NodeHeader::decode_from(node);
      w.key_counts.back().push_back(nh.key_count);
      if (nh.member != member) problem(where + ": member byte " + std::to_string(nh.member));
      // The first node decides what the level is; a mix would make the entry format and the child
      // list useless.
      if (leaf == -1) leaf = nh.leaf;
      if (nh.leaf != leaf) {
        problem(where + ": leaf flag differs from its level");
        return w;
      }
      const int room = nh.leaf ? h.leaf_room : h.node_room;
      if (nh.bytes_used > room) problem(where + ": bytes_used beyond the room");
      // Only leaves are linked both ways; a branch node must have 0 as its left sibling.
      if (nh.leaf ? nh.left_sibling != previous : nh.left_sibling != 0)
        problem(where + ": left sibling " + std::to_string(nh.left_sibling));
      if (level > 0) {
        // This also keeps index_on_level inside expected for the high key comparison further down.
        if (index_on_level >= expected.size() || expected[index_on_level].position != position) {
          problem(where + ": not the child its parent level names here");
          return w;
        }
      }

      const EntryFormat f = entry_format(kl, kt, dups, nh.leaf != 0);
      // The smaller of bytes_used and room is handed over, so a bad bytes_used cannot lead the
      // reader out of the node's entry area.
      EntryReader reader(f, {node + kNodeHeaderSize, std::min<size_t>(nh.bytes_used, room)}, nh.key_count);
      Bytes last_key;
      while (reader.next()) {
        const ExpandedEntry& e = reader.entry();
        Bytes key(e.key.begin(), e.key.begin() + kl);
        // Equal keys count as out of order too; duplicate values differ through their position
        // suffix.
        if (!previous_key.empty() && !less(previous_key, key))
          problem(where + ": key out of order at entry " + std::to_string(reader.number()));
        if (!previous_high.empty() && !less(previous_high, key))
          problem(where + ": key not above the high key of its left neighbour");
        if (nh.leaf) {
          w.keys.push_back(key);
          w.positions.push_back(dups ? get_position_suffix(key.data() + kl - kPositionSuffixSize)
                                     : e.pointer);
        } else {
          children.push_back({e.pointer, key});
        }
        previous_key = key;
        last_key = key;
      }
      if (reader.fault() != EntryFault::kNone || reader.number() != nh.key_count ||
          reader.end_offset() != nh.bytes_used)
        problem(where + ": entries do not decode to key_count and bytes_used");

      Bytes high;
      if (nh.leaf) {
        // A leaf stores its high key in a slot behind the entry room, while a branch node's high
        // key is the key of its last entry.
        const uint8_t* slot = node + kNodeHeaderSize + h.leaf_room;
        high.assign(slot, slot + kl);
      } else {
        high = last_key;
      }
      // The high key may lie above the last key: a leaf with keys 10 and 15 may have high key 20.
      // Its parent entry must then say 20, and its right neighbour must start above 20.
      if (!last_key.empty() && less(high, last_key)) problem(where + ": a key above the high key");
      if (level > 0 && high != expected[index_on_level].high_key)
        problem(where + ": high key differs from its parent entry");
      if (nh.right_sibling == 0 && high != max) problem(where + ": rightmost node without the MAX key");
      if (!previous_high.empty() && !less(previous_high, high))
        problem(where + ": high key not above its left neighbour's");
      previous_high = high;
      previous = position;
      position = nh.right_sibling;
      ++index_on_level;
      ++w.nodes;
    }
    ++w.height;
    // Extra nodes were already caught inside the chain, so a difference here means the chain ended
    // too early.
    if (level > 0 && index_on_level != expected.size())
      problem("level " + std::to_string(level) + ": chain holds fewer nodes than its parents name");
    if (leaf == 1) break;
    if (children.empty()) {
      problem("branch level without entries");
      break;
    }
    expected = std::move(children);
    // The leftmost child begins the next level; the test above guarantees that there is one.
    start = expected.front().position;
  }
  if (static_cast<int32_t>(w.keys.size()) != h.entry_count)
    problem("entry count " + std::to_string(h.entry_count) + " but " + std::to_string(w.keys.size()) +
            " keys");
  // Nodes that lie in the file but cannot be reached from the root show up as a difference here.
  if (w.nodes != node_count)
    problem(std::to_string(node_count) + " nodes in the file but " + std::to_string(w.nodes) +
            " in the tree");
  return w;
}

}  // namespace racelog::records::testing
