/*
 * Makes a change to an index revocable. An operation calls begin_index_change, then note_node
 * before it alters a node, and passes its result to end_index_change, which on failure writes the
 * saved images back and restores the header values. The journal sits in the layer's node cache and
 * is emptied at each begin, so changes cannot be nested.
 */
#include "records/index/index_undo.h"

#include <cstring>

#include "records/file/file_open.h"
#include "records/file/file_transfer.h"

namespace racelog::records {

IndexChange begin_index_change(IndexLevelState& layer, const IndexTree& tree) {
  layer.nodes.journal.count = 0;
  return {tree.index->header.root_node, tree.index->header.entry_count, tree.host->header.logical_end,
          tree.host->header.physical_end};
}

void note_node(NodeCache& cache, const NodeBuffer& buffer) {
  NodeJournal& j = cache.journal;
  for (int i = 0; i < j.count; ++i) {
    if (j.positions[i] == buffer.position) return;  // its first state is kept
  }
  if (j.count == NodeJournal::kCapacity) return;  // cannot happen: see NodeJournal
  uint8_t* image = j.image(j.count);
  std::memcpy(image, buffer.image.data(), static_cast<size_t>(buffer.node_size));
  // The decoded header is laid over the copied bytes, so the saved image carries the values in
  // buffer.header.
  buffer.header.encode_to(image);
  j.positions[j.count++] = buffer.position;
}

void undo_index_change(IndexLevelState& layer, const IndexTree& tree, const IndexChange& start) {
  NodeCache& cache = layer.nodes;
  NodeJournal& j = cache.journal;
  FileHeader& index = tree.index->header;
  FileHeader& host = tree.host->header;
  // Worked out before the fields are restored below; tested afterwards, it would find no
  // difference and the headers would not be rewritten.
  const bool headers_changed = index.root_node != start.root_node || index.entry_count != start.entry_count ||
                               host.logical_end != start.logical_end ||
                               host.physical_end != start.physical_end;
  if (j.count == 0 && !headers_changed) return;

  for (int i = j.count - 1; i >= 0; --i) {
    (void)write_at(layer, *tree.host, j.positions[i], j.image(i), tree.node_size);
  }
  // The cache forgets the nodes written back and those appended, whose
  // space goes back to the file.
  for (NodeBuffer& b : cache.buffers) {
    if (b.file != tree.index->file_number) continue;
    // An appended node starts beyond the old inclusive end: with a logical end of 4095, the first
    // one is at 4096.
    bool noted = b.position > start.logical_end;
    for (int i = 0; i < j.count && !noted; ++i) noted = j.positions[i] == b.position;
    if (noted) discard_node(b);
  }
  // An emptied journal keeps a second undo from writing the same images again.
  j.count = 0;
  index.root_node = start.root_node;
  index.entry_count = start.entry_count;
  host.logical_end = start.logical_end;
  host.physical_end = start.physical_end;
  // The undo's own failures go no further: what the operation reports is
  // the failure that is undone.
  if (headers_changed) (void)write_headers(layer, *tree.host);
}

Status end_index_change(IndexLevelState& layer, const IndexTree& tree, const IndexChange& start,
                        Status result) {
  if (!result.ok()) undo_index_change(layer, tree, start);
  return result;
}

}  // namespace racelog::records
