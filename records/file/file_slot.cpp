/*
 * Taking a slot wipes what its last file left there, gets an OS handle through the parking
 * functions and stores the handle in the slot. Neither taking function sets the state; that step
 * is the caller's. close_slots changes the table only and closes no OS handle, so the handle has
 * to be dealt with separately.
 */
#include "records/file/file_slot.h"

#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_parking.h"

namespace racelog::records {

namespace {

FileControl& fresh_slot(FileLevelState& layer, int file_number, std::string_view name) {
  FileControl& slot = layer.slots[static_cast<size_t>(file_number)];
  slot.set_name(name);
  slot.header = FileHeader{};
  slot.file_number = static_cast<int16_t>(file_number);
  slot.use_stamp = 0;
  slot.mark_kept = false;
  slot.header_unflushed = false;
  slot.headers_pending = false;
  return slot;
}

void hold_handle(FileControl& slot, int handle) { slot.os_handle = handle; }

}  // namespace

Status open_slot_file(FileLevelState& layer, int file_number, std::string_view name, bool counted) {
  FileControl& slot = fresh_slot(layer, file_number, name);
  // The slot's copy of the name is passed on, since a string_view need not end in a zero byte and
  // open_os_file takes a C string.
  const SystemAnswer opened = open_os_file(layer, slot.name, counted);
  if (opened.failed()) {
    slot.os_handle = -1;
    const int code =
        opened.value == FileEnv::kNotOpenable ? file_error::kCannotOpenExisting : file_error::kCannotOpen;
    return Failure{code, 0, opened.error};
  }
  hold_handle(slot, opened.handle());
  return {};
}

Status create_slot_file(FileLevelState& layer, int file_number, std::string_view name, bool counted,
                        int exists_code, int failed_code) {
  FileControl& slot = fresh_slot(layer, file_number, name);
  const SystemAnswer created = create_os_file(layer, slot.name, counted);
  if (created.failed()) {
    return Failure{created.value == FileEnv::kAlreadyExists ? exists_code : failed_code, 0, created.error};
  }
  hold_handle(slot, created.handle());
  return {};
}

void close_slots(FileLevelState& layer, int first, int last) {
  for (int n = first; n <= last && n < static_cast<int>(layer.slots.size()); ++n) {
    // The range is clipped to the table: with 10 slots, -1 to 12 touches slots 0 to 9.
    if (n < 0) continue;
    layer.slots[static_cast<size_t>(n)].state = FileState::Closed;
    layer.slots[static_cast<size_t>(n)].use_stamp = 0;
  }
}

}  // namespace racelog::records
