/*
 * Hands out whole record slots from one reusable buffer. The inline next() steps an index through
 * it; once the buffer is used up, next_piece checks for the end and has read_piece refill it from
 * next_start_.
 */
#include "records/file/slot_scan.h"

#include <algorithm>

#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_transfer.h"

namespace racelog::records {

namespace {
// About 64 KiB of whole slots per read: few system calls, and a piece that
// stays in the processor's cache while its slots are looked at.
constexpr int64_t kPieceBytes = 1 << 16;
}  // namespace

SlotScan::SlotScan(FileLevelState& layer, FileControl& slot, int record_length, int64_t first,
                   int64_t last_start, End end)
    : layer_(layer),
      slot_(slot),
      record_length_(record_length),
      next_start_(first),
      last_start_(last_start),
      end_(end),
      piece_start_(first) {
  // A record longer than kPieceBytes still gets room for one slot; the inner max keeps length 0
  // from dividing by zero.
  const int64_t slots = std::max<int64_t>(1, kPieceBytes / std::max(record_length, 1));
  piece_.resize(static_cast<size_t>(slots * record_length));
}

int SlotScan::read_piece() {
  const int64_t per_piece = static_cast<int64_t>(piece_.size()) / record_length_;
  // last_start_ is inclusive, hence the + 1: from 200 to 450 with length 100, 250 / 100 + 1 = 3
  // slots.
  const int64_t left = (last_start_ - next_start_) / record_length_ + 1;
  const int slots = static_cast<int>(std::min(per_piece, left));
  const int want = slots * record_length_;
  const Result<int> read = read_up_to(layer_, slot_, static_cast<int32_t>(next_start_), piece_.data(), want);
  if (!read.ok()) return read.code();
  const int got = read.value();
  if (got < want) {
    if (end_ == End::kShortIsError) return Failure{file_error::kShortRead};
    ended_ = true;
  }
  piece_start_ = next_start_;
  in_piece_ = got / record_length_;
  // If no whole slot came in, end() now gives piece_start_, where the incomplete slot begins.
  at_ = -1;
  next_start_ += static_cast<int64_t>(in_piece_) * record_length_;
  return 0;
}

Result<bool> SlotScan::next_piece() {
  // read_piece divides by the length, so a length of 0 must stop here.
  if (ended_ || next_start_ > last_start_ || record_length_ <= 0) return false;
  if (int rc = read_piece()) return Failure{rc};
  if (in_piece_ == 0) return false;
  at_ = 0;
  return true;
}

}  // namespace racelog::records
