#include "records/index/index_remove.h"

#include <algorithm>
#include <cstring>

#include "records/file/file_open.h"
#include "records/index/index_errors.h"
#include "records/index/index_search.h"
#include "records/index/index_tree.h"
#include "records/index/index_undo.h"
#include "records/index/key_build.h"
#include "records/index/node_cache.h"

namespace racelog::records {

namespace {

// Removes the cursor's entry from b. The entry after it takes over the
// leading bytes it shared through the removed one, so its lead count never
// grows past what it shares with its new predecessor. 0 or 52.
int remove_entry(IndexLevelState& layer, NodeBuffer& b) {
  NodeCursor& c = b.cursor;
  const int n = b.header.key_count;
  const size_t used = b.header.bytes_used;
  uint8_t* area = b.key_area();
  const size_t removed_offset = c.at.offset;
  const size_t removed_length = c.at.length;

  if (c.entry == n) {
    b.header.bytes_used = static_cast<uint16_t>(used - removed_length);
    b.header.key_count = static_cast<int16_t>(n - 1);
    c.clear();
    return 0;
  }

  const int removed_lead = c.at.lead;
  if (int rc = move_cursor(layer, b, c.entry + 1)) return rc;
  const size_t next_length = c.at.length;
  const size_t next_end = c.at.offset + next_length;
  int next_lead = c.at.lead;
  size_t new_next_length = next_length;
  if (b.format.lead_count && next_lead > removed_lead) {
    next_lead = removed_lead;
    new_next_length = static_cast<size_t>(entry_length(b.format, next_lead, c.at.pad));
  }
  // Bytes cut: the removed entry, and what the next one no longer needs.
  const int64_t cut =
      static_cast<int64_t>(removed_length + next_length) - static_cast<int64_t>(new_next_length);
  // Entries whose lengths do not add up: damage in the node's bytes.
  if (cut <= 0) return index_error::kDamagedIndex;
  if (new_next_length == next_length) {
    std::memmove(area + removed_offset, area + removed_offset + removed_length,
                 used - removed_offset - removed_length);
  } else {
    // Rewritten from its expanded key, which the cursor holds.
    write_entry(b.format, c.at.key.data(), c.at.pointer, next_lead, c.at.pad,
                {area + removed_offset, new_next_length});
    std::memmove(area + removed_offset + new_next_length, area + next_end, used - next_end);
  }
  b.header.bytes_used = static_cast<uint16_t>(used - static_cast<size_t>(cut));
  b.header.key_count = static_cast<int16_t>(n - 1);
  c.entry -= 1;
  c.at.offset = removed_offset;
  c.at.length = new_next_length;
  c.at.lead = next_lead;
  return 0;
}

Status take_key_out(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position) {
  IndexTree tree;
  if (Status opened = open_index_tree_for_change(layer, key_number, tree); !opened.ok()) return opened;
  uint8_t work[kMaxKeyLength];
  working_key(tree, key, position, work);

  FileHeader& header = tree.index->header;
  if (header.root_node == 0) return Failure{index_error::kNoSuchKey};
  if (above_max_key(layer, tree, work)) {
    return Failure{index_error::kNoSuchKey};  // no node could hold it
  }

  const Result<Descent> found = descend(layer, tree, work, SearchMode::kDescend, nullptr);
  if (!found.ok()) return found.failure();
  const Descent& descent = found.value();
  if (descent.result < 1 || descent.state.last_comparison != 0) {
    return Failure{index_error::kNoSuchKey};
  }
  NodeBuffer& leaf = *descent.leaf;
  if (entry_record_position(leaf) != position) {
    return Failure{index_error::kOtherPosition};
  }
  const IndexChange start = begin_index_change(layer, tree);
  note_node(layer.nodes, leaf);
  Status removed = Status{};
  if (int rc = remove_entry(layer, leaf)) removed = Failure{rc};
  if (removed.ok()) removed = write_node(layer, leaf, leaf.header.key_count);
  if (removed.ok()) {
    header.count_entry(-1);
    removed = write_headers(layer, *tree.host);
  }
  return end_index_change(layer, tree, start, removed);
}

}  // namespace

Status remove_index_key(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position) {
  return reported(layer, take_key_out(layer, key_number, key, position));
}

int remove_key(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position) {
  return remove_index_key(layer, key_number, key, position).code();
}

}  // namespace racelog::records
