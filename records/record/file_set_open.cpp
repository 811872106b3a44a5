#include "records/record/file_set_open.h"

#include <cstring>

#include "records/file/data_file.h"
#include "records/file/file_control.h"
#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_open.h"
#include "records/file/file_transfer.h"
#include "records/index/index_file.h"
#include "records/index/index_node.h"
#include "records/record/file_set_lock.h"
#include "records/record/record_errors.h"
#include "records/record/record_layer.h"

namespace racelog::records {

namespace fe = file_error;
namespace re = record_error;

namespace {

// Whether an open failure says that the file's header is damaged: a type,
// node size, version, key length or index count that no sound file of a
// set has, or a file too short for its header. Every such index file can be
// made again from the records, and every such data file header from the
// definition; the caller then gets kInconsistent, which the start answers
// with a rebuild. A data file too short for its header is not among them:
// nothing of it is left to rebuild from.
bool header_damage(int code, bool index) {
  switch (code) {
    case fe::kBadFileType:
    case fe::kNodeTooLarge:
    case fe::kBadVersion:
    case fe::kKeyTooLong:
    case fe::kBadMember:
      return true;
    case fe::kShortRead:
    case fe::kCompacted:
      return index;
    default:
      return false;
  }
}

bool slots_closed(const LayerState& layer, int d, int index_count) {
  for (int n = d; n <= d + index_count; ++n)
    if (!is_set_file_number(layer, n) || layer.slots[static_cast<size_t>(n)].state != FileState::Closed)
      return false;
  return true;
}

// The index count of a definition, or -1 when it is out of range.
int checked_index_count(const FileSetDef& set) {
  if (set.index_count < 0 || set.index_count > kMaxSetIndexes) return -1;
  if (set.index_count > 0 && set.indexes == nullptr) return -1;
  return set.index_count;
}

// The file number a definition error is reported with before d is known.
int definition_file(const FileSetDef& set) { return set.data_file_number >= 0 ? set.data_file_number : 0; }

// Drops what registration and the current record left for the files of a
// set at data file d with index_count indexes.
void forget_set(LayerState& layer, int d, int index_count) {
  RecordTables& t = layer.records;
  if (!is_set_file_number(layer, d)) return;
  t.data[static_cast<size_t>(d)].indexes.fill(-1);
  t.data[static_cast<size_t>(d)].current_position = 0;
  for (int n = d + 1; n <= d + index_count && is_set_file_number(layer, n); ++n) {
    t.index[static_cast<size_t>(n)].data_file = -1;
    t.index[static_cast<size_t>(n)].segment_count = 0;
    t.index[static_cast<size_t>(n)].segments.fill(KeySegmentDef{-1, 0, 0});
  }
}

void close_if_open(LayerState& layer, int n) {
  if (is_set_file_number(layer, n) && layer.slots[static_cast<size_t>(n)].state != FileState::Closed &&
      layer.slots[static_cast<size_t>(n)].state != FileState::Reserved)
    close_file(layer, n);
}

// The file type a definition's data file must have.
int16_t expected_data_type(const FileSetDef& set) {
  return (set.data_file_mode & kModeVariable) ? kVariableDataFile : kFixedDataFile;
}

// Whether an entry count can be true of a file whose ends are as stated:
// never negative, and no more records than slots, no more keys than bytes
// of nodes. A count past that is damage, and counting on from it could
// overflow.
bool data_count_possible(const FileHeader& h) {
  if (h.entry_count < 0 || h.record_length == 0) return false;
  const int64_t used = int64_t{h.logical_end} + 1 - first_record_position(h.record_length);
  return used >= 0 && h.entry_count <= used / h.record_length;
}

bool index_count_possible(const FileHeader& index, const FileHeader& host) {
  if (index.entry_count < 0 || host.node_size == 0) return false;
  const int64_t area = header_area_size(host.node_size, host.additional_indexes);
  return index.entry_count <= int64_t{host.logical_end} + 1 - area;
}

// Whether the opened headers are those of this definition and can be sound.
// The layer would otherwise build keys of one length into an index of
// another, or walk the data file in slots of a length its records do not
// have. Success, or the failure with the file it concerns.
Status check_against_definition(const LayerState& layer, const FileSetDef& set, int d) {
  const FileHeader& data = layer.slots[static_cast<size_t>(d)].header;
  if (data.file_type != expected_data_type(set)) return Failure{fe::kInconsistent, d};
  if (data.file_type == kFixedDataFile &&
      (data.record_length != set.record_length || !data_count_possible(data)))
    return Failure{fe::kInconsistent, d};
  for (int i = 0; i < set.index_count; ++i) {
    const IndexDef& def = set.indexes[i];
    const FileHeader& h = layer.slots[static_cast<size_t>(d + 1 + i)].header;
    if (h.file_type != kIndexFile || h.key_length != def.key_length ||
        h.key_type != static_cast<uint8_t>(def.key_type & 0xFF) ||
        h.duplicates != static_cast<uint8_t>(def.duplicates != 0 ? 1 : 0) ||
        !index_count_possible(h, layer.slots[static_cast<size_t>(d + 1)].header))
      return Failure{fe::kInconsistent, d + 1 + i};
  }
  return {};
}

}  // namespace

namespace {
int remove_stale_temporaries(LayerState& layer, const SetFileName& data, const SetFileName& index);
}  // namespace

Result<int> data_file_number_for(LayerState& layer, FileSetDef& set) {
  set.current_data_file_number = -1;
  const int count = set.index_count;
  if (set.data_file_number >= 0) {
    const int d = set.data_file_number;
    for (int n = d; n <= d + count; ++n) {
      if (!is_set_file_number(layer, n)) return Failure{fe::kBadFileNumber, n};
      if (layer.slots[static_cast<size_t>(n)].state != FileState::Closed) return Failure{fe::kInUse, n};
    }
    return d;
  }
  const int last = static_cast<int>(layer.slots.size()) - count - 3;
  // A set that kept its lock through a close comes back to the numbers of
  // that lock.
  const SetFileName data_name(set.base_name, ".dat");
  for (int held = 0; held <= last; ++held)
    if (layer.records.data[static_cast<size_t>(held)].lock_name == data_name.text &&
        slots_closed(layer, held, count))
      return held;
  int d = 0;
  for (; d <= last; ++d)
    if (slots_closed(layer, d, count)) return d;
  return Failure{fe::kInUse, d};
}

int choose_file_numbers(LayerState& layer, FileSetDef& set) {
  return report_isam(layer, data_file_number_for(layer, set)).value_or(-1);
}

Status register_index(LayerState& layer, const FileSetDef& set, int d, int i) {
  RecordTables& t = layer.records;
  const IndexDef& def = set.indexes[i];
  const int k = d + 1 + i;
  if (!is_set_file_number(layer, k)) return Failure{fe::kBadFileNumber, k};
  if (def.segment_count < 0 || def.segment_count > kMaxIndexSegments ||
      (def.segment_count > 0 && def.segments == nullptr))
    return Failure{re::kTooManySegments, k};

  t.data[static_cast<size_t>(d)].indexes[static_cast<size_t>(i)] = static_cast<int16_t>(k);
  IndexEntry& entry = t.index[static_cast<size_t>(k)];
  entry.data_file = static_cast<int16_t>(d);
  entry.empty_byte = static_cast<uint8_t>(def.empty_byte & 0xFF);
  entry.null_key = def.null_key == 1;

  int remainder = def.key_length;
  entry.segment_count = 0;
  entry.segments.fill(KeySegmentDef{-1, 0, 0});
  for (int j = 0; j < def.segment_count; ++j) {
    const KeySegmentDef& seg = def.segments[j];
    // A negative length would let the lengths add up to the key length
    // while the key built is longer than the key buffers.
    if (seg.length < 0) return Failure{re::kKeyLengthMismatch, k};
    entry.segments[static_cast<size_t>(j)] = seg;
    entry.segment_count = j + 1;
    remainder -= seg.length;
    if ((seg.mode & 0x0F) == 3)
      layer.slots[static_cast<size_t>(d)].serial_segment_offset = static_cast<int16_t>(seg.record_offset + 1);
  }
  if (remainder != (def.duplicates == 1 ? 4 : 0)) return Failure{re::kKeyLengthMismatch, k};
  return {};
}

Result<int> begin_set_operation(LayerState& layer, FileSetDef& set) {
  set.current_data_file_number = -1;
  if (!layer.initialised) return Failure{fe::kNotInitialised, definition_file(set)};
  if (checked_index_count(set) < 0) return Failure{re::kTooManyIndexes, definition_file(set)};
  return data_file_number_for(layer, set);
}

namespace {

Status open_set(LayerState& layer, FileSetDef& set) {
  RecordTables& t = layer.records;
  const Result<int> numbered = begin_set_operation(layer, set);
  if (!numbered.ok()) return numbered.failure();
  const int d = numbered.value();
  const int count = set.index_count;

  const SetFileName data_name(set.base_name, ".dat");
  // The lock comes first: a set in another program's update in progress
  // carries the update mark, and must not be taken for damaged here. The
  // file opened must be the one locked: when the name was given to
  // another file in between (another program's creation or rebuild), the
  // lock and the open are taken again; a set that keeps changing under
  // them is in use.
  constexpr int kTries = 3;
  if (!FileControl::name_fits(data_name.text)) return Failure{fe::kNameTooLong, d};
  for (int attempt = 1;; ++attempt) {
    if (Status locked = lock_file_set(layer, d, data_name.text); !locked.ok()) return with_file(locked, d);
    if (Status opened = open_file_reported(layer, d, data_name.text, set.data_file_mode); !opened.ok()) {
      unlock_file_set(layer, d);
      if (header_damage(opened.code(), false)) return Failure{fe::kInconsistent, d, opened.system_error()};
      return with_file(opened, d);
    }
    if (lock_holds(layer, d, layer.slots[static_cast<size_t>(d)].os_handle)) break;
    close_file(layer, d);
    // The lock is on a file that no longer has the name.
    drop_file_set_lock(layer, d);
    if (attempt == kTries) return Failure{fe::kSetInUse, d};
  }

  const auto fail = [&](int code, int file) -> Failure {
    unlock_file_set(layer, d);
    t.opened_by_set[static_cast<size_t>(d)] = false;
    if (is_set_file_number(layer, d + 1)) t.opened_by_set[static_cast<size_t>(d + 1)] = false;
    set.current_data_file_number = -1;
    forget_set(layer, d, count);
    close_if_open(layer, d);
    close_if_open(layer, d + 1);
    return Failure{code, file};
  };

  if (count > 0) {
    const SetFileName index_name(set.base_name, ".idx");
    if (Status opened = open_file_reported(layer, d + 1, index_name.text, set.index_file_mode);
        !opened.ok()) {
      close_file(layer, d);
      unlock_file_set(layer, d);
      // The index can always be made again from the records.
      if (header_damage(opened.code(), true)) return Failure{fe::kInconsistent, d + 1, opened.system_error()};
      return with_file(opened, d + 1);
    }
    // An index file holding another count of indexes than the set's is
    // made again from the records like any other damaged index.
    if (layer.slots[static_cast<size_t>(d + 1)].header.additional_indexes != count - 1)
      return fail(fe::kInconsistent, d + 1);
    t.opened_by_set[static_cast<size_t>(d + 1)] = true;
  }
  if (Status fits = check_against_definition(layer, set, d); !fits.ok())
    return fail(fits.code(), fits.file());

  t.opened_by_set[static_cast<size_t>(d)] = true;
  set.current_data_file_number = static_cast<int16_t>(d);
  forget_set(layer, d, count);
  t.data[static_cast<size_t>(d)].current_image.resize(set.record_length);
  for (int i = 0; i < count; ++i)
    if (Status registered = register_index(layer, set, d, i); !registered.ok())
      return fail(registered.code(), registered.file());
  // What a creation stopped part-way left under the temporary names goes
  // now, with the set's lock held; a temporary another program holds (it
  // is creating the set) or one that is no regular file is left alone.
  const SetFileName index_name(set.base_name, ".idx");
  remove_stale_temporaries(layer, data_name.temporary(), index_name.temporary());
  return {};
}

}  // namespace

Status open_file_set(LayerState& layer, FileSetDef& set) {
  return reported_isam(layer, open_set(layer, set));
}

int OPNIFIL(LayerState& layer, FileSetDef& set) { return open_file_set(layer, set).code(); }

int close_file_set(LayerState& layer, FileSetDef& set) {
  const int d = set.current_data_file_number;
  if (d < 0 || !is_set_file_number(layer, d)) return 0;
  int first_error = 0;
  for (int n = d; n <= d + 1 && is_set_file_number(layer, n); ++n) {
    if (!layer.records.opened_by_set[static_cast<size_t>(n)]) continue;
    layer.records.opened_by_set[static_cast<size_t>(n)] = false;
    const int rc = close_file(layer, n);
    if (first_error == 0) first_error = rc;
  }
  unlock_file_set(layer, d);
  forget_set(layer, d, set.index_count);
  set.current_data_file_number = -1;
  return first_error;
}

namespace {

// Removes what a creation stopped part-way left under the temporary names.
// 56 when another program holds the temporary data file: it is creating
// the set right now.
int remove_stale_temporaries(LayerState& layer, const SetFileName& data, const SetFileName& index) {
  const bool data_seen = layer.env.exists(data.text);
  if (!data_seen && !layer.env.exists(index.text)) return 0;
  // Only a regular file there is a stale temporary: anything else under
  // the name (a FIFO, a directory, a device) is refused, not removed.
  // One gone between the look and the probe (another creator renamed it
  // into place) is no refusal.
  for (const SetFileName* name : {&data, &index}) {
    if (!layer.env.exists(name->text)) continue;
    const int probe = layer.noted(layer.env.open_read_only(name->text)).handle();
    if (probe < 0 && !layer.env.exists(name->text)) continue;
    if (probe < 0) return fe::kCannotOpenExisting;
    layer.noted(layer.env.close(probe));
  }
  const int held = layer.noted(layer.env.lock(data.text)).handle();
  if (held == FileEnv::kLocked) return fe::kSetInUse;
  // A data temporary seen here and gone by the lock was put in place by
  // the creation that holds it: the index temporary is that creation's
  // own, on its way to its name.
  if (held < 0 && data_seen && !layer.env.exists(data.text)) return 0;
  layer.noted(layer.env.remove(data.text));
  layer.noted(layer.env.remove(index.text));
  if (held >= 0) layer.noted(layer.env.unlock(held));
  return 0;
}

// Whether the name still names the file open in slot n.
bool names_own_file(LayerState& layer, int n, const char* name) {
  const int probe = layer.noted(layer.env.open_read_only(name)).handle();
  if (probe < 0) return false;
  const bool same = layer.env.same_file(layer.slots[static_cast<size_t>(n)].os_handle, probe);
  layer.noted(layer.env.close(probe));
  return same;
}

// Gives slot n and its additional index slots the name the file now has.
void rename_slots(LayerState& layer, int n, int members, const char* name) {
  for (int k = n; k <= n + members && is_set_file_number(layer, k); ++k)
    layer.slots[static_cast<size_t>(k)].set_name(name);
}

}  // namespace

namespace {

// The files of a set that CREIFIL makes, under their own names and the
// temporary ones they are made under.
struct SetNames {
  explicit SetNames(const FileSetDef& set)
      : data(set.base_name, ".dat"),
        index(set.base_name, ".idx"),
        data_temporary(data.temporary()),
        index_temporary(index.temporary()) {}
  SetFileName data, index, data_temporary, index_temporary;
};

// Takes a half-made set away: both files are closed and removed, under
// whatever names they have by then, and the lock is given up. A data file
// that no longer has its name (another program took it away) is closed
// only: the name may be that program's file by now. Returns the failure.
Failure abandon_creation(LayerState& layer, FileSetDef& set, int d, Failure failure, bool data_named = true) {
  RecordTables& t = layer.records;
  set.current_data_file_number = -1;
  forget_set(layer, d, set.index_count);
  for (int n = d; n <= d + 1 && is_set_file_number(layer, n); ++n) {
    t.opened_by_set[static_cast<size_t>(n)] = false;
    FileControl& slot = layer.slots[static_cast<size_t>(n)];
    if (slot.state != FileState::Open && slot.state != FileState::Parked) continue;
    char name[kNameFieldSize];
    std::memcpy(name, slot.name, sizeof name);
    close_file(layer, n);
    if (n != d || data_named) layer.noted(layer.env.remove(name));
  }
  // The file the lock was taken on is gone.
  drop_file_set_lock(layer, d);
  return failure;
}

// Makes the index file under its temporary name with every index of the
// set, registered. Success, or the failure with the file it concerns.
Status create_set_indexes(LayerState& layer, const FileSetDef& set, int d, const SetNames& names) {
  RecordTables& t = layer.records;
  const int count = set.index_count;
  if (count > 0) {
    const IndexDef& first = set.indexes[0];
    if (layer.env.exists(names.index.text)) return Failure{fe::kIndexExists, d + 1};
    if (Status made = create_index_file_reported(layer, d + 1, names.index_temporary.text, first.key_length,
                                                 first.key_type & 0xFF, first.duplicates, count - 1,
                                                 set.index_extension, set.index_file_mode);
        !made.ok())
      return with_file(made, d + 1);
    if (Status registered = register_index(layer, set, d, 0); !registered.ok()) return registered;
    t.opened_by_set[static_cast<size_t>(d + 1)] = true;
  }
  t.opened_by_set[static_cast<size_t>(d)] = true;
  for (int i = 1; i < count; ++i) {
    const IndexDef& def = set.indexes[i];
    if (Status made = create_member_index_reported(layer, d + 1, def.key_length, def.key_type & 0xFF,
                                                   def.duplicates, i);
        !made.ok())
      return with_file(made, d + 1 + i);
    if (Status registered = register_index(layer, set, d, i); !registered.ok()) return registered;
  }
  return {};
}

// Flushes both files, renames the data file and then the index file into
// place, and flushes the directory. Success, or the failure with its file.
Status put_set_in_place(LayerState& layer, const FileSetDef& set, int d, const SetNames& names) {
  const int count = set.index_count;
  if (Status flushed = flush_file_reported(layer, d); !flushed.ok()) return with_file(flushed, d);
  if (count > 0) {
    if (Status flushed = flush_file_reported(layer, d + 1); !flushed.ok()) return with_file(flushed, d + 1);
  }
  const SystemAnswer data_renamed =
      layer.noted(layer.env.rename_new(names.data_temporary.text, names.data.text));
  if (data_renamed.value != 0)
    return Failure{data_renamed.value == FileEnv::kAlreadyExists ? fe::kDataExists : fe::kCannotCreateData, d,
                   data_renamed.error};
  rename_slots(layer, d, 0, names.data.text);
  // The lock went with the file; it now names the set's data file.
  layer.records.data[static_cast<size_t>(d)].lock_name = names.data.text;
  // The data file's name lasts before the index file takes its own: the
  // index file under its name beside no data file would look like a set
  // whose data file was lost, which no start can create or rebuild.
  if (const SystemAnswer listed = layer.noted(layer.env.flush_directory(names.data.text)); listed.value != 0)
    return Failure{fe::kCannotCreateData, d, listed.error};
  if (count > 0) {
    const SystemAnswer index_renamed =
        layer.noted(layer.env.rename_new(names.index_temporary.text, names.index.text));
    if (index_renamed.value != 0)
      return Failure{
          index_renamed.value == FileEnv::kAlreadyExists ? fe::kIndexExists : fe::kCannotCreateIndex, d + 1,
          index_renamed.error};
    rename_slots(layer, d + 1, count - 1, names.index.text);
  }
  if (const SystemAnswer listed = layer.noted(layer.env.flush_directory(names.data.text)); listed.value != 0)
    return Failure{fe::kCannotCreateData, d, listed.error};
  return {};
}

Status create_set(LayerState& layer, FileSetDef& set) {
  const Result<int> numbered = begin_set_operation(layer, set);
  if (!numbered.ok()) return numbered.failure();
  const int d = numbered.value();

  const SetNames names(set);
  // An existing file is never overwritten, nor is the creation begun.
  if (layer.env.exists(names.data.text)) return Failure{fe::kDataExists, d};
  if (int rc = remove_stale_temporaries(layer, names.data_temporary, names.index_temporary))
    return Failure{rc, d};
  if (Status made = create_data_file_reported(layer, d, names.data_temporary.text, set.record_length,
                                              set.data_extension, set.data_file_mode);
      !made.ok())
    return with_file(made, d);
  set.current_data_file_number = static_cast<int16_t>(d);
  forget_set(layer, d, set.index_count);
  layer.records.data[static_cast<size_t>(d)].current_image.resize(set.record_length);

  // Held from here until the set is closed: the lock stays with the file
  // when it is renamed. Until it is taken, another program's creation may
  // take the new temporary for a stale one, remove it and make its own
  // under the name: then the lock cannot be taken, or is taken on that
  // program's file. This creation has lost its file, like a race lost at
  // the renames; the other program's file is left alone.
  const Status locked = lock_file_set(layer, d, names.data_temporary.text);
  if (!locked.ok() || !lock_holds(layer, d, layer.slots[static_cast<size_t>(d)].os_handle)) {
    if (!locked.ok() && names_own_file(layer, d, names.data_temporary.text))
      return abandon_creation(layer, set, d, with_file(locked, d));
    // A lock on the other program's file is not this creation's to keep.
    drop_file_set_lock(layer, d);
    const int lost = locked.code() == fe::kSetInUse ? fe::kSetInUse : fe::kCannotOpen;
    return abandon_creation(layer, set, d, Failure{lost, d}, false);
  }
  if (Status made = create_set_indexes(layer, set, d, names); !made.ok())
    return abandon_creation(layer, set, d, made.failure());
  // Complete on disk before either file takes its name.
  if (Status placed = put_set_in_place(layer, set, d, names); !placed.ok())
    return abandon_creation(layer, set, d, placed.failure());
  return {};
}

}  // namespace

Status create_file_set(LayerState& layer, FileSetDef& set) {
  return reported_isam(layer, create_set(layer, set));
}

int CREIFIL(LayerState& layer, FileSetDef& set) { return create_file_set(layer, set).code(); }

}  // namespace racelog::records
