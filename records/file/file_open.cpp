#include "records/file/file_open.h"

#include <algorithm>
#include <cstring>

#include "records/file/data_file.h"
#include "records/file/fatal_error.h"
#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_parking.h"
#include "records/file/file_slot.h"
#include "records/file/file_transfer.h"
#include "records/file/index_capacity.h"

namespace racelog::records {

namespace fe = file_error;

namespace {

bool in_table(const FileLevelState& layer, int file_number) {
  return file_number >= 0 && file_number < static_cast<int>(layer.slots.size());
}

// The header values a data or index file must have for the layer to work on
// it without leaving its buffers or the file: anything else is damage (14),
// which the start-up check answers with a rebuild.
bool data_header_sound(const FileHeader& h) {
  if (h.record_length < 5) return false;
  const int32_t before_first = first_record_position(h.record_length) - 1;
  if (h.logical_end < before_first || h.physical_end < h.logical_end) return false;
  return (h.logical_end - before_first) % h.record_length == 0;
}

bool index_header_sound(const FileHeader& h, int member) {
  if (h.node_size == 0 || h.node_size % 128 != 0) return false;
  if (h.key_length < 1 || h.key_length > 64) return false;
  FileHeader expected = h;
  if (set_index_capacities(expected, h.node_size) != 0) return false;
  if (expected.leaf_room != h.leaf_room || expected.node_room != h.node_room ||
      expected.leaf_capacity != h.leaf_capacity || expected.branch_capacity != h.branch_capacity)
    return false;
  if (member > 0) return true;  // a member's ends are the host's
  const int32_t area = header_area_size(h.node_size, h.additional_indexes);
  if (h.logical_end < area - 1 || h.physical_end < h.logical_end) return false;
  return (h.logical_end - (area - 1)) % h.node_size == 0;
}

// Whether an index's root names a whole node of the file: on the node grid
// after the header area and not past the logical end. 0 is an empty index.
bool root_in_file(const FileHeader& index, const FileHeader& host) {
  if (index.root_node == 0) return true;
  const int64_t area = header_area_size(host.node_size, host.additional_indexes);
  const int64_t root = index.root_node;
  if (root < area || (root - area) % host.node_size != 0) return false;
  return root + host.node_size - 1 <= host.logical_end;
}

// Checks of the first header, in their order.
int check_first_header(const FileLevelState& layer, const FileHeader& h) {
  if (h.file_type < 0 || h.file_type > 2) return fe::kBadFileType;
  if (h.node_size > layer.node_size) return fe::kNodeTooLarge;
  if (h.version != kFormatVersion) return fe::kBadVersion;
  if (h.key_length > 64) return fe::kKeyTooLong;
  if (h.update_mark == kMarkCompacted) return fe::kCompacted;
  if (h.additional_indexes > 31 || h.additional_indexes < 0 || h.member_number != 0) return fe::kBadMember;
  if (h.update_mark != 0) return fe::kInconsistent;
  if (h.additional_indexes > 0 && h.file_type != kIndexFile) return fe::kInconsistent;
  if (h.file_type == kFixedDataFile && !data_header_sound(h)) return fe::kInconsistent;
  if (h.file_type == kIndexFile && (!index_header_sound(h, 0) || !root_in_file(h, h)))
    return fe::kInconsistent;
  return 0;
}

int check_member_header(const FileHeader& host, const FileHeader& m, int k) {
  if (m.member_number != k || m.file_type != kIndexFile || m.version != kFormatVersion ||
      m.node_size != host.node_size || m.update_mark != 0 || !index_header_sound(m, k) ||
      !root_in_file(m, host))
    return fe::kInconsistent;
  return 0;
}

bool all_zero(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

int last_member_of(const FileControl& host) {
  return host.file_number + std::max<int>(0, host.header.additional_indexes);
}

}  // namespace

Status write_headers_now(FileLevelState& layer, FileControl& host) {
  const int last = last_member_of(host);
  if (host.header.additional_indexes > 31) return Failure{fe::kBadMember};
  if (!in_table(layer, last)) return Failure{fe::kBadFileNumber};
  // All headers in one write: they are contiguous and the write is then as
  // close to all-or-nothing as the operating system makes it.
  uint8_t block[kHeaderSize * 32];
  const int count = last - host.file_number + 1;
  for (int k = 0; k < count; ++k)
    layer.slots[static_cast<size_t>(host.file_number + k)].header.encode(block + kHeaderSize * k);
  return write_at(layer, host, 0, block, kHeaderSize * count);
}

Status write_headers(FileLevelState& layer, FileControl& host) {
  if (layer.write_behind) {
    host.headers_pending = true;
    return {};
  }
  return write_headers_now(layer, host);
}

Status write_held_headers(FileLevelState& layer, FileControl& host) {
  if (!host.headers_pending) return {};
  if (Status written = write_headers_now(layer, host); !written.ok()) return written;
  host.headers_pending = false;
  return {};
}

namespace {

// Reads and checks the headers of the file just opened into slot, the first
// and then those of its additional indexes, whose slots must be free.
// Gives the set of members whose header is still all zero (bit k for
// member k), or the failure.
Result<uint32_t> read_opened_headers(FileLevelState& layer, FileControl& slot) {
  const int file_number = slot.file_number;
  uint8_t block[kHeaderSize];
  if (Status read = read_at(layer, slot, 0, block, kHeaderSize); !read.ok()) return read.failure();
  slot.header.decode(block);
  if (int rc = check_first_header(layer, slot.header)) return Failure{rc};
  const int additional = slot.header.additional_indexes;
  // Every member slot must be free before anything is read into one.
  for (int k = 1; k <= additional; ++k) {
    if (!in_table(layer, file_number + k)) return Failure{fe::kBadFileNumber};
    if (layer.slots[static_cast<size_t>(file_number + k)].state != FileState::Closed)
      return Failure{fe::kInUse};
  }
  uint32_t undefined_members = 0;
  // A header still all zero belongs to an additional index that was never
  // defined (the file was made and not yet completed): its slot comes back
  // Reserved, ready for create_member_index.
  for (int k = 1; k <= additional; ++k) {
    FileControl& member = layer.slots[static_cast<size_t>(file_number + k)];
    if (Status read = read_at(layer, slot, kHeaderSize * k, block, kHeaderSize); !read.ok())
      return read.failure();
    member.header.decode(block);
    if (all_zero(block, kHeaderSize))
      undefined_members |= 1u << k;
    else if (int rc = check_member_header(slot.header, member.header, k))
      return Failure{rc};
  }
  return undefined_members;
}

// Every byte up to the logical end must be there. A file cut short, or left
// between a record's allocation and its write, would otherwise open as
// sound and fail at every later read or write of its last slots.
Status check_file_complete(FileLevelState& layer, FileControl& slot) {
  if (slot.header.file_type == kVariableDataFile) return {};
  uint8_t last_byte;
  const Result<int> got = read_up_to(layer, slot, slot.header.logical_end, &last_byte, 1);
  if (!got.ok()) return got.failure();
  if (got.value() != 1) return Failure{fe::kInconsistent};
  return {};
}

// The mode the file is opened with goes into its header (on disk unless
// read-only).
Status settle_mode(FileLevelState& layer, FileControl& slot, int mode) {
  if (slot.header.file_type == kVariableDataFile) mode |= kModeVariable;
  if (mode == slot.header.file_mode) return {};
  slot.header.file_mode = static_cast<int16_t>(mode);
  if ((mode & kModeReadOnly) != 0) return {};
  return write_headers(layer, slot);
}

// The slots of the opened file and its additional indexes become Open (an
// undefined member Reserved), sharing the host's name.
void open_member_slots(FileLevelState& layer, FileControl& slot, uint32_t undefined_members) {
  const int file_number = slot.file_number;
  for (int k = 0; k <= slot.header.additional_indexes; ++k) {
    FileControl& s = layer.slots[static_cast<size_t>(file_number + k)];
    s.file_number = static_cast<int16_t>(file_number + k);
    if (k > 0) {
      s.os_handle = -1;
      s.use_stamp = 0;
      std::memcpy(s.name, slot.name, sizeof s.name);
    }
    s.state = (undefined_members & (1u << k)) ? FileState::Reserved : FileState::Open;
    s.serial_segment_offset = 0;
    s.clear_key_fields();
  }
}

}  // namespace

namespace {

Status open_into_slot(FileLevelState& layer, int file_number, std::string_view name, int mode) {
  if (!layer.initialised) return Failure{fe::kNotInitialised};
  if (!in_table(layer, file_number)) return Failure{fe::kBadFileNumber};
  FileControl& slot = layer.slots[static_cast<size_t>(file_number)];
  if (slot.state != FileState::Closed) return Failure{fe::kInUse};
  if ((mode & kModeReadOnly) && (mode & kModeNoEffect)) mode &= ~kModeNoEffect;
  if (!FileControl::name_fits(name)) return Failure{fe::kNameTooLong};

  const bool counted = (mode & kModeKeptOpen) == 0;
  if (Status opened = open_slot_file(layer, file_number, name, counted); !opened.ok()) return opened;
  const Result<uint32_t> headers = read_opened_headers(layer, slot);
  Status opened = headers.ok() ? Status{} : Status{headers.failure()};
  if (opened.ok()) opened = check_file_complete(layer, slot);
  if (opened.ok()) opened = settle_mode(layer, slot, mode);
  if (!opened.ok()) {
    close_os_file(layer, slot, counted);
    return opened;
  }
  open_member_slots(layer, slot, headers.value());
  stamp_file(layer, slot);
  return {};
}

Status close_host(FileLevelState& layer, int file_number) {
  if (!layer.initialised) return Failure{fe::kNotInitialised};
  if (!in_table(layer, file_number)) return Failure{fe::kBadFileNumber};
  FileControl& host = layer.slots[static_cast<size_t>(file_number)];
  if (host.state == FileState::Closed || host.state == FileState::Reserved) return Failure{fe::kNotOpen};
  if (host.is_member()) return Failure{fe::kBadMember};
  const int last = last_member_of(host);

  if (host.state == FileState::Parked) {
    if (host.header.update_mark == 0 && !host.header_unflushed) {
      close_slots(layer, file_number, last);
      return {};
    }
    // The mark is cleared on disk as by any close: reopen first.
    if (const Result<FileControl*> reopened = activate_slot(layer, file_number); !reopened.ok())
      return reopened.failure();
  }

  // The first failure is the close's; every later step is still taken.
  Status first;
  const auto keep_first = [&first](Status step) {
    if (first.ok()) first = step;
  };
  if (host.header.file_type != kFixedDataFile) {
    keep_first(layer.release_index_file(file_number, last, host.header.update_mark != 0));
  }
  close_slots(layer, file_number, last);
  // A set mark is cleared, unless the file is to keep it (found damaged, or
  // an update not undone); either way the headers then reach the disk, as
  // does the clear of an update mark that was not yet flushed.
  if (host.header.update_mark != 0) {
    if (!host.mark_kept) host.header.update_mark = 0;
    keep_first(write_headers(layer, host));
    host.header_unflushed = true;
  }
  if (host.header_unflushed) {
    const SystemAnswer flushed = layer.noted(layer.env.flush(host.os_handle));
    if (flushed.value != 0) keep_first(Failure{fe::kShortWrite, 0, flushed.error});
  }
  host.header_unflushed = false;
  host.mark_kept = false;
  const bool counted = !host.kept_open();
  const SystemAnswer closed = layer.noted(layer.env.close(host.os_handle));
  host.os_handle = -1;
  if (counted) --layer.open_file_count;
  if (closed.value != 0) keep_first(Failure{fe::kCloseFailed, 0, closed.error});
  return first;
}

}  // namespace

int open_file(FileLevelState& layer, int file_number, std::string_view name, int mode) {
  return open_file_reported(layer, file_number, name, mode).code();
}

Status open_file_reported(FileLevelState& layer, int file_number, std::string_view name, int mode) {
  return reported(layer, open_into_slot(layer, file_number, name, mode));
}

int close_file(FileLevelState& layer, int file_number) {
  return close_file_reported(layer, file_number).code();
}

Status close_file_reported(FileLevelState& layer, int file_number) {
  return reported(layer, close_host(layer, file_number));
}

void abandon_file(FileLevelState& layer, int file_number) {
  if (!in_table(layer, file_number)) return;
  FileControl& host = layer.slots[static_cast<size_t>(file_number)];
  if (host.state != FileState::Open && host.state != FileState::Parked) return;
  if (host.is_member()) return;
  const int last = last_member_of(host);
  if (host.header.file_type != kFixedDataFile) (void)layer.release_index_file(file_number, last, true);
  if (host.state == FileState::Open && host.os_handle >= 0) {
    layer.noted(layer.env.close(host.os_handle));
    if (!host.kept_open()) --layer.open_file_count;
  }
  host.os_handle = -1;
  host.header_unflushed = false;
  host.mark_kept = false;
  close_slots(layer, file_number, last);
}

FileControl* activate_file(FileLevelState& layer, int file_number) {
  return report(layer, activate_slot(layer, file_number)).value_or(nullptr);
}

Result<FileControl*> activate_slot(FileLevelState& layer, int file_number) {
  if (!layer.initialised) return Failure{fe::kNotInitialised};
  if (!in_table(layer, file_number)) return Failure{fe::kBadFileNumber};
  FileControl& slot = layer.slots[static_cast<size_t>(file_number)];
  switch (slot.state) {
    case FileState::Closed:
    case FileState::Reserved:  // not usable until defined: a caller's mistake
      return Failure{fe::kNotOpen};
    case FileState::Open:
      // Members take no stamp of their own: parking compares hosts.
      stamp_file(layer, host_of(layer, slot));
      return &slot;
    case FileState::Parked: {
      FileControl& host = host_of(layer, slot);
      const SystemAnswer reopened = open_os_file(layer, host.name, !host.kept_open());
      if (reopened.failed()) return Failure{fe::kCannotReopen, 0, reopened.error};
      host.os_handle = reopened.handle();
      const int last = last_member_of(host);
      for (int n = host.file_number; n <= last; ++n)
        if (layer.slots[static_cast<size_t>(n)].state == FileState::Parked)
          layer.slots[static_cast<size_t>(n)].state = FileState::Open;
      stamp_file(layer, host);
      return &slot;
    }
  }
  fatal_error(layer, 222);
}

}  // namespace racelog::records
