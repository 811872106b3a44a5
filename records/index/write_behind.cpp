#include "records/index/write_behind.h"

#include <algorithm>
#include <vector>

#include "records/file/file_open.h"
#include "records/index/node_cache.h"

namespace racelog::records {

void begin_write_behind(IndexLevelState& layer) { layer.write_behind = true; }

int write_held(IndexLevelState& layer, int& file) {
  std::vector<NodeBuffer*> held;
  for (NodeBuffer& b : layer.nodes.buffers) {
    if (b.changed && b.file >= 0) held.push_back(&b);
  }
  // In file order: the nodes of one file from its start to its end.
  std::sort(held.begin(), held.end(), [](const NodeBuffer* a, const NodeBuffer* b) {
    return a->file != b->file ? a->file < b->file : a->position < b->position;
  });
  for (NodeBuffer* b : held) {
    if (int rc = put_node(layer, *b)) {
      file = b->file;
      return rc;
    }
  }
  for (FileControl& slot : layer.slots) {
    if (int rc = write_held_headers(layer, slot)) {
      file = slot.file_number;
      return rc;
    }
  }
  return 0;
}

void end_write_behind(IndexLevelState& layer) {
  layer.write_behind = false;
  for (NodeBuffer& b : layer.nodes.buffers) {
    if (b.changed && b.file >= 0) discard_node(b);
  }
  for (FileControl& slot : layer.slots) slot.headers_pending = false;
}

}  // namespace racelog::records
