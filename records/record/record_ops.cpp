#include "records/record/record_ops.h"

#include <cstring>
#include <span>

#include "records/file/data_file.h"
#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/file_transfer.h"
#include "records/file/save_note.h"
#include "records/file/update_mark.h"
#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/index_read.h"
#include "records/index/index_remove.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/write_behind.h"
#include "records/record/record_errors.h"
#include "records/record/record_layer.h"

namespace racelog::records {

namespace fe = file_error;
namespace re = record_error;

namespace {

// A key built for one index, in a fixed buffer (length 0: null key).
struct Key {
  uint8_t bytes[kMaxKeyLength] = {};
  int length = 0;
};

// What the record operations need of one registered index k.
struct IndexView {
  int k;
  const IndexEntry& entry;
  const FileHeader& header;

  KeyRecipe recipe() const {
    KeyRecipe r;
    r.segments =
        std::span<const KeySegmentDef>(entry.segments.data(), static_cast<size_t>(entry.segment_count));
    r.duplicates = header.duplicates == 1;
    r.null_key = entry.null_key;
    r.empty_byte = entry.empty_byte;
    return r;
  }
};

IndexView view_of(LayerState& layer, int k) {
  return IndexView{k, layer.records.index[static_cast<size_t>(k)],
                   layer.slots[static_cast<size_t>(k)].header};
}

Key make_key(LayerState& layer, const IndexView& index, const uint8_t* record, uint16_t record_length,
             int32_t position) {
  Key key;
  key.length = build_key(layer, index.recipe(), {record, record_length}, record_length, position, key.bytes);
  return key;
}

bool same_key(LayerState& layer, const IndexView& index, const Key& a, const Key& b) {
  if (a.length == 0 || b.length == 0) return a.length == b.length;
  return compare_keys(layer, a.bytes, b.bytes, index.header.key_length, index.header.key_type) == 0;
}

// The index codes after which a node or the headers may have been written in
// part: the change may or may not be in the file, so an undo must look.
bool maybe_half_done(int code) {
  return code == fe::kSeekFailed || code == fe::kShortRead || code == fe::kShortWrite ||
         code == fe::kFileTooLarge || code == fe::kCannotReopenExtended;
}

// Takes the key out again if it is there; true unless that failed.
bool remove_if_present(LayerState& layer, int k, const Key& key, int32_t position) {
  const int rc = remove_key(layer, k, key.bytes, position);
  return rc == 0 || rc == index_error::kNoSuchKey || rc == index_error::kOtherPosition;
}

// Puts the key back if it is missing; true unless that failed.
bool add_if_missing(LayerState& layer, int k, const Key& key, int32_t position) {
  const int rc = ADDKEY(layer, k, key.bytes, position, kSplitHalf);
  return rc == 0 || rc == index_error::kKeyExists;
}

int index_count_of(const DataFileEntry& data) {
  int n = 0;
  while (n < kMaxSetIndexes && data.indexes[static_cast<size_t>(n)] >= 0) ++n;
  return n;
}

// Puts what an operation wrote on the disk: the held nodes and headers
// written, then the data file flushed, and the index file when a key was
// touched. Success, or the first failure with its file.
Status flush_written(LayerState& layer, int d, bool index_written) {
  if (Status held = write_held(layer); !held.ok()) return held;
  if (Status flushed = flush_file_reported(layer, d); !flushed.ok()) return with_file(flushed, d);
  const int first_index = layer.records.data[static_cast<size_t>(d)].indexes[0];
  if (index_written && first_index >= 0) {
    if (Status flushed = flush_file_reported(layer, first_index); !flushed.ok())
      return with_file(flushed, first_index);
  }
  return {};
}

// Whether a failure of an index operation means that the files are damaged:
// an index that cannot be sound, a key of the record missing from it, or
// (in an index with duplicates, whose keys carry the position) a key for a
// new record already there. The set is then left marked, so the next start
// rebuilds it instead of failing at every save.
bool means_damage(LayerState& layer, int k, int code) {
  switch (code) {
    case index_error::kDamagedIndex:
    case index_error::kNoSuchKey:
    case index_error::kOtherPosition:
    case fe::kChainBroken:
      return true;
    case index_error::kKeyExists:
      return layer.slots[static_cast<size_t>(k)].header.duplicates == 1;
    default:
      return false;
  }
}

// How the writes of a record operation ended: their result, and whether
// the set is as sound as before, so that the update mark may go.
struct Outcome {
  Status status;
  bool sound = true;
};

// A failure after which the set is not known to be sound.
Outcome unsound(Failure failure) { return Outcome{failure, false}; }

// The end of a failed operation: code (or 105 when the undo failed) with
// its file, after the flush of what the operation and its undo wrote. The
// set counts as sound only when the undo and the flush worked and the
// failure was no sign of damage.
Outcome failed_after_undo(LayerState& layer, int d, bool index_written, bool undo_ok, int code, int file) {
  const bool flushed = flush_written(layer, d, index_written).ok();
  const bool sound = undo_ok && flushed && !means_damage(layer, file, code);
  return Outcome{Failure{undo_ok ? code : re::kUndoFailed, file}, sound};
}
// The same for a failure given as a Status: its system's reason stays with
// it when the undo worked.
Outcome failed_after_undo(LayerState& layer, int d, bool index_written, bool undo_ok, const Status& failed) {
  Outcome outcome = failed_after_undo(layer, d, index_written, undo_ok, failed.code(), failed.file());
  if (undo_ok) outcome.status = failed;
  return outcome;
}

// A step's outcome as the operation's, for a failure that concerns file.
Status in_file(const Status& step, int file) { return step.ok() ? step : Status{with_file(step, file)}; }

// Puts the written data of slot, the host of data file d, on the disk.
Status flush_slot(LayerState& layer, FileControl& slot, int d) {
  const SystemAnswer flushed = layer.noted(layer.env.flush(slot.os_handle));
  return flushed.value == 0 ? Status{} : Status{Failure{fe::kShortWrite, d, flushed.error}};
}

// Runs the writes of a record operation on data file d inside its update
// mark: set and flushed before them, cleared after them when the set is
// sound, kept for the next start otherwise. In between, node and header
// writes are held and written once before the flush (write_behind.h).
template <typename Writes>
Status marked_update(LayerState& layer, FileControl& data, int d, const SaveNote& note, Writes writes) {
  if (Status begun = begin_update(layer, data, note); !begun.ok())
    return Failure{report_failure(layer, begun.code()), d, begun.system_error()};
  begin_write_behind(layer);
  const Outcome outcome = writes();
  end_write_behind(layer);
  if (outcome.sound)
    end_update(layer, data);
  else
    keep_update_mark(layer, data);
  return outcome.status;
}

void make_current(LayerState& layer, int d, int32_t position, const uint8_t* record, uint16_t record_length) {
  DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  // Sized when the set opened; only a data file opened by other means
  // gets its image here.
  if (data.current_image.size() != record_length) data.current_image.resize(record_length);
  std::memcpy(data.current_image.data(), record, record_length);
  data.current_position = position;
}

// File n activated as an operation of the file level would be: the result
// is reported there (file_level.h), as the record level passes it on.
Result<FileControl*> activate(LayerState& layer, int n) { return report(layer, activate_slot(layer, n)); }

// The fixed-length data file of d, activated; a failure with file d.
Result<FileControl*> fixed_data_file(LayerState& layer, int d) {
  const Result<FileControl*> found = activate(layer, d);
  if (!found.ok()) return Failure{found.code(), d};
  FileControl* slot = found.value();
  if (slot->header.file_type != kFixedDataFile || !is_set_file_number(layer, d))
    return Failure{fe::kWrongFileType, d};
  return slot;
}

// Reads the record at position of data file d into buffer and makes it
// current; a free slot is 114.
Status read_current(LayerState& layer, int d, int32_t position, uint8_t* buffer) {
  if (int rc = read_record_at(layer, d, position, buffer)) return Failure{rc, d};
  if (buffer[0] == kDeleteMark) return Failure{re::kDeleteMarked, d};
  make_current(layer, d, position, buffer, layer.slots[static_cast<size_t>(d)].header.record_length);
  return {};
}

// The first slot of a data file, in file order, that is not free.
Result<int32_t> first_active_slot(LayerState& layer, FileControl& slot) {
  const FileHeader& h = slot.header;
  int64_t position = first_record_position(h.record_length);
  for (;;) {
    uint8_t mark;
    if (Status read = read_at(layer, slot, static_cast<int32_t>(position), &mark, 1); !read.ok()) {
      (void)report_failure(layer, read.code());
      return read.failure();
    }
    if (mark != kDeleteMark) return static_cast<int32_t>(position);
    position += h.record_length;
    if (position > h.logical_end) return Failure{fe::kPastLogicalEnd};
  }
}

// FRSREC's work: the first record of file_number, in key order for an
// index, in file order for a data file.
Status read_first_record(LayerState& layer, int file_number, void* buffer) {
  RecordTables& t = layer.records;
  const Result<FileControl*> found = activate(layer, file_number);
  if (!found.ok()) return Failure{found.code(), file_number};
  FileControl* slot = found.value();
  if (buffer == nullptr) return Failure{fe::kNoBuffer, file_number};
  uint8_t* record = static_cast<uint8_t*>(buffer);

  if (slot->header.file_type == kIndexFile) {
    const int d =
        is_set_file_number(layer, file_number) ? t.index[static_cast<size_t>(file_number)].data_file : -1;
    if (d < 0) return Failure{fe::kWrongFileType, file_number};
    uint8_t key[kMaxKeyLength];
    const Result<int32_t> position = first_key_position(layer, file_number, key);
    Status read;
    if (!position.ok())
      read = Failure{position.code(), file_number};
    else if (position.value() == 0)
      read = Failure{re::kNoRecord, file_number};
    else
      read = read_current(layer, d, position.value(), record);
    // A damaged index, or one that names a free slot, disagrees with its
    // records: the set stays marked until it is rebuilt.
    // (The file level cannot touch the record level's error variables.)
    if (read.code() == index_error::kDamagedIndex || read.code() == re::kDeleteMarked) {
      const Result<FileControl*> data = activate(layer, d);
      if (data.ok()) keep_update_mark(layer, *data.value());
    }
    return read;
  }
  if (slot->header.file_type != kFixedDataFile || !is_set_file_number(layer, file_number))
    return Failure{fe::kWrongFileType, file_number};

  const Result<int32_t> first = first_active_slot(layer, *slot);
  if (!first.ok()) {
    int rc = first.code();
    if (rc == fe::kPastLogicalEnd || rc == fe::kShortRead) rc = re::kNoRecord;
    return Failure{rc, file_number};
  }
  const Status read = read_current(layer, file_number, first.value(), record);
  if (read.code() == fe::kPastLogicalEnd || read.code() == fe::kShortRead)
    return Failure{re::kNoRecord, file_number};
  return read;
}

}  // namespace

Status first_record_of(LayerState& layer, int file_number, void* buffer) {
  return reported_isam(layer, read_first_record(layer, file_number, buffer), OnSuccess::kFileCleared);
}

int FRSREC(LayerState& layer, int file_number, void* buffer) {
  return first_record_of(layer, file_number, buffer).code();
}

namespace {

// Where ADDREC will put the record and the serial number it will give it:
// as take_record_slot chooses them, from the header before the operation.
int32_t next_slot_of(const FileHeader& h) {
  return h.free_chain_head != 0 ? h.free_chain_head : h.logical_end + 1;
}

// The note of an ADDREC of record into data file slot: the slot it will
// take and the checksum of the record as it will be written there, the
// serial number included.
SaveNote add_note(const FileControl& slot, const uint8_t* record) {
  const FileHeader& h = slot.header;
  SaveNote note;
  note.kind = SaveNote::kAdd;
  note.record_length = h.record_length;
  note.position = next_slot_of(h);
  note.logical_end = h.logical_end;
  const int serial_at = slot.serial_segment_offset - 1;
  if (slot.serial_segment_offset > 0 && serial_at + 4 <= h.record_length) {
    const uint32_t serial = static_cast<uint32_t>(h.serial_counter) + 1u;
    uint8_t bytes[4];
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(serial >> (24 - 8 * b));
    uint32_t sum = crc_update(0, record, static_cast<size_t>(serial_at));
    sum = crc_update(sum, bytes, 4);
    note.new_sum =
        crc_update(sum, record + serial_at + 4, static_cast<size_t>(h.record_length - serial_at - 4));
  } else {
    note.new_sum = crc_of(record, h.record_length);
  }
  return note;
}

// The writes of ADDREC, from the allocation of the slot to the flush.
Outcome add_record(LayerState& layer, int d, uint8_t* record, uint16_t length, int indexes,
                   const SaveNote& note) {
  FileControl* slot = &layer.slots[static_cast<size_t>(d)];
  const DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  const Result<int32_t> taken = take_record_slot(layer, d);
  if (!taken.ok()) {
    const Failure failure{taken.code(), d, taken.system_error()};
    return Outcome{failure, flush_written(layer, d, false).ok() && failure.code != fe::kChainBroken};
  }
  const int32_t position = taken.value();
  // The note must name the slot taken before the record goes into it; the
  // note made beforehand does unless the header was not what the
  // allocation found.
  if (position != note.position) {
    SaveNote actual = note;
    actual.position = position;
    Status renoted = write_header_and_note(layer, *slot, &actual);
    if (renoted.ok()) renoted = flush_slot(layer, *slot, d);
    if (!renoted.ok()) {
      release_record(layer, d, position);
      (void)flush_written(layer, d, false);  // what it can; the mark stays in any case
      return unsound(Failure{renoted.code(), d, renoted.system_error()});
    }
  }

  // The serial number goes into the caller's record before any key is built.
  const int serial_at = slot->serial_segment_offset - 1;
  if (slot->serial_segment_offset > 0 && serial_at + 4 <= length) {
    const uint32_t serial = static_cast<uint32_t>(layer.last_serial_number);
    for (int b = 0; b < 4; ++b) record[serial_at + b] = static_cast<uint8_t>(serial >> (24 - 8 * b));
  }

  // Frees the slot and takes out the keys of the first `added` indexes, last
  // first; true when all of it worked.
  const auto undo = [&](int added) {
    bool ok = release_record(layer, d, position) == 0;
    for (int i = added - 1; i >= 0; --i) {
      const IndexView index = view_of(layer, data.indexes[static_cast<size_t>(i)]);
      const Key key = make_key(layer, index, record, length, position);
      if (key.length != 0 && remove_key(layer, index.k, key.bytes, position) != 0) ok = false;
    }
    return ok;
  };

  for (int i = 0; i < indexes; ++i) {
    const IndexView index = view_of(layer, data.indexes[static_cast<size_t>(i)]);
    const Key key = make_key(layer, index, record, length, position);
    if (key.length == 0) continue;
    if (Status added = in_file(add_index_key(layer, index.k, key.bytes, position, kSplitHalf), index.k);
        !added.ok()) {
      bool ok = true;
      if (maybe_half_done(added.code())) ok = remove_if_present(layer, index.k, key, position);
      ok = undo(i) && ok;
      return failed_after_undo(layer, d, true, ok, added);
    }
  }
  // The held node and header writes, then the record: a failure of either
  // is undone like any other, and until the record is written the slot on
  // disk is still free, whatever a stop in between leaves of the rest.
  Status written = write_held(layer);
  if (written.ok()) written = in_file(write_record_reported(layer, d, position, record), d);
  if (!written.ok()) {
    const bool ok = undo(indexes);
    return failed_after_undo(layer, d, indexes > 0, ok, written);
  }
  make_current(layer, d, position, record, length);
  // Not known to be on disk after a failed flush: the next start rebuilds.
  if (Status flushed = flush_written(layer, d, indexes > 0); !flushed.ok()) return unsound(flushed.failure());
  return {};
}

Status add(LayerState& layer, int d, void* buffer) {
  const Result<FileControl*> found = fixed_data_file(layer, d);
  if (!found.ok()) return found.failure();
  FileControl* slot = found.value();
  if (buffer == nullptr) return Failure{fe::kNoBuffer, d};
  uint8_t* record = static_cast<uint8_t*>(buffer);
  if (record[0] == kDeleteMark) return Failure{re::kDeleteMarked, d};
  const uint16_t length = slot->header.record_length;
  const DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  const int indexes = index_count_of(data);

  const SaveNote note = add_note(*slot, record);
  return marked_update(layer, *slot, d, note,
                       [&] { return add_record(layer, d, record, length, indexes, note); });
}

}  // namespace

Status store_record(LayerState& layer, int d, void* buffer) {
  return reported_isam(layer, add(layer, d, buffer));
}

int ADDREC(LayerState& layer, int d, void* buffer) { return store_record(layer, d, buffer).code(); }

namespace {

// How a key change of one index ended: 0 or the failure's code, and
// whether the index then holds old_key again as it should.
struct KeyChange {
  Status status;
  bool put_back = true;
};

// Takes old_key out of index k and puts new_key in (a null key, length 0,
// is neither taken out nor put in). On a failure the index gets old_key
// back as well as it can.
KeyChange replace_key(LayerState& layer, int k, const Key& old_key, const Key& new_key, int32_t position) {
  if (old_key.length != 0) {
    if (Status removed = remove_index_key(layer, k, old_key.bytes, position); !removed.ok()) {
      const bool put_back = !maybe_half_done(removed.code()) || add_if_missing(layer, k, old_key, position);
      return KeyChange{removed, put_back};
    }
  }
  if (new_key.length != 0) {
    if (Status added = add_index_key(layer, k, new_key.bytes, position, kSplitHalf); !added.ok()) {
      bool put_back = !maybe_half_done(added.code()) || remove_if_present(layer, k, new_key, position);
      if (old_key.length != 0 && ADDKEY(layer, k, old_key.bytes, position, kSplitHalf) != 0) put_back = false;
      return KeyChange{added, put_back};
    }
  }
  return {};
}

// What an RWTREC prepares before its mark: the note, and the index file
// that holds the copy of the record (nullptr: no copy).
struct Rewrite {
  SaveNote note;
  FileControl* copy_file = nullptr;
};

// The note of an RWTREC of data file d to record, and the copy of record
// that a torn rewrite is put right from: written into the header area of
// the set's index file, when there is room, before the mark (its flush
// comes before the record's write). Or the copy's write error.
Result<Rewrite> prepare_rewrite(LayerState& layer, int d, const uint8_t* record) {
  const DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  const FileHeader& h = layer.slots[static_cast<size_t>(d)].header;
  Rewrite rewrite;
  SaveNote& note = rewrite.note;
  note.kind = SaveNote::kRewrite;
  note.record_length = h.record_length;
  note.position = data.current_position;
  note.logical_end = h.logical_end;
  note.new_sum = crc_of(record, h.record_length);
  note.old_sum = crc_of(data.current_image.data(), h.record_length);
  const int first_index = data.indexes[0];
  if (first_index < 0) return rewrite;
  const Result<FileControl*> index = activate(layer, first_index);
  if (!index.ok()) return index.failure();
  FileControl& host = host_of(layer, *index.value());
  const int32_t at = index_copy_position(host.header, h.record_length);
  if (at == 0 || host.read_only()) return rewrite;
  if (Status written = write_at(layer, host, at, record, h.record_length); !written.ok()) {
    (void)report_failure(layer, written.code());
    return written.failure();
  }
  note.copy_in_index = true;
  note.copy_at = at;
  rewrite.copy_file = &host;
  return rewrite;
}

// The writes of RWTREC, from the first key change to the flush.
Outcome rewrite_record(LayerState& layer, int d, const uint8_t* record, FileControl* copy_file) {
  DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  const int32_t position = data.current_position;
  const uint16_t length = layer.slots[static_cast<size_t>(d)].header.record_length;
  const uint8_t* stored = data.current_image.data();
  const int indexes = index_count_of(data);

  // Gives the first `done` indexes their old keys back, last first; true
  // when all of it worked.
  const auto undo = [&](int done) {
    bool ok = true;
    for (int i = done - 1; i >= 0; --i) {
      const IndexView index = view_of(layer, data.indexes[static_cast<size_t>(i)]);
      const Key old_key = make_key(layer, index, stored, length, position);
      const Key new_key = make_key(layer, index, record, length, position);
      if (same_key(layer, index, old_key, new_key)) continue;
      if (new_key.length != 0 && remove_key(layer, index.k, new_key.bytes, position) != 0) ok = false;
      if (old_key.length != 0 && ADDKEY(layer, index.k, old_key.bytes, position, kSplitHalf) != 0) ok = false;
    }
    return ok;
  };

  bool index_written = false;
  for (int i = 0; i < indexes; ++i) {
    const IndexView index = view_of(layer, data.indexes[static_cast<size_t>(i)]);
    const Key old_key = make_key(layer, index, stored, length, position);
    const Key new_key = make_key(layer, index, record, length, position);
    if (same_key(layer, index, old_key, new_key)) continue;
    index_written = true;
    if (const KeyChange changed = replace_key(layer, index.k, old_key, new_key, position);
        !changed.status.ok()) {
      const bool ok = undo(i) && changed.put_back;
      return failed_after_undo(layer, d, true, ok, in_file(changed.status, index.k));
    }
  }

  // The held node and header writes, then the record; the keys go back
  // after a failure of either. A record write that failed part-way may have
  // left a mixture of old and new bytes in the slot: the stored record goes
  // back too.
  if (Status held = write_held(layer); !held.ok()) {
    const bool ok = undo(indexes);
    return failed_after_undo(layer, d, index_written, ok, held);
  }
  // The index file on disk, the record's copy with it, before the record
  // is touched: a torn record write is then put right from the copy.
  if (copy_file != nullptr || index_written) {
    const int index_file = copy_file != nullptr ? copy_file->file_number : data.indexes[0];
    if (Status flushed = flush_file_reported(layer, index_file); !flushed.ok()) {
      const bool ok = undo(indexes);
      return failed_after_undo(layer, d, index_written, ok, in_file(flushed, index_file));
    }
  }
  if (Status written = write_record_reported(layer, d, position, record); !written.ok()) {
    bool ok = write_record_at(layer, d, position, stored) == 0;
    ok = undo(indexes) && ok;
    return failed_after_undo(layer, d, index_written, ok, in_file(written, d));
  }
  make_current(layer, d, position, record, length);
  // The index file is on disk already. Not known to be on disk after a
  // failed flush: the next start rebuilds.
  if (Status flushed = flush_written(layer, d, false); !flushed.ok()) return unsound(flushed.failure());
  return {};
}

Status rewrite(LayerState& layer, int d, const void* buffer) {
  const Result<FileControl*> found = fixed_data_file(layer, d);
  if (!found.ok()) return found.failure();
  FileControl* slot = found.value();
  const DataFileEntry& data = layer.records.data[static_cast<size_t>(d)];
  if (data.current_position == 0) return Failure{re::kNoCurrentRecord, d};
  if (buffer == nullptr) return Failure{fe::kNoBuffer, d};
  const uint8_t* record = static_cast<const uint8_t*>(buffer);
  if (record[0] == kDeleteMark) return Failure{re::kDeleteMarked, d};
  if (data.current_image.size() != slot->header.record_length) return Failure{re::kNoCurrentRecord, d};
  const Result<Rewrite> prepared = prepare_rewrite(layer, d, record);
  if (!prepared.ok()) return Failure{prepared.code(), d + 1};
  FileControl* copy_file = prepared.value().copy_file;
  return marked_update(layer, *slot, d, prepared.value().note,
                       [&] { return rewrite_record(layer, d, record, copy_file); });
}

}  // namespace

Status rewrite_set_record(LayerState& layer, int d, const void* buffer) {
  return reported_isam(layer, rewrite(layer, d, buffer));
}

int RWTREC(LayerState& layer, int d, const void* buffer) {
  return rewrite_set_record(layer, d, buffer).code();
}

}  // namespace racelog::records
