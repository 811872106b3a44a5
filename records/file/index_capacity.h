#pragma once
// The capacity fields of an index header and the place of an index file's
// first node: what an index file's headers hold about its nodes, derived
// from the node size and the key. The node layout itself is the index
// level's (index/index_node.h).

#include <cstddef>
#include <cstdint>

namespace racelog::records {

struct FileHeader;

// Bytes of the header that begins every node (index/index_node.h).
inline constexpr size_t kNodeHeaderSize = 14;

// The capacity fields of an index header, derived from the node size and key.
struct IndexCapacity {
  uint16_t node_room = 0;  // node size - 14: room of a branch node
  uint16_t leaf_room = 0;  // room of a leaf's entries; its high key follows
  uint16_t leaf_capacity = 0;
  uint16_t branch_capacity = 0;  // below 3: the index cannot be made (kNodeTooSmall)
};

// Key length plus one byte for each compression bit (4, 8) of the key type.
int effective_key_length(int key_length, int key_type);

// With l the effective key length and h = node size - 14:
// branch capacity h / (l + 4); duplicates: leaf capacity h / l and leaf room
// l * (leaf capacity - 1); unique: leaf capacity = branch capacity and leaf
// room (l + 4) * leaf capacity - l. Node size 512, key length 12, key type 0,
// duplicates: node room 498, leaf room 480, leaf capacity 41, branch 31.
IndexCapacity index_capacity(int node_size, int key_length, int key_type, bool duplicates);

// Position of the first node: the headers of (additional indexes + 1)
// indexes, 64 bytes each, rounded up to whole nodes. 0 for node size 0.
int32_t header_area_size(int node_size, int additional_indexes);

// Fills node size, node room and the capacity fields of header from its key
// length, key type and duplicates flag. 0, kKeyTooLong (key length above 64
// or below 1) or kNodeTooSmall (branch capacity below 3).
int set_index_capacities(FileHeader& header, int node_size);

}  // namespace racelog::records
