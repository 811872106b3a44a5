#pragma once
// Error numbers of the record level (the value of isam_error_code). Codes
// below kNoCurrentRecord are the file and index levels' (file_errors.h,
// index_errors.h), passed up unchanged.

namespace racelog::records::record_error {

inline constexpr int kNoCurrentRecord = 100;  // RWTREC before any read, add or rewrite
inline constexpr int kNoRecord = 101;         // FRSREC: no active record, or no key
inline constexpr int kTooManyFiles = 104;     // INTISAM: more than 80 files
inline constexpr int kUndoFailed = 105;       // undoing a failed update failed
inline constexpr int kTooManyIndexes = 107;   // more than 10 indexes (or a negative count)
inline constexpr int kTooManySegments = 109;  // more than 10 key segments (or a negative count)
// FRSREC: the slot found carries the delete mark. ADDREC and RWTREC: the
// buffer begins with the delete mark, so it cannot be stored as active.
inline constexpr int kDeleteMarked = 114;
inline constexpr int kKeyLengthMismatch = 115;   // key length is not the segments' (+ 4 with duplicates)
inline constexpr int kIndexCountMismatch = 124;  // index file holds another number of indexes
inline constexpr int kNoSlotsForSets = 182;      // INTISAM: more than 77 files

}  // namespace racelog::records::record_error
