#pragma once
// Reading the record slots of a data file front to back in large pieces:
// one read brings in many whole slots, so a walk over the file costs a
// handful of system calls instead of one per slot. The piece is allocated
// once, so memory stays the same whatever the size of the file.

#include <cstdint>
#include <vector>

#include "records/base/result.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

class SlotScan {
 public:
  // How a slot that the file does not hold in full is met.
  enum class End {
    kAtShortSlot,   // the walk ends there (the incomplete slot at the end)
    kShortIsError,  // a failure: kShortRead, as a read of that slot would give
  };

  // Slots of record_length bytes from first on, up to and including the
  // last one that starts at or before last_start.
  SlotScan(FileLevelState& layer, FileControl& slot, int record_length, int64_t first, int64_t last_start,
           End end);

  // Moves to the next slot: true with record() and position() naming it,
  // false when there is none left, or the read's error (kSeekFailed,
  // kShortRead). Within a piece, a step of the index alone.
  Result<bool> next() {
    if (at_ + 1 < in_piece_) {
      ++at_;
      return true;
    }
    return next_piece();
  }
  // The slot's bytes, record length of them, inside the piece: the caller
  // may change them (the scan never reads them again).
  uint8_t* record() { return &piece_[static_cast<size_t>(at_) * static_cast<size_t>(record_length_)]; }
  int32_t position() const {
    return static_cast<int32_t>(piece_start_ + static_cast<int64_t>(at_) * record_length_);
  }
  // Where the slot after the last one met begins.
  int64_t end() const { return piece_start_ + static_cast<int64_t>(at_ + 1) * record_length_; }

 private:
  int read_piece();
  // next past the end of the piece: the next piece read, or the end.
  Result<bool> next_piece();

  FileLevelState& layer_;
  FileControl& slot_;
  int record_length_;
  int64_t next_start_;  // first slot not yet read
  int64_t last_start_;
  End end_;
  std::vector<uint8_t> piece_;
  int64_t piece_start_;
  int in_piece_ = 0;    // whole slots in the piece
  int at_ = -1;         // slot of the piece met last
  bool ended_ = false;  // the file ended inside the last piece
};

}  // namespace racelog::records
