#pragma once
// Removing a key from an index. Nodes are never merged or freed: an emptied
// leaf stays in its chain, and neither branch keys nor high keys are lowered.

#include <cstdint>

#include "records/base/result.h"
#include "records/index/index_level_state.h"

namespace racelog::records {

// Removes key for the record at position from index key_number (in a
// duplicates index the key's last 4 bytes are taken to be the position).
// The leaf and then the headers (entry count) are on disk when it returns,
// unless writes are held for a record operation (write_behind.h).
// 0, or kNoSuchKey, kOtherPosition (key found with another record
// position), kReadOnly, kDamagedIndex, an activation or I/O error
// (index_errors.h, file_errors.h). Also left in file_error_code.
int remove_key(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position);
// remove_key's outcome as a Status, with the system's reason of a failed
// write; reported in file_error_code as remove_key reports it.
Status remove_index_key(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position);

}  // namespace racelog::records
