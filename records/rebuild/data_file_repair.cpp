#include <cstring>

#include "records/base/endian.h"
#include "records/file/file_open.h"
#include "records/file/file_parking.h"
#include "records/file/file_slot.h"
#include "records/file/file_transfer.h"
#include "records/file/slot_scan.h"
#include "records/rebuild/rebuild_run.h"

namespace racelog::records::rebuild_steps {

Status Rebuild::rebuild_data_file() {
  say("\n\nExamining data file %s.", data_name_.c_str());
  FileControl& slot = layer_.slots[static_cast<size_t>(d_)];
  if (Status s = open_data_file(slot); !s.ok()) return s;
  FileHeader& h = slot.header;
  const bool repaired = repair_header(h);
  const Result<bool> settled = settle_with_definition(h);
  if (!settled.ok()) return settled.failure();
  if (repaired || settled.value()) {
    if (Status written = write_headers(layer_, slot); !written.ok()) return block_failed(written, d_);
  }

  if (int rc = finish_interrupted_operation(slot)) return block_failed(rc, d_);

  say("\n\nRebuilding data file.\n");
  h.version = kFormatVersion;
  h.update_mark = kMarkRebuilding;
  h.entry_count = 0;
  if (Status written = write_headers(layer_, slot); !written.ok()) return block_failed(written, d_);
  begin_keeping_keys();
  if (int rc = walk_data_slots(slot, h.record_length)) return block_failed(rc, d_);
  say("\nData file rebuild complete (%ld bytes", static_cast<long>(h.logical_end) + 1);
  say(" / %ld active records).", static_cast<long>(h.entry_count));
  // The rebuilt header goes to disk still marked; the file stays open, and
  // marked, while its indexes are loaded (see run).
  if (Status written = write_headers(layer_, slot); !written.ok()) return block_failed(written, d_);
  if (int rc = flush_file(layer_, d_)) return fail(rc, d_);
  return {};
}

Status Rebuild::open_data_file(FileControl& slot) {
  if (slot.state != FileState::Closed) return fail(fe::kNotOpen, d_);
  if (!FileControl::name_fits(data_name_)) return fail(fe::kNameTooLong, d_);

  // Opened by hand: open_file would refuse the very marks this repairs.
  const bool counted = (set_.data_file_mode & kModeKeptOpen) == 0;
  if (Status opened = open_slot_file(layer_, d_, data_name_, counted); !opened.ok())
    return Failure{opened.code(), d_, opened.system_error()};
  slot.state = FileState::Open;
  slot.clear_key_fields();
  slot.serial_segment_offset = 0;
  uint8_t block[kHeaderSize];
  if (int rc = read_at(layer_, slot, 0, block, kHeaderSize).code()) {
    abandon_file(layer_, d_);
    return block_failed(rc, d_);
  }
  slot.header.decode(block);
  FileHeader& h = slot.header;
  // The handle was counted by the definition's mode; close it the same way.
  h.file_mode = static_cast<int16_t>((h.file_mode & ~kModeKeptOpen) | (set_.data_file_mode & kModeKeptOpen));
  stamp_file(layer_, slot);
  return {};
}

bool Rebuild::repair_header(FileHeader& h) {
  bool write_back = false;
  // Headers written by older versions of the format.
  if (h.version < 80) {
    h.file_mode = static_cast<int16_t>(h.file_mode & kModeKeptOpen);
    h.member_number = 0;
    h.additional_indexes = 0;
    h.node_size = 0;
    h.key_length = 0;
  } else if (h.version < 96 && (h.file_mode & kModeVariable)) {
    h.node_room = static_cast<uint16_t>(h.node_size - 14);
    h.leaf_room = static_cast<uint16_t>((h.leaf_capacity - 1) * 6);
  }
  if (h.additional_indexes != 0 || h.member_number != 0) {
    h.additional_indexes = 0;
    h.member_number = 0;
    write_back = true;
  }
  // Fields that a data file does not use, damaged: what the definition and
  // the format give a data file.
  const auto mend = [&](const char* field, long found, long wanted, auto& value) {
    if (found == wanted) return;
    say("\nData file header: %s %ld replaced by %ld.", field, found, wanted);
    value = static_cast<std::remove_reference_t<decltype(value)>>(wanted);
    write_back = true;
  };
  if (h.version >= 80) mend("version", h.version, kFormatVersion, h.version);
  mend("node size", h.node_size, 0, h.node_size);
  mend("key length", h.key_length, 0, h.key_length);
  if (h.update_mark == kMarkCompacted) {
    say("\nData File has been compacted. Associated indices must be rebuilt.");
    h.update_mark = 0;
    write_back = true;
  } else if (h.update_mark != 0) {
    say("\nData File is corrupt (flag = %d).", static_cast<int>(static_cast<int8_t>(h.update_mark)));
  }
  return write_back;
}

Result<bool> Rebuild::settle_with_definition(FileHeader& h) {
  bool write_back = false;
  if (discrepancy("data record length", h.record_length, set_.record_length))
    h.record_length = set_.record_length;
  if (discrepancy("file extension size", h.extension_size, set_.data_extension)) {
    h.extension_size = set_.data_extension;
    write_back = true;
  }
  // The definition says what kind of data file this is; a header that says
  // otherwise is damaged, for this layer makes fixed-length files only.
  if ((h.file_mode & kModeVariable) != (set_.data_file_mode & kModeVariable)) {
    if (set_.data_file_mode & kModeVariable) return fail(rbe::kVariableModeDiffers, d_);
    say("\nData file header: file mode %d replaced by %d.", h.file_mode, h.file_mode & ~kModeVariable);
    h.file_mode = static_cast<int16_t>(h.file_mode & ~kModeVariable);
    write_back = true;
  }
  const int16_t type = (h.file_mode & kModeVariable) ? kVariableDataFile : kFixedDataFile;
  if (h.file_type != type) {
    h.file_type = type;
    write_back = true;
  }
  // Variable-length files have no space management in this layer.
  if (type == kVariableDataFile) return fail(fe::kWrongFileType, d_);
  // Slots shorter than the delete mark and its link cannot be walked.
  if (h.record_length < 5) return fail(fe::kRecordTooShort, d_);
  try {
    record_.resize(h.record_length);
  } catch (const std::bad_alloc&) {
    return fail(rbe::kNoRecordBuffer, d_);
  }
  return write_back;
}

// Rebuilds the free-record chain in file order (so its head is the free slot
// nearest the end) and counts the active records. Pre-extended slots, 0xFF
// throughout, join the chain. Only the end of the file ends the walk: a
// failing read stops the rebuild instead of cutting the file short there.
int Rebuild::walk_data_slots(FileControl& slot, int record_length) {
  FileHeader& h = slot.header;
  // Wider than a position: the slot after the last one may begin just past
  // the largest position.
  const int64_t first = first_record_position(static_cast<uint16_t>(record_length));
  SlotScan scan(layer_, slot, record_length, first, static_cast<int64_t>(INT32_MAX) - record_length + 1,
                SlotScan::End::kAtShortSlot);
  int32_t head = 0;
  long slots = 0;
  for (;;) {
    const Result<bool> moved = scan.next();
    if (!moved.ok()) return moved.code();
    if (!moved.value()) break;  // the incomplete slot at the end, if any
    const int32_t position = scan.position();
    uint8_t* record = scan.record();
    if (record[0] == kDeleteMark) {
      put_i32(&record[1], head);
      head = position;
      if (int rc = write_at(layer_, slot, position, record, record_length).code()) return rc;
    } else {
      h.count_entry(1);
      keep_keys(record, record_length, position);
    }
    if (++slots % kMarksEvery == 0) say("d");
  }
  const int64_t next = scan.end();
  h.free_chain_head = head;
  h.logical_end = static_cast<int32_t>(next - 1);
  h.physical_end = h.logical_end;
  if (slots == 0) {
    // No whole slot: the file may end inside its reserved area, which then
    // gets its zero bytes again, so that every byte up to the logical end
    // is there and the file opens.
    const std::vector<uint8_t> zeros(static_cast<size_t>(h.logical_end + 1 - kHeaderSize), 0);
    if (!zeros.empty()) {
      if (int rc = write_at(layer_, slot, kHeaderSize, zeros.data(), static_cast<int>(zeros.size())).code())
        return rc;
    }
  }
  return 0;
}

}  // namespace racelog::records::rebuild_steps
