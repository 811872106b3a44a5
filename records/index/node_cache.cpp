#include "records/index/node_cache.h"

#include <cstring>
#include <new>

#include "records/file/data_file.h"
#include "records/file/fatal_error.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/file_transfer.h"
#include "records/index/index_errors.h"
#include "records/index/index_level_state.h"
#include "records/index/index_tree.h"

namespace racelog::records {

namespace fe = file_error;

namespace {

// With three buffers, the two touched last keep their nodes through the next load or append, since
// only the smallest stamp is replaced.
constexpr int kMinBuffers = 3;

void free_buffer(NodeBuffer& buffer) { discard_node(buffer); }

// The first buffer with the smallest stamp: never-used buffers (stamp 0)
// come first, then the least recently touched.
NodeBuffer& victim(NodeCache& cache) {
  NodeBuffer* best = &cache.buffers.front();
  for (NodeBuffer& b : cache.buffers) {
    if (b.stamp < best->stamp) best = &b;
  }
  return *best;
}

// Renumbers the nonzero stamps 1, 2, ... in their order (they are distinct).
// Returns the largest new stamp.
uint16_t renumber_by_rank(NodeCache& cache) {
  // Each pass picks the smallest old stamp above floor and gives it the next rank, so stamps 1,
  // 65535, 9 become 1, 3, 2. Zero stamps are skipped, as floor starts at 0 and the test is strict.
  uint16_t rank = 0;
  uint16_t floor = 0;  // stamps at or below it are done (old values)
  for (;;) {
    NodeBuffer* next = nullptr;
    for (NodeBuffer& b : cache.buffers) {
      if (b.stamp > floor && (next == nullptr || b.stamp < next->stamp)) next = &b;
    }
    if (next == nullptr) return rank;
    floor = next->stamp;
    next->stamp = ++rank;
    // Stamps renumbered so far are <= rank <= floor, so they are not met again.
  }
}

}  // namespace

// The leaf flag selects capacity, room and entry form, so buffer.header must be filled in before
// this call.
void set_level(NodeBuffer& buffer, const FileControl& index) {
  const FileHeader& h = index.header;
  const bool leaf = buffer.header.leaf != 0;
  buffer.node_size = h.node_size;
  buffer.key_type = h.key_type;
  buffer.member = h.member_number;
  buffer.capacity = leaf ? h.leaf_capacity : h.branch_capacity;
  buffer.max_bytes = leaf ? h.leaf_room : h.node_room;
  buffer.leaf_room = h.leaf_room;
  buffer.format = entry_format(h.key_length, h.key_type, h.duplicates != 0, leaf);
}

namespace {

// A node read from the file must fit what the index allows before any
// search may walk it.
bool node_is_sound(const NodeBuffer& buffer) {
  // Needs set_level first, for max_bytes and the entry form. The bytes_used limit is tested before
  // the span over the key area is formed, which keeps the entry walk inside the node.
  const NodeHeader& h = buffer.header;
  if (h.leaf > 1 || h.key_count < 0 || h.bytes_used > buffer.max_bytes) return false;
  if (h.leaf == 0 && h.key_count == 0) return false;  // a branch node always has entries
  const std::span<const uint8_t> entries(buffer.key_area(), h.bytes_used);
  if (!buffer.compressed()) {
    // Uncompressed entries all have the same length, so count times length must give bytes_used
    // exactly: 10 entries of 12 bytes need 120. No walk is needed.
    return static_cast<int64_t>(h.key_count) * buffer.format.full_length() == h.bytes_used;
  }
  EntryReader reader(buffer.format, entries, h.key_count);
  while (reader.next()) {
  }
  // A clean stop is not enough: the walk must also have met key_count entries and ended exactly at
  // bytes_used, or header and entries disagree.
  return reader.fault() == EntryFault::kNone && reader.number() == h.key_count &&
         reader.end_offset() == h.bytes_used;
}

}  // namespace

int init_node_cache(IndexLevelState& layer, int buffers, int node_size) {
  NodeCache& cache = layer.nodes;
  if (buffers < kMinBuffers || node_size < 128) return fe::kBadInitArguments;
  if (cache.ready()) return fe::kAlreadyInitialised;
  try {
    cache.buffers.reserve(static_cast<size_t>(buffers));
    for (int i = 0; i < buffers; ++i) cache.buffers.emplace_back(static_cast<size_t>(node_size));
    cache.journal.images.assign(static_cast<size_t>(NodeJournal::kCapacity) * static_cast<size_t>(node_size),
                                0);
  } catch (const std::bad_alloc&) {
    cache.buffers.clear();
    cache.buffers.shrink_to_fit();
    cache.journal.images.clear();
    cache.journal.images.shrink_to_fit();
    return fe::kNoMemory;
  }
  cache.journal.count = 0;
  cache.counter = 0;
  return 0;
}

void release_node_cache(IndexLevelState& layer) {
  layer.nodes.buffers.clear();
  layer.nodes.buffers.shrink_to_fit();
  layer.nodes.journal.images.clear();
  layer.nodes.journal.images.shrink_to_fit();
  layer.nodes.journal.count = 0;
  layer.nodes.counter = 0;
}

Status IndexLevelState::release_index_file(int first, int last, bool write_back) {
  if (!nodes.ready()) return {};
  return release_file_nodes(*this, first, last, write_back);
}

Status release_file_nodes(IndexLevelState& layer, int first, int last, bool write_back) {
  Status result;
  for (NodeBuffer& b : layer.nodes.buffers) {
    if (b.file < first || b.file > last) continue;
    if (b.changed) {
      if (!write_back) fatal_error(layer, 206);
      const Status written = put_node(layer, b);
      if (!written.ok() && result.ok()) result = written;
    }
    free_buffer(b);
  }
  return result;
}

void discard_node(NodeBuffer& buffer) {
  buffer.file = -1;
  buffer.position = 0;
  buffer.stamp = 0;  // a freed buffer is reused before any that holds a node
  buffer.changed = false;
  buffer.cursor.clear();
}

void touch_node(NodeCache& cache, NodeBuffer& buffer) {
  // Stamp 0 means free, so the counter may not hand it out; reaching 0 after 0xFFFF is the sign
  // that stamps must be lowered.
  if (++cache.counter != 0) {
    buffer.stamp = cache.counter;
    return;
  }
  // The counter wrapped: lower every stamp, keeping their order.
  uint16_t smallest = 0;
  for (const NodeBuffer& b : cache.buffers) {
    if (b.stamp != 0 && (smallest == 0 || b.stamp < smallest)) smallest = b.stamp;
  }
  if (smallest > 1) {
    // If the smallest stamp is 101, lower is 100: that stamp becomes 1, a stamp of 65535 becomes
    // 65435, and the counter resumes there, so the touched buffer gets 65436.
    const uint16_t lower = static_cast<uint16_t>(smallest - 1);
    for (NodeBuffer& b : cache.buffers) {
      if (b.stamp != 0) b.stamp = static_cast<uint16_t>(b.stamp - lower);
    }
    cache.counter = static_cast<uint16_t>(0xFFFF - lower);
  } else {
    // Nothing to subtract: number the stamps by rank instead.
    cache.counter = renumber_by_rank(cache);
  }
  buffer.stamp = ++cache.counter;
}

NodeBuffer* get_node(IndexLevelState& layer, FileControl& index, int32_t position) {
  return report(layer, load_node(layer, index, position)).value_or(nullptr);
}

Result<NodeBuffer*> load_node(IndexLevelState& layer, FileControl& index, int32_t position) {
  // A link of 0 where a node is needed comes from a node or a header on
  // disk: damage, like any other link that leads nowhere.
  if (position == 0) return Failure{index_error::kDamagedIndex};
  NodeCache& cache = layer.nodes;
  if (!cache.ready()) return Failure{fe::kNotInitialised};
  NodeBuffer* found = nullptr;
  NodeBuffer* oldest = &cache.buffers.front();
  for (NodeBuffer& b : cache.buffers) {
    if (b.position == position && b.file == index.file_number) {
      found = &b;
      break;
    }
    if (b.stamp < oldest->stamp) oldest = &b;
  }
  if (found != nullptr) {
    touch_node(cache, *found);
    return found;
  }

  FileControl& host = host_of(layer, index);
  const int node_size = index.header.node_size;
  if (node_size <= static_cast<int>(kNodeHeaderSize) || node_size > layer.node_size ||
      !file_holds_node(host, node_size, position))
    return Failure{index_error::kDamagedIndex};

  NodeBuffer& b = *oldest;
  if (b.changed) {
    if (Status written = put_node(layer, b); !written.ok()) return written.failure();
  }
  free_buffer(b);
  if (Status read = read_at(layer, host, position, b.image.data(), node_size); !read.ok())
    return read.failure();
  b.header = NodeHeader::decode_from(b.image.data());
  set_level(b, index);
  // A node that names another member of the file (its member byte) is as
  // damaged as one whose counts do not fit.
  if (b.header.member != index.header.member_number || !node_is_sound(b))
    return Failure{index_error::kDamagedIndex};
  b.position = position;
  b.file = index.file_number;
  touch_node(cache, b);
  return &b;
}

NodeBuffer* new_node(IndexLevelState& layer, FileControl& index, bool leaf) {
  return report(layer, append_node(layer, index, leaf)).value_or(nullptr);
}

Result<NodeBuffer*> append_node(IndexLevelState& layer, FileControl& index, bool leaf) {
  if (!layer.nodes.ready()) return Failure{fe::kNotInitialised};
  FileControl& host = host_of(layer, index);
  const int node_size = index.header.node_size;
  if (node_size <= static_cast<int>(kNodeHeaderSize) || node_size > layer.node_size)
    return Failure{index_error::kDamagedIndex};
  const Result<int32_t> appended = extend_file(layer, host, static_cast<uint16_t>(node_size));
  if (!appended.ok()) return Failure{appended.code()};
  const int32_t position = appended.value();
  if (Status written = write_headers(layer, host); !written.ok()) return written.failure();

  NodeBuffer& b = victim(layer.nodes);
  if (b.changed) {
    if (Status written = put_node(layer, b); !written.ok()) return written.failure();
  }
  free_buffer(b);
  std::memset(b.image.data(), 0, b.image.capacity());
  b.header = NodeHeader{};
  b.header.leaf = leaf ? 1 : 0;
  b.header.member = static_cast<uint8_t>(index.header.member_number);
  set_level(b, index);
  b.position = position;
  b.file = index.file_number;
  b.changed = true;
  touch_node(layer.nodes, b);
  return &b;
}

Status write_node(IndexLevelState& layer, NodeBuffer& buffer, int key_count) {
  if (key_count < 0) fatal_error(layer, 216);
  touch_node(layer.nodes, buffer);
  buffer.header.key_count = static_cast<int16_t>(key_count);
  if (layer.write_behind) {
    buffer.changed = true;  // written by write_held_nodes, or when its buffer is taken
    return {};
  }
  return put_node(layer, buffer);
}

Status put_node(IndexLevelState& layer, NodeBuffer& buffer) {
  FileControl& index = layer.slots[static_cast<size_t>(buffer.file)];
  if (buffer.header.member != index.header.member_number) fatal_error(layer, 230);
  buffer.header.encode_to(buffer.image.data());
  if (Status written = write_at(layer, index, buffer.position, buffer.image.data(), buffer.node_size);
      !written.ok()) {
    // A held node is the only copy of the change: it stays, to be written
    // again. A node written through is forgotten, as the undo expects.
    if (!layer.write_behind) free_buffer(buffer);
    return written;
  }
  buffer.changed = false;
  return {};
}

}  // namespace racelog::records
