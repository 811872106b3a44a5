#pragma once
// Lookups on an index. Each sets the index's current key position
// (FileControl::current_key_position = node, current_key_state = entry) to
// the key it answers, or clears it; (0, 0) means none.

#include <cstdint>

#include "records/base/result.h"
#include "records/index/index_level_state.h"

namespace racelog::records {

// Position of the record with the smallest key of index key_number, its key
// (key length bytes) copied to key_out; emptied leaves are skipped. 0 with
// key_out[0] = 0 when the index is empty; a failure (an activation error,
// kDamagedIndex or an I/O error) also leaves key_out[0] = 0.
Result<int32_t> first_key_position(IndexLevelState& layer, int key_number, uint8_t* key_out);
// first_key_position's position, or 0 after a failure (left in
// file_error_code).
int32_t first_key(IndexLevelState& layer, int key_number, uint8_t* key_out);

enum class FindMode {
  kEqual,      // the key itself
  kAtOrAfter,  // the smallest key at or above it
};

// Position of the record of the key found, or 0 (none, or an error in
// file_error_code). kEqual copies nothing out (key_out may be null); when
// the key is absent the current key position becomes the place where the
// search stopped. kAtOrAfter copies the key found to key_out, or sets
// key_out[0] = 0 and clears the current key position.
int32_t find_key(IndexLevelState& layer, int key_number, const uint8_t* key, FindMode mode, uint8_t* key_out);

}  // namespace racelog::records
