#pragma once
// Adding keys to an index: ADDKEY, with entry insertion (both compressions,
// with the lead count of the following entry adjusted) and the splits of
// leaves and branch nodes that climb the path stack, up to a new root.

#include <cstdint>

#include "records/base/result.h"
#include "records/index/index_level_state.h"

namespace racelog::records {

// Split points of an overflowing node of m entries: mode 0 keeps m / 2,
// mode 1 keeps 6m / 7 (for keys that arrive in ascending order), any other
// value m / 7 + 1. A point whose halves would not fit the node falls back
// to m / 2, then to the largest point that fits.
inline constexpr int kSplitHalf = 0;
inline constexpr int kSplitAscending = 1;

// Adds key (key length bytes) for the record at position to index
// key_number. In a duplicates index the key's last 4 bytes are taken to be
// the position (written most significant byte first; any suffix the caller
// passes is ignored). Every changed node, and then the file's headers (root,
// entry count), are on disk when it returns, unless writes are held for a
// record operation (write_behind.h): they are written before its flush.
// 0, or kKeyExists (nothing changes), kPositionZero, kReadOnly, kKeyAboveMax,
// kDamagedIndex, an activation error or an I/O error (index_errors.h,
// file_errors.h). Also left in file_error_code.
int ADDKEY(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position, int split_mode);
// ADDKEY's outcome as a Status, with the system's reason of a failed write;
// reported in file_error_code as ADDKEY reports it.
Status add_index_key(IndexLevelState& layer, int key_number, const uint8_t* key, int32_t position,
                     int split_mode);

}  // namespace racelog::records
