#include "records/file/file_transfer.h"

#include <array>

#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"

namespace racelog::records {

FileControl& host_of(FileLevelState& layer, FileControl& slot) {
  // Open and parked member slots carry their member number, which
  // open_file and create_member_index have checked against their place.
  if (slot.header.member_number > 0 && slot.state != FileState::Closed) {
    const int host = slot.file_number - slot.header.member_number;
    if (host >= 0 && host < static_cast<int>(layer.slots.size())) return layer.slots[static_cast<size_t>(host)];
  }
  return slot;
}

namespace {

// The code of a transfer that failed: the position cannot be reached, or
// the bytes did not all move.
int transfer_failure(long moved, int short_code) {
  return moved == FileEnv::kBadPosition ? file_error::kSeekFailed : short_code;
}

}  // namespace

int read_at(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n) {
  if (n == 0) n = slot.header.record_length;
  if (position < 0) return Failure{file_error::kSeekFailed};
  if (n < 0) return Failure{file_error::kShortRead};
  const long got = layer.noted(layer.env.read_at(host_of(layer, slot).os_handle, position, buffer, static_cast<size_t>(n))).value;
  if (got != n) return Failure{transfer_failure(got, file_error::kShortRead)};
  return 0;
}

int write_at(FileLevelState& layer, FileControl& slot, int32_t position, const void* buffer, int n) {
  if (n == 0) n = slot.header.record_length;
  if (position < 0) return Failure{file_error::kSeekFailed};
  if (n < 0) return Failure{file_error::kShortWrite};
  const long put = layer.noted(layer.env.write_at(host_of(layer, slot).os_handle, position, buffer, static_cast<size_t>(n))).value;
  if (put != n) return Failure{transfer_failure(put, file_error::kShortWrite)};
  return 0;
}

namespace {

// Fills are written from one block of this size.
constexpr int kFillBlock = 512;

}  // namespace

int fill_at(FileLevelState& layer, FileControl& slot, int32_t position, int64_t count, uint8_t value) {
  std::array<uint8_t, kFillBlock> block;
  block.fill(value);
  while (count > 0) {
    const int n = count < kFillBlock ? static_cast<int>(count) : kFillBlock;
    if (int rc = write_at(layer, slot, position, block.data(), n)) return rc;
    position += n;
    count -= n;
  }
  return 0;
}

Result<int> read_up_to(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n) {
  if (position < 0) return Failure{file_error::kSeekFailed};
  if (n < 0) return Failure{file_error::kShortRead};
  const long r = layer.noted(layer.env.read_at(host_of(layer, slot).os_handle, position, buffer, static_cast<size_t>(n))).value;
  if (r < 0) return Failure{transfer_failure(r, file_error::kShortRead)};
  return static_cast<int>(r);
}

namespace {

int flush_host(FileLevelState& layer, int file_number) {
  const Result<FileControl*> slot = activate_slot(layer, file_number);
  if (!slot.ok()) return slot.code();
  if (layer.noted(layer.env.flush(host_of(layer, *slot.value()).os_handle)).value != 0) return file_error::kShortWrite;
  return 0;
}

}  // namespace

int flush_file(FileLevelState& layer, int file_number) { return report(layer, flush_host(layer, file_number)); }

}  // namespace racelog::records
