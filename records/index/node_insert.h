#pragma once
// The node-level steps of adding a key, as ADDKEY takes them and the bulk
// load of the rebuild repeats them: inserting one entry into a node in
// memory (both compressions, with the lead count of the entry that follows
// adjusted) and choosing where an overflowing node splits. Nothing here
// reads or writes a file.

#include <cstdint>

#include "records/index/index_level_state.h"
#include "records/index/index_search.h"
#include "records/index/node_cache.h"

namespace racelog::records {

// Inserts (key, pointer) into b where the search (state) left its cursor:
// after the cursor entry when appending, else in front of it. The lead
// count of the entry that follows is adjusted so that both entry invariants
// hold. The node may now overflow its max bytes (the buffer has room for
// that); the caller splits it. Fatal errors 235 and 236. 0 or kDamagedIndex.
int insert_entry(IndexLevelState& layer, NodeBuffer& b, const uint8_t* key, int32_t pointer,
                 const SearchState& state, bool append);

// Where an overflowing node of m entries splits: the point of the split
// mode (index_insert.h), else m / 2, else the largest point that fits. A
// point fits when the entries kept stay within max bytes and so do the
// entries moved, the first of which is then stored in full. 0 or
// kDamagedIndex.
int split_point(IndexLevelState& layer, const NodeBuffer& b, int m, int split_mode, int& k);

}  // namespace racelog::records
