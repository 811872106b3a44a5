/*
 * Converts node headers between struct and stored bytes, and tests whether a leaf's high key fits
 * its node.
 */
#include "records/index/index_node.h"

#include "records/base/endian.h"

namespace racelog::records {

void NodeHeader::encode_to(uint8_t* dst) const {
  put_i32(dst + kNodeRightSiblingOffset, right_sibling);
  put_i32(dst + kNodeLeftSiblingOffset, left_sibling);
  put_i16(dst + kNodeKeyCountOffset, key_count);
  put_u16(dst + kNodeBytesUsedOffset, bytes_used);
  dst[kNodeLeafOffset] = leaf;
  dst[kNodeMemberOffset] = member;
}

NodeHeader NodeHeader::decode_from(const uint8_t* src) {
  NodeHeader h;
  h.right_sibling = get_i32(src + kNodeRightSiblingOffset);
  h.left_sibling = get_i32(src + kNodeLeftSiblingOffset);
  h.key_count = get_i16(src + kNodeKeyCountOffset);
  h.bytes_used = get_u16(src + kNodeBytesUsedOffset);
  h.leaf = src[kNodeLeafOffset];
  h.member = src[kNodeMemberOffset];
  return h;
}

bool leaf_high_key_fits(size_t node_size, size_t leaf_room, size_t key_length) {
  // The size test comes first because the unsigned subtraction would wrap for a node smaller than
  // its header. With 512-byte nodes the key area has 498 bytes: leaf room 490 takes an 8-byte key,
  // not 9.
  return node_size >= kNodeHeaderSize && leaf_room + key_length <= node_size - kNodeHeaderSize;
}

}  // namespace racelog::records
