#pragma once
// The node cache: a fixed pool of NodeBuffers, allocated once when the layer
// is initialised and shared by every open index file. Every node that the
// index level reads or changes passes through it.
//
// Invariants:
// - a buffer is free (file -1) or holds the node at `position` of the index
//   with file number `file`; no two buffers hold the same (position, file);
// - `changed` is set only between append_node and the first write_node of that
//   node, inside one operation: every node change is on disk when the
//   operation that made it returns;
// - stamps: 0 for a buffer that has not been used since it was freed, else
//   the value of `counter` when it was last touched; nonzero stamps are
//   distinct and order the buffers by last use (wrap renormalisation keeps
//   that order), so the victim is the first buffer with the smallest stamp;
// - `header` is the node's NodeHeader while the node is in memory; the first
//   14 bytes of `image` are brought up to date only when it is written.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "records/base/result.h"
#include "records/index/index_node.h"
#include "records/index/node_entry.h"

namespace racelog::records {

struct IndexLevelState;
struct FileControl;

// Where a node search or an insertion left off in a node. For compressed
// nodes the expanded key can only be rebuilt front to back, so the cursor
// keeps it; `at.key` is meaningful only while `entry` >= 1.
struct NodeCursor {
  int entry = 0;     // current entry number, 0 = none
  ExpandedEntry at;  // offset, stored length, counts, pointer and expanded key

  void clear() { entry = 0; }
};

struct NodeBuffer {
  explicit NodeBuffer(size_t pool_node_size) : image(pool_node_size) {}
  // A buffer over a node held elsewhere (NodeImage's view).
  explicit NodeBuffer(NodeImage&& view) : image(std::move(view)) {}

  int32_t position = 0;  // of the node in its index file
  int16_t file = -1;     // file number of the owning index; -1 = free
  uint16_t stamp = 0;
  bool changed = false;

  // Copied from the index header when the node is loaded or made.
  int node_size = 0;  // the index's node size (at most the pool's)
  int key_type = 0;
  int member = 0;      // the index's member number
  int capacity = 0;    // leaf capacity or branch capacity
  int max_bytes = 0;   // leaf room or node room: the entries' limit
  int leaf_room = 0;   // key-area offset of a leaf's high key slot
  EntryFormat format;  // the entry form of this node's level

  NodeCursor cursor;
  NodeHeader header;
  NodeImage image;  // node_size bytes plus room for one more largest entry

  bool is_leaf() const { return header.leaf != 0; }
  bool compressed() const { return format.compressed(); }
  uint8_t* key_area() { return image.key_area(); }
  const uint8_t* key_area() const { return image.key_area(); }
  uint8_t* high_key() { return image.key_area() + leaf_room; }
  const uint8_t* high_key() const { return image.key_area() + leaf_room; }
};

// The nodes that one index operation is about to change, as they were on
// disk before it: a failed operation writes them back (index_undo.h).
// Room is allocated with the pool: an ADDKEY changes at most the leaf, its
// right neighbour and one parent on each of at most nine branch levels
// (nodes it appends need no note: their space is given back).
struct NodeJournal {
  static constexpr int kCapacity = 12;
  std::vector<uint8_t> images;  // kCapacity node images of the pool's node size
  int32_t positions[kCapacity] = {};
  int count = 0;

  // Noted image i (0 <= i < kCapacity), one pool node size long.
  uint8_t* image(int i) { return images.data() + static_cast<size_t>(i) * image_size(); }
  size_t image_size() const { return images.size() / kCapacity; }
};

struct NodeCache {
  std::vector<NodeBuffer> buffers;  // fixed after init_node_cache
  uint16_t counter = 0;             // last stamp given out
  NodeJournal journal;

  bool ready() const { return !buffers.empty(); }
};

// Sets the level parameters and entry form of a buffer from its index's
// header and the node's leaf flag.
void set_level(NodeBuffer& buffer, const FileControl& index);

// Makes `buffers` buffers of node_size bytes (the file level's node size)
// plus overflow room, all free, and the journal's room; from then on closing
// (or parking) an index file releases its buffers
// (IndexLevelState::release_index_file). 0, kBadInitArguments (fewer than 3
// buffers or a node size below 128), kAlreadyInitialised or kNoMemory
// (file_errors.h).
int init_node_cache(IndexLevelState& layer, int buffers, int node_size);

// Drops the pool; nothing is written (nodes are written as they change, or
// by the end of the record operation that held them).
void release_node_cache(IndexLevelState& layer);

// Frees every buffer of file numbers first..last (the work of
// IndexLevelState::release_index_file, when close_file or parking lets an
// index file go). A buffer still marked changed is written back when write_back is set; otherwise it is an
// internal fault: fatal error 206. Success or the first write's failure.
Status release_file_nodes(IndexLevelState& layer, int first, int last, bool write_back);

// Forgets the node a buffer holds, making it free: used when an operation
// changed the node in memory and then failed before writing it, so that the
// next use reads the node as the disk has it.
void discard_node(NodeBuffer& buffer);

// Gives the buffer the next use stamp (renormalising the stamps when the
// counter wraps).
void touch_node(NodeCache& cache, NodeBuffer& buffer);

// The buffer holding the node at position of index (a slot of an open index
// file, host or member), reading it from the host's file into the least
// recently used buffer when it is not held. Fails on an I/O error, a
// damaged node (kDamagedIndex: position 0, a node off the file, a member
// byte other than the index's, counts that do not fit) or no pool
// (kNotInitialised). The
// returned buffer stays valid until the next load_node or append_node.
Result<NodeBuffer*> load_node(IndexLevelState& layer, FileControl& index, int32_t position);
// load_node's buffer, or nullptr after a failure (left in file_error_code).
NodeBuffer* get_node(IndexLevelState& layer, FileControl& index, int32_t position);

// A buffer for a new, empty node (leaf or branch) appended to the index
// file: the logical end moves on by one node and the headers are written.
// The buffer is marked changed until write_node.
Result<NodeBuffer*> append_node(IndexLevelState& layer, FileControl& index, bool leaf);
// append_node's buffer, or nullptr after a failure (left in file_error_code).
NodeBuffer* new_node(IndexLevelState& layer, FileControl& index, bool leaf);

// Stores key_count (negative: fatal error 216) and writes the whole node at
// its position with put_node; while writes are held
// (FileLevelState::write_behind) the buffer is only marked changed, and the
// node is written once, before the operation's flush (write_behind.h), or
// when its buffer is taken for another node.
Status write_node(IndexLevelState& layer, NodeBuffer& buffer, int key_count);

// Writes the node in buffer at its position now (a member byte other than
// the index's: fatal error 230). Success, or the write's failure with the
// system's reason; a buffer whose write
// failed is freed, so the cache never holds a node that differs from the
// disk, except while writes are held: the buffer then keeps the change,
// still marked changed, for the write to be tried again.
Status put_node(IndexLevelState& layer, NodeBuffer& buffer);

}  // namespace racelog::records
