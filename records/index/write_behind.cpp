#include "records/index/write_behind.h"

#include "records/file/file_open.h"
#include "records/index/node_cache.h"

namespace racelog::records {

void begin_write_behind(IndexLevelState& layer) { layer.write_behind = true; }

Status write_held(IndexLevelState& layer) {
  // In file order: the nodes of one file from its start to its end. Each
  // pass writes the first held node left (put_node clears its mark); the
  // pool is small, and a save makes no allocation.
  for (;;) {
    NodeBuffer* first = nullptr;
    for (NodeBuffer& b : layer.nodes.buffers) {
      if (!b.changed || b.file < 0) continue;
      if (first == nullptr || b.file < first->file || (b.file == first->file && b.position < first->position))
        first = &b;
    }
    if (first == nullptr) break;
    if (Status written = put_node(layer, *first); !written.ok())
      return Failure{written.code(), first->file, written.system_error()};
  }
  for (FileControl& slot : layer.slots) {
    if (Status written = write_held_headers(layer, slot); !written.ok())
      return Failure{written.code(), slot.file_number, written.system_error()};
  }
  return {};
}

void end_write_behind(IndexLevelState& layer) {
  layer.write_behind = false;
  for (NodeBuffer& b : layer.nodes.buffers) {
    if (b.changed && b.file >= 0) discard_node(b);
  }
  for (FileControl& slot : layer.slots) slot.headers_pending = false;
}

}  // namespace racelog::records
