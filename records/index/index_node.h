#pragma once
// An index node: a 14-byte NodeHeader followed by the key area.
//
//   offset 0   i32  right_sibling  next node to the right on the level, 0 = rightmost
//   offset 4   i32  left_sibling   leaves: next leaf to the left, 0 = leftmost;
//                                  always 0 in branch nodes
//   offset 8   i16  key_count      number of entries
//   offset 10  u16  bytes_used     key-area bytes the entries occupy
//   offset 12  u8   leaf           1 leaf, 0 branch node
//   offset 13  u8   member         member number of the owning index
//   offset 14  key area: entries packed from offset 0 in ascending key order
//              (node_entry.h); a leaf's high key, uncompressed, at key-area
//              offset leaf room.
//
// Invariants of every index tree (checked by file_set_check):
// - keys inside a node ascend strictly (a duplicates index makes equal values
//   distinct by their position suffix);
// - every key of a node is <= the node's high key, and every key of the nodes
//   to its right on the same level is greater; the rightmost node of each
//   level has the MAX key (key_compare.h) as high key;
// - a branch node's high key is its last entry's key; each branch entry
//   pairs a child position with the child's high key;
// - right_sibling chains every level left to right; in leaves left_sibling
//   is the reverse chain; branch nodes have left_sibling 0;
// - bytes_used <= leaf room (leaves) or node room (branch nodes);
// - member is the member number of the index that owns the node;
// - nodes are never freed; an emptied leaf stays in its chain.
// Nodes sit at header_area_size + k * node size in the index file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/file/index_capacity.h"  // kNodeHeaderSize, capacities

namespace racelog::records {

inline constexpr size_t kNodeRightSiblingOffset = 0;
inline constexpr size_t kNodeLeftSiblingOffset = 4;
inline constexpr size_t kNodeKeyCountOffset = 8;
inline constexpr size_t kNodeBytesUsedOffset = 10;
inline constexpr size_t kNodeLeafOffset = 12;
inline constexpr size_t kNodeMemberOffset = 13;

// Largest entry: pointer prefix (4), lead and pad counts (2), 64 key bytes.
inline constexpr size_t kLargestEntrySize = 4 + 2 + 64;

struct NodeHeader {
  int32_t right_sibling = 0;
  int32_t left_sibling = 0;
  int16_t key_count = 0;
  uint16_t bytes_used = 0;
  uint8_t leaf = 0;
  uint8_t member = 0;

  void encode_to(uint8_t* dst) const;  // writes kNodeHeaderSize bytes
  static NodeHeader decode_from(const uint8_t* src);
};

// A node's bytes in memory: node_size bytes followed by room for one more
// entry of the largest size, because an entry is inserted before the node
// splits. Allocated once, when the node cache is set up.
//
// Or a view of node_size bytes held elsewhere (the bulk load's nodes), with
// no room beyond them: the holder of a view never lets an entry pass the
// node's entries limit in it.
class NodeImage {
 public:
  explicit NodeImage(size_t node_size)
      : bytes_(node_size + kLargestEntrySize, 0),
        data_(bytes_.data()),
        capacity_(bytes_.size()),
        node_size_(node_size) {}
  NodeImage(uint8_t* node, size_t node_size) : data_(node), capacity_(node_size), node_size_(node_size) {}
  // A moved vector keeps its bytes, so data_ stays valid; a copy would not.
  NodeImage(NodeImage&&) = default;
  NodeImage& operator=(NodeImage&&) = default;
  NodeImage(const NodeImage&) = delete;
  NodeImage& operator=(const NodeImage&) = delete;

  // A view now shows the node at node (node_size bytes).
  void view(uint8_t* node) { data_ = node; }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t node_size() const { return node_size_; }
  size_t capacity() const { return capacity_; }

  uint8_t* key_area() { return data_ + kNodeHeaderSize; }
  const uint8_t* key_area() const { return data_ + kNodeHeaderSize; }
  // Key-area bytes including the overflow room.
  size_t key_area_capacity() const { return capacity_ - kNodeHeaderSize; }

  NodeHeader header() const { return NodeHeader::decode_from(data_); }
  void set_header(const NodeHeader& h) { h.encode_to(data_); }

 private:
  std::vector<uint8_t> bytes_;  // empty for a view
  uint8_t* data_;
  size_t capacity_;
  size_t node_size_;
};

// True when a leaf's high key slot (key_length bytes at key-area offset
// leaf_room) lies inside a node of node_size bytes.
bool leaf_high_key_fits(size_t node_size, size_t leaf_room, size_t key_length);

}  // namespace racelog::records
