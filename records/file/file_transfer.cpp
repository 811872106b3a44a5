/*
 * A transfer checks position and count, finds the slot that holds the OS handle, makes one env
 * call and turns the answer into a Status. Transfers use the handle as it stands, so a parked file
 * must be activated before them; the flush activates its slot itself. Transfer failures are simply
 * returned, while the flush passes its outcome through reported.
 */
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
    // The member number is the distance to the host: file number 12 with member number 3 gives
    // slot 9. A Closed slot never gets here, so while a file is being opened its own handle is
    // used, whatever its header holds.
    const int host = slot.file_number - slot.header.member_number;
    if (host >= 0 && host < static_cast<int>(layer.slots.size()))
      return layer.slots[static_cast<size_t>(host)];
  }
  return slot;
}

namespace {

// The failure of a transfer: the position cannot be reached, or the bytes
// did not all move; with the system's reason when it gave one.
Failure transfer_failure(const SystemAnswer& moved, int short_code) {
  return Failure{moved.value == FileEnv::kBadPosition ? file_error::kSeekFailed : short_code, 0, moved.error};
}

}  // namespace

Status read_at(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n) {
  // A count that a caller computed as 0 moves a whole record, so buffer must have room for one.
  if (n == 0) n = slot.header.record_length;
  if (position < 0) return Failure{file_error::kSeekFailed};
  if (n < 0) return Failure{file_error::kShortRead};
  const SystemAnswer got = layer.noted(
      layer.env.read_at(host_of(layer, slot).os_handle, position, buffer, static_cast<size_t>(n)));
  // This catches a failed call and a short one alike: 40 bytes out of 64 give kShortRead, with
  // part of the data already in buffer.
  if (got.value != n) return transfer_failure(got, file_error::kShortRead);
  return {};
}

Status write_at(FileLevelState& layer, FileControl& slot, int32_t position, const void* buffer, int n) {
  if (n == 0) n = slot.header.record_length;
  if (position < 0) return Failure{file_error::kSeekFailed};
  if (n < 0) return Failure{file_error::kShortWrite};
  const SystemAnswer put = layer.noted(
      layer.env.write_at(host_of(layer, slot).os_handle, position, buffer, static_cast<size_t>(n)));
  if (put.value != n) return transfer_failure(put, file_error::kShortWrite);
  return {};
}

namespace {

// Fills are written from one block of this size.
constexpr int kFillBlock = 512;

}  // namespace

Status fill_at(FileLevelState& layer, FileControl& slot, int32_t position, int64_t count, uint8_t value) {
  std::array<uint8_t, kFillBlock> block;
  block.fill(value);
  // A count of 1100 goes out as 512, 512 and 76 bytes. The loop stops before n can be 0, which
  // write_at would take for the record length. After a failure the earlier blocks stay written.
  while (count > 0) {
    const int n = count < kFillBlock ? static_cast<int>(count) : kFillBlock;
    if (Status written = write_at(layer, slot, position, block.data(), n); !written.ok()) return written;
    position += n;
    count -= n;
  }
  return {};
}

// Unlike in read_at, an n of 0 asks for no bytes here, not for a record.
Result<int> read_up_to(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n) {
  if (position < 0) return Failure{file_error::kSeekFailed};
  if (n < 0) return Failure{file_error::kShortRead};
  const SystemAnswer r = layer.noted(
      layer.env.read_at(host_of(layer, slot).os_handle, position, buffer, static_cast<size_t>(n)));
  if (r.failed()) return transfer_failure(r, file_error::kShortRead);
  return static_cast<int>(r.value);
}

namespace {

Status flush_host(FileLevelState& layer, int file_number) {
  // Activation comes first because a parked file has no open handle to flush. Flushing a member
  // slot then flushes its host's handle, and so the whole file.
  const Result<FileControl*> slot = activate_slot(layer, file_number);
  if (!slot.ok()) return slot.failure();
  const SystemAnswer flushed = layer.noted(layer.env.flush(host_of(layer, *slot.value()).os_handle));
  if (flushed.value != 0) return Failure{file_error::kShortWrite, 0, flushed.error};
  return {};
}

}  // namespace

int flush_file(FileLevelState& layer, int file_number) {
  return flush_file_reported(layer, file_number).code();
}

Status flush_file_reported(FileLevelState& layer, int file_number) {
  return reported(layer, flush_host(layer, file_number));
}

}  // namespace racelog::records
