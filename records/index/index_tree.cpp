/*
 * Opens one index for an operation: activates its slot, checks its header against values
 * recomputed from node size and key, and fills an IndexTree for the steps that follow. Nodes lie
 * on a grid that starts after the header area and ends at the host's logical end, the offset of
 * the file's last byte. Root and key parameters come from the index's own slot, the file's extent
 * from the host's, read afresh at each call so that appended nodes count at once.
 */
#include "records/index/index_tree.h"

#include <cstring>

#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/file/file_open.h"
#include "records/file/file_transfer.h"
#include "records/index/index_errors.h"
#include "records/index/index_node.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"

namespace racelog::records {

int32_t IndexTree::node_count() const {
  // The logical end is inclusive, hence the + 1: with nodes of 512 bytes, a first node at 1024 and
  // a logical end of 2047, 1024 bytes remain, two nodes. The 64-bit sum cannot overflow at the
  // largest int32_t.
  const int64_t bytes = static_cast<int64_t>(host->header.logical_end) + 1 - first_node;
  return bytes <= 0 ? 0 : static_cast<int32_t>(bytes / node_size);
}

bool file_holds_node(const FileControl& host, int node_size, int32_t position) {
  const int32_t first = header_area_size(node_size, host.header.additional_indexes);
  // The size test comes first so that the remainder is never taken with a zero divisor.
  if (node_size <= 0 || position < first || (position - first) % node_size != 0) return false;
  return static_cast<int64_t>(position) + node_size - 1 <= host.header.logical_end;
}

bool IndexTree::holds_node(int32_t position) const { return file_holds_node(*host, node_size, position); }

namespace {

// Header values that every later step relies on to stay inside its buffers.
bool header_is_sound(const IndexLevelState& layer, const FileHeader& index, const FileHeader& host) {
  const int node_size = index.node_size;
  if (node_size <= static_cast<int>(kNodeHeaderSize) || node_size > layer.node_size) return false;
  const int key_length = index.key_length;
  const bool duplicates = index.duplicates != 0;
  if (key_length < 1 || key_length > kMaxKeyLength) return false;
  // The last four bytes of a duplicates key are the record position, so five is the shortest
  // length that leaves a byte for the value.
  if (duplicates && key_length <= kPositionSuffixSize) return false;
  const IndexCapacity c = index_capacity(node_size, key_length, index.key_type, duplicates);
  if (c.branch_capacity < 3 || index.node_room != c.node_room || index.leaf_room != c.leaf_room ||
      index.leaf_capacity != c.leaf_capacity || index.branch_capacity != c.branch_capacity)
    return false;
  if (!leaf_high_key_fits(static_cast<size_t>(node_size), c.leaf_room, static_cast<size_t>(key_length)))
    return false;
  if (host.additional_indexes < 0) return false;
  const int32_t first = header_area_size(node_size, host.additional_indexes);
  // A span of 0 is a file with headers and no nodes yet, which is accepted; a remainder would mean
  // a partly present last node.
  const int64_t span = static_cast<int64_t>(host.logical_end) + 1 - first;
  return span >= 0 && span % node_size == 0 && index.root_node >= 0;
}

}  // namespace

Status open_index_tree(IndexLevelState& layer, int key_number, IndexTree& tree) {
  const Result<FileControl*> found = activate_slot(layer, key_number);
  if (!found.ok()) return found.failure();
  FileControl* index = found.value();
  if (!layer.nodes.ready()) return Failure{file_error::kNotInitialised};
  if (index->header.file_type != kIndexFile) return Failure{file_error::kWrongFileType};
  FileControl& host = host_of(layer, *index);
  if (!header_is_sound(layer, index->header, host.header)) return Failure{index_error::kDamagedIndex};
  tree.index = index;
  tree.host = &host;
  tree.key_length = index->header.key_length;
  tree.key_type = index->header.key_type;
  tree.duplicates = index->header.duplicates != 0;
  tree.node_size = index->header.node_size;
  tree.first_node = header_area_size(tree.node_size, host.header.additional_indexes);
  // Root 0 stands for an empty tree and is accepted. holds_node reads host and node_size from
  // tree, so both must be set before this test.
  if (index->header.root_node != 0 && !tree.holds_node(index->header.root_node))
    return Failure{index_error::kDamagedIndex};
  return {};
}

Status open_index_tree_for_change(IndexLevelState& layer, int key_number, IndexTree& tree) {
  if (Status opened = open_index_tree(layer, key_number, tree); !opened.ok()) return opened;
  // Members keep file mode -1 in their headers: the host's mode is the file's.
  if (tree.host->read_only()) return Failure{index_error::kReadOnly};
  return {};
}

void working_key(const IndexTree& tree, const uint8_t* key, int32_t position, uint8_t* work) {
  const size_t key_length = static_cast<size_t>(tree.key_length);
  std::memcpy(work, key, key_length);
  // With a key length of 12 the position replaces bytes 8 to 11. open_index_tree refuses
  // duplicates keys of four bytes or fewer, which keeps this offset inside the key.
  if (tree.duplicates) put_position_suffix(work + key_length - kPositionSuffixSize, position);
}

// For the byte-ordered key types MAX is all 0xFF, so the answer is false; only the floating-point
// types can exceed it.
bool above_max_key(IndexLevelState& layer, const IndexTree& tree, const uint8_t* key) {
  uint8_t max[kMaxKeyLength];
  max_key(tree.key_type, tree.key_length, max);
  return compare_keys(layer, key, max, tree.key_length, tree.key_type) > 0;
}

}  // namespace racelog::records
