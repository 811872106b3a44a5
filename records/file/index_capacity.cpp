/*
 * Works out how many keys fit in a node and where the first node begins, by integer arithmetic
 * alone. set_index_capacities copies the results into the header only after every test has passed,
 * so a refused header stays unchanged.
 */
#include "records/file/index_capacity.h"

#include "records/file/file_errors.h"
#include "records/file/file_header.h"

namespace racelog::records {

int effective_key_length(int key_length, int key_type) {
  return key_length + ((key_type & 4) != 0 ? 1 : 0) + ((key_type & 8) != 0 ? 1 : 0);
}

IndexCapacity index_capacity(int node_size, int key_length, int key_type, bool duplicates) {
  IndexCapacity c;
  const int room = node_size - static_cast<int>(kNodeHeaderSize);
  const int l = effective_key_length(key_length, key_type);
  // The zeros returned here make set_index_capacities answer kNodeTooSmall.
  if (room <= 0 || l <= 0) return c;
  c.node_room = static_cast<uint16_t>(room);
  c.branch_capacity = static_cast<uint16_t>(room / (l + 4));
  if (duplicates) {
    c.leaf_capacity = static_cast<uint16_t>(room / l);
  } else {
    c.leaf_capacity = c.branch_capacity;
  }
  // Unique keys, node size 512, key length 12, type 0: 498 / 16 gives 31 entries, and the leaf
  // room is 16 * 31 - 12 = 484.
  const int leaf_room = duplicates ? l * (c.leaf_capacity - 1) : (l + 4) * c.leaf_capacity - l;
  c.leaf_room = static_cast<uint16_t>(leaf_room > 0 ? leaf_room : 0);
  return c;
}

int32_t header_area_size(int node_size, int additional_indexes) {
  if (node_size <= 0 || additional_indexes < 0) return 0;
  const int32_t headers = 64 * (additional_indexes + 1);
  // Eight additional indexes need 576 bytes of headers; with 512-byte nodes that rounds up to
  // 1024.
  return (headers + node_size - 1) / node_size * node_size;
}

namespace fe = file_error;

int set_index_capacities(FileHeader& h, int node_size) {
  // A key length of 0 or less would leave no room for a key.
  if (h.key_length < 1) return fe::kKeyTooLong;
  const IndexCapacity c = index_capacity(node_size, h.key_length, h.key_type, h.duplicates == 1);
  // Tested before the upper key limit: at node size 512 a key of 200 gives kNodeTooSmall, one of
  // 65 kKeyTooLong.
  if (c.branch_capacity < 3) return fe::kNodeTooSmall;
  if (h.key_length > 64) return fe::kKeyTooLong;
  h.node_size = static_cast<uint16_t>(node_size);
  h.node_room = c.node_room;
  h.branch_capacity = c.branch_capacity;
  h.leaf_capacity = c.leaf_capacity;
  h.leaf_room = c.leaf_room;
  return 0;
}

}  // namespace racelog::records
