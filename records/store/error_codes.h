#pragma once
// The layer's error codes by name, as the program and racelog-db read them
// from a result or from isam_error_code(): the file level's, the index
// level's and the record level's.

#include "records/file/file_errors.h"
#include "records/index/index_errors.h"
#include "records/record/record_errors.h"

namespace racelog::records {

// Whether a record operation's result says the set is damaged (the layer
// has left it marked for a rebuild): an index that cannot be sound, a key
// of the record missing or naming another record, a broken free chain, a
// key naming a free slot, an undo that could not complete. The program
// answers such a result with the rebuild; racelog-db points to repair.
inline bool means_damage(int code) {
  switch (code) {
    case index_error::kDamagedIndex:
    case index_error::kNoSuchKey:
    case index_error::kOtherPosition:
    case file_error::kChainBroken:
    case record_error::kDeleteMarked:
    case record_error::kUndoFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace racelog::records
