#pragma once
// A walker over an index file image for the index tests: it reads the tree
// level by level straight from the bytes (no node cache involved), checks
// the B-link invariants of index_node.h, and hands back the keys in order.

#include <cstdint>
#include <string>
#include <vector>

namespace racelog::records::testing {

struct TreeWalk {
  std::vector<std::vector<uint8_t>> keys;    // leaf keys, left to right
  std::vector<int32_t> positions;            // the record position of each key
  int height = 0;                            // levels, the leaves included
  int32_t nodes = 0;                         // nodes met on the levels
  std::vector<std::vector<int>> key_counts;  // per level (root first), per node
  std::vector<std::string> problems;         // empty when the tree is sound
};

// Walks index `member` of an index file image.
TreeWalk walk_index(const std::vector<uint8_t>& file, int member = 0);

// The problems as one text, for a test's failure message.
std::string problem_text(const TreeWalk& walk);

}  // namespace racelog::records::testing
