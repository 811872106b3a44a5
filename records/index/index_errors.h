#pragma once
// Error numbers of the index level (left in file_error_code and returned by
// ADDKEY, remove_key and the node cache). The I/O errors of the file level
// (kSeekFailed, kShortRead, kShortWrite, kFileTooLarge, ... of
// file_errors.h) pass through unchanged.

namespace racelog::records::index_error {

inline constexpr int kKeyExists = 2;      // ADDKEY: the key is already in the index
inline constexpr int kOtherPosition = 3;  // remove_key: key found with another record position
inline constexpr int kNoSuchKey = 4;      // remove_key: key not in the index
inline constexpr int kPositionZero = 28;  // ADDKEY: record position 0
inline constexpr int kReadOnly = 54;      // the index file was opened read-only

// A node or index header read from the file cannot be sound: a position off
// the node grid or past the logical end, a key count or bytes_used that do
// not fit the node, entries that do not decode, capacity fields that differ
// from those of the node size and key, a sibling chain or descent longer
// than the file has nodes. The operation stops before touching anything.
inline constexpr int kDamagedIndex = 52;

// ADDKEY: the key sorts above the MAX key of its key type (a type 2 or 3
// key holding +infinity or a NaN), so no node could take it.
inline constexpr int kKeyAboveMax = 53;

}  // namespace racelog::records::index_error
