/*
 * Creates fixed-length data files and takes, releases, reads and writes their record slots. A slot
 * is taken from the free chain when the chain has a head, and otherwise from extend_file, which
 * carries out what plan_extension works out from the header. The entry count, serial counter,
 * chain head and file ends live in the in-memory header; taking and releasing change it first,
 * then write it through, and put the changed fields back on failure. Taking a slot does not store
 * a record: the caller writes that afterwards at the returned position. The internal functions
 * return plain outcomes, which the wrappers at the end report.
 */
#include "records/file/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "records/base/endian.h"
#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/file_parking.h"
#include "records/file/file_slot.h"
#include "records/file/file_transfer.h"

namespace racelog::records {

namespace fe = file_error;

namespace {

// Whether position is the start of a whole record slot before the logical
// end. Positions of record slots are first + k * record length.
bool is_slot_start(const FileHeader& h, int32_t position) {
  const int32_t first = first_record_position(h.record_length);
  // The zero test has to come before the remainder below, which would otherwise divide by zero.
  if (h.record_length == 0 || position < first) return false;
  if ((position - first) % h.record_length != 0) return false;
  // The slot's last byte must lie within the logical end, so a partial slot at the tail is
  // refused. With first 200, record length 50 and logical end 349, position 300 ends at 349 and
  // passes; with logical end 348 it does not. The sum is 64-bit because a position near the int32
  // limit would overflow.
  return static_cast<int64_t>(position) + h.record_length - 1 <= h.logical_end;
}

// Opens the data file of file_number for a record operation.
Result<FileControl*> data_slot(FileLevelState& layer, int file_number, bool for_write) {
  Result<FileControl*> slot = activate_slot(layer, file_number);
  // The read-only bit is in the slot's header, so it can be judged only after activate_slot has
  // succeeded.
  if (slot.ok() && for_write && slot.value()->read_only()) return Failure{fe::kReadOnly};
  return slot;
}

}  // namespace

int check_position(FileLevelState& layer, FileControl& slot, int32_t position) {
  if (position == 0) return Failure{fe::kPositionZero};
  // The host's header governs the file's ends, so a member slot is measured against its host, not
  // against its own header.
  if (position > host_of(layer, slot).header.logical_end) return Failure{fe::kPastLogicalEnd};
  return 0;
}

// Works on the header's numbers alone and changes nothing, so extend_file can still drop the
// planned reservation and grow plainly when the fill fails.
ExtensionPlan plan_extension(const FileHeader& h, uint16_t n) {
  ExtensionPlan plan;
  plan.first = static_cast<int64_t>(h.logical_end) + 1;
  const int64_t new_end = static_cast<int64_t>(h.logical_end) + n;
  // The sum is 64-bit so that this test can see the overflow: a logical end of 2147483600 plus 100
  // bytes gives 2147483700, past the int32 limit of 2147483647.
  if (new_end > std::numeric_limits<int32_t>::max()) {
    plan.too_large = true;
    return plan;
  }
  plan.logical_end = static_cast<int32_t>(new_end);
  plan.physical_end = std::max(h.physical_end, plan.logical_end);
  // No fill is needed while the new bytes fit in space already reserved, and none is worth making
  // when a step is no larger than the request. An extension size of 0 therefore turns
  // pre-extension off.
  if (new_end <= h.physical_end || h.extension_size <= n) return plan;

  const int32_t previous = h.physical_end;
  // A short file is first brought up to extension size - 1; after that each step adds a whole
  // extension size. With size 4096, a physical end of 999 becomes 4095, with the fill starting at
  // 1000, and the next step gives 8191.
  const int64_t new_physical = previous < h.extension_size - 1
                                   ? h.extension_size - 1
                                   : static_cast<int64_t>(previous) + h.extension_size;
  // The first step can still fall short of the request: with physical and logical end 100,
  // extension size 200 and n 150, the step reaches 199 but the new end is 250. The file then grows
  // without a fill.
  if (new_physical < new_end || new_physical > std::numeric_limits<int32_t>::max()) return plan;
  plan.fills = true;
  plan.fill_from = previous + 1;
  plan.physical_end = static_cast<int32_t>(new_physical);
  return plan;
}

// The new ends are set in memory only; the caller has to write the header for them to last. On
// failure both ends keep their old values.
Result<int32_t> extend_file(FileLevelState& layer, FileControl& slot, uint16_t n) {
  FileControl& host = host_of(layer, slot);
  FileHeader& h = host.header;
  const ExtensionPlan plan = plan_extension(h, n);
  if (plan.too_large) return Failure{fe::kFileTooLarge};
  const auto grow_with_writes = [&]() -> int32_t {
    h.logical_end = plan.logical_end;
    if (h.physical_end < h.logical_end) h.physical_end = h.logical_end;
    return static_cast<int32_t>(plan.first);
  };
  if (!plan.fills) return grow_with_writes();

  // The reservation is given up when its writes fail; the allocation
  // itself still stands, and the failure goes no further.
  if (!fill_at(layer, host, plan.fill_from, static_cast<int64_t>(plan.physical_end) + 1 - plan.fill_from,
               0xFF)
           .ok())
    return grow_with_writes();
  // Reopen so that the system records the new length. The new handle is
  // opened before the old one is closed, so a failure leaves a usable file.
  const int handle = layer.noted(layer.env.open_existing(host.name)).handle();
  if (handle < 0) return Failure{fe::kCannotReopenExtended};
  const int closed = layer.noted(layer.env.close(host.os_handle)).value;
  // The new handle is stored before the close result is judged, because a failed close still gives
  // up the old handle and the slot would be left with a dead one.
  host.os_handle = handle;
  if (closed != 0) return Failure{fe::kCannotReopenExtended};
  h.logical_end = plan.logical_end;
  h.physical_end = plan.physical_end;
  return static_cast<int32_t>(plan.first);
}

namespace {

// The argument and slot checks run before create_slot_file, so a refusal there leaves both the
// slot and the disk untouched.
Status make_data_file(FileLevelState& layer, int file_number, std::string_view name, uint16_t record_length,
                      uint16_t extension_size, int mode) {
  if (!layer.initialised) return Failure{fe::kNotInitialised};
  if (file_number < 0 || file_number >= static_cast<int>(layer.slots.size()))
    return Failure{fe::kBadFileNumber};
  FileControl& slot = layer.slots[static_cast<size_t>(file_number)];
  if (slot.state != FileState::Closed) return Failure{fe::kInUse};
  if (record_length < 5) return Failure{fe::kRecordTooShort};
  // Variable-length files have no space management here: refuse to make one.
  if (mode & kModeVariable) return Failure{fe::kWrongFileType};
  if (!FileControl::name_fits(name)) return Failure{fe::kNameTooLong};

  // The read-only bit is dropped because data_slot would otherwise refuse to store records in the
  // new file.
  mode &= ~(kModeNoEffect | kModeReadOnly);
  const bool counted = (mode & kModeKeptOpen) == 0;
  if (Status created =
          create_slot_file(layer, file_number, name, counted, fe::kDataExists, fe::kCannotCreateData);
      !created.ok())
    return created;
  slot.state = FileState::Open;

  FileHeader& h = slot.header;
  h.record_length = record_length;
  h.file_mode = static_cast<int16_t>(mode);
  const int32_t first = first_record_position(record_length);
  h.version = kFormatVersion;
  h.extension_size = extension_size;
  h.file_type = kFixedDataFile;
  h.duplicates = 1;
  // Both ends are positions of last bytes, so an empty file ends just before its first slot. If
  // first were 512, both would be 511 and the first extension would return 512.
  h.logical_end = first - 1;
  h.physical_end = first - 1;

  // The zero fill covers the header's own place at 0, so the headers must be written after it.
  Status made = fill_at(layer, slot, 0, first, 0);
  if (made.ok()) made = write_headers(layer, slot);
  if (!made.ok()) {
    // The half-made file is ours (created exclusively): take it away again.
    close_os_file(layer, slot, counted);
    // The removal's outcome is only noted; the caller gets the failure that stopped the creation.
    layer.noted(layer.env.remove(slot.name));
    return made;
  }
  slot.clear_key_fields();
  slot.serial_segment_offset = 0;
  stamp_file(layer, slot);
  return {};
}

Result<int32_t> take_slot(FileLevelState& layer, int file_number) {
  layer.last_serial_number = 0;
  const Result<FileControl*> found = data_slot(layer, file_number, true);
  if (!found.ok()) return Failure{found.code()};
  FileControl* slot = found.value();
  FileHeader& h = slot->header;
  if (h.file_type != kFixedDataFile) return Failure{fe::kWrongFileType};
  // The whole header is copied because a failure can come after the count, the chain head or the
  // file ends have already changed.
  const FileHeader saved = h;
  const auto fail = [&](Failure failure) -> Result<int32_t> {
    // Everything but the serial counter goes back: a failed allocation
    // leaves a gap in the serial numbers, nothing else.
    const int32_t serial = h.serial_counter;
    h = saved;
    h.serial_counter = serial;
    layer.last_serial_number = 0;
    return failure;
  };

  h.count_entry(1);
  // The addition is unsigned because signed overflow is undefined. After 2147483647 the counter
  // runs on through the negative numbers, and the step from -1 gives 0, which is the sign that the
  // numbers are used up.
  h.serial_counter = static_cast<int32_t>(static_cast<uint32_t>(h.serial_counter) + 1u);
  if (h.serial_counter == 0) return fail(Failure{fe::kSerialExhausted});
  layer.last_serial_number = h.serial_counter;

  int32_t position;
  if (h.free_chain_head == 0) {
    const Result<int32_t> end = extend_file(layer, *slot, h.record_length);
    if (!end.ok()) return fail(end.failure());
    position = end.value();
  } else {
    // The head must name a whole slot inside the file that carries the
    // delete mark; a damaged header could otherwise send the new record
    // over the middle of others.
    position = h.free_chain_head;
    if (!is_slot_start(h, position)) return fail(Failure{fe::kChainBroken});
    uint8_t link[5];
    if (Status read = read_at(layer, *slot, position, link, 5); !read.ok()) return fail(read.failure());
    if (link[0] != kDeleteMark) return fail(Failure{fe::kChainBroken});
    // Unlinks the head by moving to its successor: if the slot at 700 holds the mark and 650, 700
    // is returned and 650 becomes the head. A link of 0 leaves the chain empty, so the next call
    // extends the file.
    h.free_chain_head = get_i32(link + 1);
  }
  if (Status written = write_headers(layer, *slot); !written.ok()) return fail(written.failure());
  return position;
}

Status release_slot(FileLevelState& layer, int file_number, int32_t position) {
  const Result<FileControl*> found = data_slot(layer, file_number, true);
  if (!found.ok()) return found.failure();
  FileControl* slot = found.value();
  if (int rc = check_position(layer, *slot, position)) return Failure{rc};
  FileHeader& h = slot->header;
  if (h.file_type != kFixedDataFile) return Failure{fe::kWrongFileType};
  if (!is_slot_start(h, position)) return Failure{fe::kNotSlotStart};

  // Saved before the count is lowered, since the already-free case below also ends in the common
  // restore.
  const int32_t saved_count = h.entry_count;
  const int32_t saved_head = h.free_chain_head;
  h.count_entry(-1);
  Status released;
  if (position == h.free_chain_head) {
    released = Failure{fe::kAlreadyFree};
  } else {
    uint8_t link[5];
    link[0] = kDeleteMark;
    put_i32(link + 1, h.free_chain_head);
    h.free_chain_head = position;
    // The link goes out before the header that names this slot as head, so a failed link write
    // leaves the header unwritten. Releasing 700 while the head is 650 stores the mark and 650 at
    // 700, then makes 700 the head.
    released = write_at(layer, *slot, position, link, 5);
    if (released.ok()) released = write_headers(layer, *slot);
  }
  if (!released.ok()) {
    h.entry_count = saved_count;
    h.free_chain_head = saved_head;
    return released;
  }
  return {};
}

// The checks shared by record reads and writes; 0 when the transfer may go.
int check_record_transfer(FileLevelState& layer, FileControl& slot, int32_t position, const void* buffer) {
  // An index file has no records: a record length of 0 would "transfer"
  // nothing and report success.
  if (slot.header.file_type == kIndexFile) return Failure{fe::kWrongFileType};
  if (int rc = check_position(layer, slot, position)) return rc;
  // Only fixed-length files have slots at regular distances, so other data files get just the
  // position check above.
  if (slot.header.file_type == kFixedDataFile && !is_slot_start(slot.header, position))
    return Failure{fe::kNotSlotStart};
  if (buffer == nullptr) return Failure{fe::kNoBuffer};
  return 0;
}

Status read_record(FileLevelState& layer, int file_number, int32_t position, void* buffer) {
  const Result<FileControl*> slot = data_slot(layer, file_number, false);
  if (!slot.ok()) return slot.failure();
  if (int rc = check_record_transfer(layer, *slot.value(), position, buffer)) return Failure{rc};
  // The length 0 stands for the file's record length, so the buffer must hold that many bytes.
  return read_at(layer, *slot.value(), position, buffer, 0);
}

Status write_record(FileLevelState& layer, int file_number, int32_t position, const void* buffer) {
  const Result<FileControl*> slot = data_slot(layer, file_number, true);
  if (!slot.ok()) return slot.failure();
  if (int rc = check_record_transfer(layer, *slot.value(), position, buffer)) return Failure{rc};
  return write_at(layer, *slot.value(), position, buffer, 0);
}

}  // namespace

// The outcome is already reported by the function called here, so only its code is passed on;
// reporting again would do it twice.
int create_data_file(FileLevelState& layer, int file_number, std::string_view name, uint16_t record_length,
                     uint16_t extension_size, int mode) {
  return create_data_file_reported(layer, file_number, name, record_length, extension_size, mode).code();
}

Status create_data_file_reported(FileLevelState& layer, int file_number, std::string_view name,
                                 uint16_t record_length, uint16_t extension_size, int mode) {
  return reported(layer, make_data_file(layer, file_number, name, record_length, extension_size, mode));
}

Result<int32_t> take_record_slot(FileLevelState& layer, int file_number) {
  return report(layer, take_slot(layer, file_number));
}

// 0 can stand for failure because the header lies there, so no record slot starts at 0.
int32_t allocate_record(FileLevelState& layer, int file_number) {
  return take_record_slot(layer, file_number).value_or(0);
}

int release_record(FileLevelState& layer, int file_number, int32_t position) {
  return report(layer, release_slot(layer, file_number, position));
}

int read_record_at(FileLevelState& layer, int file_number, int32_t position, void* buffer) {
  return report(layer, read_record(layer, file_number, position, buffer));
}

int write_record_at(FileLevelState& layer, int file_number, int32_t position, const void* buffer) {
  return write_record_reported(layer, file_number, position, buffer).code();
}

Status write_record_reported(FileLevelState& layer, int file_number, int32_t position, const void* buffer) {
  return reported(layer, write_record(layer, file_number, position, buffer));
}

}  // namespace racelog::records
