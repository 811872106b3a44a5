#include "records/rebuild/rebuild.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "records/file/data_file.h"
#include "records/base/endian.h"
#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/file_parking.h"
#include "records/file/file_slot.h"
#include "records/file/file_transfer.h"
#include "records/index/index_file.h"
#include "records/file/save_note.h"
#include "records/file/slot_scan.h"
#include "records/index/index_bulk_load.h"
#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/mapped_memory.h"
#include "records/rebuild/kept_key_store.h"
#include "records/rebuild/rebuild_batch.h"
#include "records/record/file_set_lock.h"
#include "records/rebuild/foreign_file.h"
#include "records/record/file_set_open.h"
#include "records/record/record_errors.h"
#include "records/record/record_layer.h"

namespace racelog::records {

namespace fe = file_error;
namespace rbe = rebuild_error;

namespace {

constexpr int kMarksEvery = 128;  // one "d" per 128 slots, one "i" per 128 keys
constexpr int kLookAhead = 8;     // keys whose descents run ahead of the one going in

// The keys of one index, built during the data walk in file order, so that
// its load need not read the data file again: 4 + key length bytes for
// each active record with a key, growing with the records up to the budget
// (rebuild.h), and given back piece by piece as the load takes them.
struct KeptKeys {
  bool kept = false;  // else the load builds its keys from the data file
  int key_length = 0;
  KeyRecipe recipe;
  std::array<uint8_t, kMaxKeyLength> built{};
  KeptKeyStore store;
  void drop() {
    kept = false;
    store.clear();
  }
};

class Rebuild {
 public:
  Rebuild(LayerState& layer, FileSetDef& set, IndexLoad load, size_t kept_keys_budget)
      : layer_(layer), set_(set), load_(load), kept_keys_budget_(kept_keys_budget) {}

  Status run();

 private:
  // The batch area and the record buffer: 0, kNoBatchArea or kNoRecordBuffer.
  int take_buffers();
  void release_buffers();
  // Each step returns success or the failure with the file it concerns.
  // The data file, then every index, then the close that clears the mark.
  Status rebuild_files();
  // Refuses a data or index file that cannot be the set's (foreign_file.h).
  Status judge_files();
  Status rebuild_data_file();
  // Opens the data file by hand into slot and reads its header.
  Status open_data_file(FileControl& slot);
  // Mends what older formats and an interrupted program leave in a data
  // file's header; true when the header is to be written back.
  bool repair_header(FileHeader& h);
  // Settles the header with the definition (a dialogue where they differ)
  // and refuses what cannot be walked; true when it changes what is to be
  // written.
  Result<bool> settle_with_definition(FileHeader& h);
  int walk_data_slots(FileControl& slot, int record_length);
  // Puts right the one slot that a record operation stopped part-way may
  // have left torn, from the note beside the update mark (save_note.h),
  // then clears the note.
  int finish_interrupted_operation(FileControl& slot);
  Result<bool> take_back_add(FileControl& slot, const SaveNote& note, bool whole_new);
  Result<bool> restore_rewrite(FileControl& slot, const SaveNote& note);
  // Which indexes have their keys kept from the walk; then, for each active
  // record of the walk, its keys.
  void begin_keeping_keys();
  void keep_keys(const uint8_t* record, int record_length, int32_t position);
  Status rebuild_index_file();
  Status reload_additional_index(int i);
  Status load_index(int i);
  // The index file of host carries the update mark, on disk, while an index
  // of it is loaded: a stop in between leaves it to be rebuilt again.
  Status mark_index_loading(int host);
  Status unmark_index_loaded(int host);
  Status add_batch(int b, int x, const IndexDef& def, RebuildBatch& batch, IndexBulkLoad& bulk);
  // After a failure: the files closed unwritten, a begun index deleted, the
  // lock given up; returns the failure.
  Failure give_up(Failure failure);

  void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ask_yes_no();
  // Shows where header and definition differ and asks which value stands;
  // true when the definition's is to replace the header's.
  bool discrepancy(const char* quantity, long header_value, long definition_value);
  static Failure fail(int code, int file) { return Failure{code, file}; }
  // The failure of a file-level building block (a transfer, a header
  // write), passed on as the rebuild's: reported to the file level as an
  // operation's would be (file_level.h).
  Failure block_failed(int code, int file) { return Failure{report_failure(layer_, code), file}; }

  LayerState& layer_;
  FileSetDef& set_;
  IndexLoad load_;
  size_t kept_keys_budget_;
  int d_ = -1;
  std::string data_name_;
  std::string index_name_;
  std::vector<uint8_t> batch_area_;
  std::vector<uint8_t> record_;
  int rejected_ = 0;     // duplicate keys rejected in the index being loaded
  long key_counter_ = 0; // keys handled in the index being loaded
  bool index_recreated_ = false;  // the index file on disk is this rebuild's
  std::vector<uint8_t> largest_key_;  // largest key of the earlier batches
  std::vector<KeptKeys> kept_;        // one per index of the set
  MemoryPool pool_;                   // loaded keys' pieces, for the nodes
  size_t kept_bytes_ = 0;
};

void Rebuild::say(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) layer_.console.write(std::string_view(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)));
}

bool Rebuild::ask_yes_no() {
  std::string line;
  for (;;) {
    // Input that has ended cannot answer: the header keeps its own value.
    if (!layer_.console.read_line(line)) return false;
    if (!line.empty() && (line[0] == 'y' || line[0] == 'Y')) return true;
    if (!line.empty() && (line[0] == 'n' || line[0] == 'N')) return false;
    say("Improper choice. Try again (y or n)>> ");
  }
}

bool Rebuild::discrepancy(const char* quantity, long header_value, long definition_value) {
  if (header_value == definition_value) return false;
  say("\n\nWARNING: %s discrepancy.", quantity);
  say("\nParameter file %s = %ld", quantity, definition_value);
  say("\n        Header %s = %ld", quantity, header_value);
  say("\n\nUse parameter file value? (y or n)>> ");
  return ask_yes_no();
}

Status Rebuild::run() {
  const Result<int> numbered = begin_set_operation(layer_, set_);
  if (!numbered.ok()) {
    d_ = -1;
    return numbered.failure();
  }
  d_ = numbered.value();
  if (int rc = take_buffers()) return fail(rc, d_);
  data_name_ = SetFileName(set_.base_name, ".dat").text;
  index_name_ = SetFileName(set_.base_name, ".idx").text;
  set_.current_data_file_number = static_cast<int16_t>(d_);

  // Held for the whole rebuild: another program must not open the set
  // while it is marked, nor rebuild it at the same time.
  if (int rc = lock_file_set(layer_, d_, data_name_.c_str())) {
    release_buffers();
    set_.current_data_file_number = -1;
    return fail(rc, d_);
  }
  // Nothing is mended in a file that is not the set's.
  if (Status judged = judge_files(); !judged.ok()) {
    release_buffers();
    set_.current_data_file_number = -1;
    unlock_file_set(layer_, d_);
    return judged.failure();
  }
  const Status rebuilt = rebuild_files();
  release_buffers();
  set_.current_data_file_number = -1;
  if (!rebuilt.ok()) return give_up(rebuilt.failure());
  unlock_file_set(layer_, d_);
  return {};
}

Status Rebuild::judge_files() {
  if (judge_data_file(layer_.env, data_name_.c_str(), set_) == Kinship::kForeign)
    return fail(rbe::kForeignFile, d_);
  if (set_.index_count > 0 &&
      judge_index_file(layer_.env, index_name_.c_str(), set_, layer_.node_size) == Kinship::kForeign)
    return fail(rbe::kForeignFile, d_ + 1);
  return {};
}

int Rebuild::take_buffers() {
  try {
    batch_area_.assign(kBatchAreaSize, 0);
  } catch (const std::bad_alloc&) {
    return rbe::kNoBatchArea;
  }
  try {
    record_.assign(set_.record_length, 0);
  } catch (const std::bad_alloc&) {
    batch_area_ = {};
    return rbe::kNoRecordBuffer;
  }
  return 0;
}

void Rebuild::release_buffers() {
  batch_area_ = {};
  record_ = {};
}

Status Rebuild::rebuild_files() {
  if (Status s = rebuild_data_file(); !s.ok()) return s;
  if (set_.index_count > 0) {
    if (Status registered = register_index(layer_, set_, d_, 0); !registered.ok()) return registered;
    if (Status s = rebuild_index_file(); !s.ok()) return s;
    for (int i = 1; i < set_.index_count; ++i) {
      if (Status registered = register_index(layer_, set_, d_, i); !registered.ok()) return registered;
      if (Status s = reload_additional_index(i); !s.ok()) return s;
    }
  }
  // The data file keeps its update mark until every index is loaded and on
  // disk; closing it now clears the mark.
  if (int rc = close_file(layer_, d_)) return fail(rc, d_);
  return {};
}

Failure Rebuild::give_up(Failure failure) {
  // Nothing is written on the way out: a data file stopped in its walk
  // keeps the update mark and is met as damaged again.
  abandon_file(layer_, d_);
  abandon_file(layer_, d_ + 1);
  // A half-loaded index would open as sound without all its keys; without
  // it the next start finds the index missing and rebuilds again.
  if (index_recreated_) layer_.env.remove(index_name_.c_str());
  unlock_file_set(layer_, d_);
  return failure;
}

Status Rebuild::rebuild_data_file() {
  say("\n\nExamining data file %s.", data_name_.c_str());
  FileControl& slot = layer_.slots[static_cast<size_t>(d_)];
  if (Status s = open_data_file(slot); !s.ok()) return s;
  FileHeader& h = slot.header;
  const bool repaired = repair_header(h);
  const Result<bool> settled = settle_with_definition(h);
  if (!settled.ok()) return settled.failure();
  if (repaired || settled.value()) {
    if (int rc = write_headers(layer_, slot)) return block_failed(rc, d_);
  }

  if (int rc = finish_interrupted_operation(slot)) return block_failed(rc, d_);

  say("\n\nRebuilding data file.\n");
  h.version = kFormatVersion;
  h.update_mark = kMarkRebuilding;
  h.entry_count = 0;
  if (int rc = write_headers(layer_, slot)) return block_failed(rc, d_);
  begin_keeping_keys();
  if (int rc = walk_data_slots(slot, h.record_length)) return block_failed(rc, d_);
  say("\nData file rebuild complete (%ld bytes", static_cast<long>(h.logical_end) + 1);
  say(" / %ld active records).", static_cast<long>(h.entry_count));
  // The rebuilt header goes to disk still marked; the file stays open, and
  // marked, while its indexes are loaded (see run).
  if (int rc = write_headers(layer_, slot)) return block_failed(rc, d_);
  if (int rc = flush_file(layer_, d_)) return fail(rc, d_);
  return {};
}

Status Rebuild::open_data_file(FileControl& slot) {
  if (slot.state != FileState::Closed) return fail(fe::kNotOpen, d_);
  if (!FileControl::name_fits(data_name_)) return fail(fe::kNameTooLong, d_);

  // Opened by hand: open_file would refuse the very marks this repairs.
  const bool counted = (set_.data_file_mode & kModeKeptOpen) == 0;
  if (int rc = open_slot_file(layer_, d_, data_name_, counted)) return fail(rc, d_);
  slot.state = FileState::Open;
  slot.clear_key_fields();
  slot.serial_segment_offset = 0;
  uint8_t block[kHeaderSize];
  if (int rc = read_at(layer_, slot, 0, block, kHeaderSize)) {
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
  if (discrepancy("data record length", h.record_length, set_.record_length)) h.record_length = set_.record_length;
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
      if (int rc = write_at(layer_, slot, position, record, record_length)) return rc;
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
      if (int rc = write_at(layer_, slot, kHeaderSize, zeros.data(), static_cast<int>(zeros.size())))
        return rc;
    }
  }
  return 0;
}

int Rebuild::finish_interrupted_operation(FileControl& slot) {
  const FileHeader& h = slot.header;
  if (h.update_mark == 0 || h.update_mark == kMarkCompacted) return 0;
  uint8_t bytes[kSaveNoteSize];
  const Result<int> got = read_up_to(layer_, slot, kSaveNoteAt, bytes, kSaveNoteSize);
  if (!got.ok()) return got.code();
  SaveNote note;
  if (got.value() < kSaveNoteSize || !SaveNote::decode(bytes, note)) return 0;
  const int64_t first = first_record_position(h.record_length);
  const bool slot_start = note.position >= first && (note.position - first) % h.record_length == 0;
  bool wrote = false;
  if (note.record_length == h.record_length && slot_start) {
    const Result<int> whole = read_up_to(layer_, slot, note.position, record_.data(), h.record_length);
    if (!whole.ok()) return whole.code();
    const bool is_whole = whole.value() == h.record_length;
    const uint32_t sum = is_whole ? crc_of(record_.data(), h.record_length) : 0;
    Result<bool> put_right = false;
    if (note.kind == SaveNote::kAdd) {
      put_right = take_back_add(slot, note, is_whole && sum == note.new_sum);
    } else if (!is_whole || (sum != note.new_sum && sum != note.old_sum)) {
      put_right = restore_rewrite(slot, note);
    }
    if (!put_right.ok()) return put_right.code();
    wrote = put_right.value();
  }
  // What was put right is on disk before the note goes.
  if (wrote && layer_.env.flush(slot.os_handle) != 0) return Failure{fe::kShortWrite};
  const uint8_t cleared[kSaveNoteSize] = {};
  return write_at(layer_, slot, kSaveNoteAt, cleared, kSaveNoteSize);
}

Result<bool> Rebuild::take_back_add(FileControl& slot, const SaveNote& note, bool whole_new) {
  // The slot of the add keeps its record only when it is whole; every other
  // slot that the add may have written, or reserved by a fill that may not
  // have reached the disk, is free: none held a record before it.
  const int record_length = slot.header.record_length;
  const int64_t first = first_record_position(static_cast<uint16_t>(record_length));
  bool wrote = false;
  // Frees the slot at `at` unless it is past the end of the file or free.
  // Whether it is past the end, or the failure.
  const auto free_slot = [&](int64_t at) -> Result<bool> {
    uint8_t mark = 0;
    const Result<int> got = read_up_to(layer_, slot, static_cast<int32_t>(at), &mark, 1);
    if (!got.ok()) return got.failure();
    if (got.value() == 0) return true;
    if (mark == kDeleteMark) return false;
    wrote = true;
    if (int rc = write_at(layer_, slot, static_cast<int32_t>(at), &kDeleteMark, 1)) return Failure{rc};
    return false;
  };
  if (!whole_new) {
    if (const Result<bool> freed = free_slot(note.position); !freed.ok()) return freed.failure();
  }
  int64_t at = first;
  if (note.logical_end >= first) at += (int64_t{note.logical_end} + 1 - first + record_length - 1) / record_length * record_length;
  for (; at <= INT32_MAX - record_length; at += record_length) {
    if (at == note.position) continue;
    const Result<bool> past_end = free_slot(at);
    if (!past_end.ok()) return past_end.failure();
    if (past_end.value()) break;
  }
  return wrote;
}

Result<bool> Rebuild::restore_rewrite(FileControl& slot, const SaveNote& note) {
  const int record_length = slot.header.record_length;
  bool restored = false;
  if (note.copy_in_index && note.copy_at >= kHeaderSize) {
    const int handle = layer_.env.open_read_only(index_name_.c_str());
    if (handle >= 0) {
      restored = layer_.env.read_at(handle, note.copy_at, record_.data(), static_cast<size_t>(record_length)) ==
                     record_length &&
                 crc_of(record_.data(), static_cast<size_t>(record_length)) == note.new_sum;
      layer_.env.close(handle);
    }
  }
  if (!restored) {
    say("\nRecord at offset %ld was left part-written by a stop during its rewrite, and no whole copy of"
        " it was found: it is kept as it is, and may be wrong.",
        static_cast<long>(note.position));
    return false;
  }
  if (int rc = write_at(layer_, slot, note.position, record_.data(), record_length)) return Failure{rc};
  return true;
}

void Rebuild::begin_keeping_keys() {
  kept_bytes_ = 0;
  kept_.clear();
  kept_.resize(static_cast<size_t>(std::max(0, static_cast<int>(set_.index_count))));
  for (size_t i = 0; i < kept_.size(); ++i) {
    const IndexDef& def = set_.indexes[i];
    KeptKeys& k = kept_[i];
    // An index whose load would refuse its key length is not kept for.
    k.kept = def.key_length >= 1 && def.key_length <= kMaxKeyLength;
    k.key_length = def.key_length;
    k.recipe = key_recipe_of(def);
    if (k.kept) k.store = KeptKeyStore(def.key_length);
  }
}

void Rebuild::keep_keys(const uint8_t* record, int record_length, int32_t position) {
  for (KeptKeys& k : kept_) {
    if (!k.kept) continue;
    const int length = build_key_bytes(k.recipe, {record, static_cast<size_t>(record_length)},
                                       static_cast<size_t>(record_length), position, k.built);
    // A key that cannot be built stops the program in the index's own load,
    // as it would without the walk's keys.
    if (length == kUnbuildableKey) {
      kept_bytes_ -= k.store.count() * (static_cast<size_t>(k.key_length) + sizeof(int32_t));
      k.drop();
      continue;
    }
    if (length == 0) continue;  // a null key has no entry
    kept_bytes_ += static_cast<size_t>(k.key_length) + sizeof(int32_t);
    if (kept_bytes_ > kept_keys_budget_ || !k.store.push(position, k.built.data())) {
      for (KeptKeys& all : kept_) all.drop();
      return;
    }
  }
}

Status Rebuild::rebuild_index_file() {
  const int x = d_ + 1;
  const IndexDef& def = set_.indexes[0];
  say("\n\nExamining index file %s.", index_name_.c_str());
  say("\n\nRebuilding index file ");
  // A file that is there but cannot be opened is not ours to delete.
  const int existing = layer_.env.open_existing(index_name_.c_str());
  if (existing == FileEnv::kNotOpenable) return fail(fe::kCannotOpenExisting, x);
  if (existing >= 0) layer_.env.close(existing);
  // The new index file gets the old one's permissions (the creation gives
  // the owner's read and write alone), as the data file keeps its own.
  const int bits = existing >= 0 ? layer_.env.permissions(index_name_.c_str()) : -1;
  layer_.env.remove(index_name_.c_str());  // a missing file is what we expect
  if (int rc = create_index_file(layer_, x, index_name_, def.key_length, def.key_type, def.duplicates,
                                 set_.index_count - 1, set_.index_extension, set_.index_file_mode))
    return fail(rc, x);
  index_recreated_ = true;
  if (bits >= 0) layer_.env.set_permissions(index_name_.c_str(), bits);
  // The old index file's removal and the new one's creation last before
  // the data file's mark can be cleared: else a power cut could bring the
  // old index back beside a data file that no longer says it is rebuilt.
  if (layer_.env.flush_directory(index_name_.c_str()) != 0) return fail(fe::kCannotCreateIndex, x);
  if (Status s = mark_index_loading(x); !s.ok()) return s;
  if (Status s = load_index(0); !s.ok()) return s;
  say("\nIndex file rebuild complete (%ld entries).", static_cast<long>(layer_.slots[static_cast<size_t>(x)].header.entry_count));
  if (Status s = unmark_index_loaded(x); !s.ok()) return s;
  if (int rc = close_file(layer_, x)) return fail(rc, x);
  return {};
}

Status Rebuild::mark_index_loading(int host) {
  FileControl& slot = layer_.slots[static_cast<size_t>(host)];
  slot.header.update_mark = kMarkRebuilding;
  if (int rc = write_headers(layer_, slot)) return block_failed(rc, host);
  if (int rc = flush_file(layer_, host)) return fail(rc, host);
  return {};
}

Status Rebuild::unmark_index_loaded(int host) {
  if (int rc = flush_file(layer_, host)) return fail(rc, host);
  FileControl& slot = layer_.slots[static_cast<size_t>(host)];
  slot.header.update_mark = 0;
  if (int rc = write_headers(layer_, slot)) return block_failed(rc, host);
  slot.header_unflushed = true;  // flushed by the close
  return {};
}

Status Rebuild::reload_additional_index(int i) {
  const int host = d_ + 1;
  const int x = host + i;
  const IndexDef& def = set_.indexes[i];
  say("\n\nRebuilding additional index #%d ", i);
  if (int rc = open_file(layer_, host, index_name_, set_.index_file_mode)) return fail(rc, host);
  if (i < 1 || i > layer_.slots[static_cast<size_t>(host)].header.additional_indexes) return fail(fe::kBadMember, host);
  layer_.slots[static_cast<size_t>(x)].state = FileState::Reserved;
  if (Status s = mark_index_loading(host); !s.ok()) return s;
  if (int rc = create_member_index(layer_, host, def.key_length, def.key_type, def.duplicates, i))
    return fail(rc, x);
  if (Status s = load_index(i); !s.ok()) return s;
  say("\nAdditional index member rebuild complete (%ld entries).",
      static_cast<long>(layer_.slots[static_cast<size_t>(x)].header.entry_count));
  if (Status s = unmark_index_loaded(host); !s.ok()) return s;
  if (int rc = close_file(layer_, host)) return fail(rc, host);
  return {};
}

Status Rebuild::load_index(int i) {
  const int x = d_ + 1 + i;
  const IndexDef& def = set_.indexes[i];
  // The data file is open, and marked, since its own rebuild.
  const FileHeader& h = layer_.slots[static_cast<size_t>(d_)].header;
  const int key_length = def.key_length;
  if (key_length < 1 || key_length > kMaxKeyLength) return fail(fe::kKeyTooLong, x);
  RebuildBatch batch(batch_area_, key_length, def.key_type);
  say("with Batch Size = %u.\n", static_cast<unsigned>(batch.capacity()));

  const KeyRecipe recipe = key_recipe_of(def);
  uint8_t key[kMaxKeyLength];
  rejected_ = 0;
  key_counter_ = 0;
  int b = 0;
  const int record_length = h.record_length;
  // The kept keys' memory, once loaded, holds the load's nodes.
  IndexBulkLoad bulk(layer_, x, &pool_);
  // The keys in file order, into batches. A batch's failure is kept here
  // with its file; the walk that called sees only its code.
  Status batch_failed;
  const auto add_key = [&](int32_t position, const uint8_t* entry_key) -> int {
    if (batch.full()) {
      batch_failed = add_batch(++b, x, def, batch, bulk);
      if (!batch_failed.ok()) return batch_failed.code();
      batch.clear();
    }
    batch.add(position, entry_key);
    return 0;
  };
  const auto stopped = [&](int rc) -> Status { return batch_failed.ok() ? fail(rc, 0) : batch_failed; };
  KeptKeys* kept = static_cast<size_t>(i) < kept_.size() && kept_[static_cast<size_t>(i)].kept ? &kept_[static_cast<size_t>(i)] : nullptr;
  if (kept != nullptr) {
    const int rc = kept->store.drain(add_key, pool_);
    kept->drop();
    if (rc != 0) return stopped(rc);
  } else {
    SlotScan scan(layer_, layer_.slots[static_cast<size_t>(d_)], record_length, first_record_position(h.record_length),
                  static_cast<int64_t>(h.logical_end) - 1, SlotScan::End::kShortIsError);
    for (;;) {
      const Result<bool> moved = scan.next();
      if (!moved.ok()) return block_failed(moved.code(), d_);
      if (!moved.value()) break;
      const int32_t position = scan.position();
      const uint8_t* record = scan.record();
      if (record[0] == kDeleteMark) continue;
      const int length = build_key(layer_, recipe, {record, static_cast<size_t>(record_length)},
                                   static_cast<size_t>(record_length), position, key);
      if (length == 0) continue;  // a null key has no entry
      if (int rc = add_key(position, key)) return stopped(rc);
    }
  }
  if (batch.count() > 0) {
    if (Status s = add_batch(++b, x, def, batch, bulk); !s.ok()) return s;
  }
  // The nodes, then the headers, written once and flushed: from here on the
  // index file on disk holds the whole load.
  pool_.clear();
  if (int rc = bulk.finish()) return fail(rc, x);
  if (rejected_ > 0) {
    say("\nWARNING: %d record(s) contained rejected duplicate key values.\n", rejected_);
    say("\nPress RETURN to continue ...");
    std::string line;
    layer_.console.read_line(line);  // its content, or the end of input, does not matter
  }
  return {};
}

Status Rebuild::add_batch(int b, int x, const IndexDef& def, RebuildBatch& batch, IndexBulkLoad& bulk) {
  const int key_length = def.key_length;
  if (def.duplicates) batch.sort_distinct(layer_);  // every key ends with its position
  else batch.sort(layer_);
  const uint8_t* smallest = batch.key_of(batch.element_at(0));
  const uint8_t* largest = batch.key_of(batch.element_at(batch.count() - 1));
  // Keys that arrive in ascending order fill nodes to six sevenths.
  int split_mode = kSplitAscending;
  if (b > 1 && compare_keys(layer_, largest_key_.data(), smallest, key_length, def.key_type) > 0)
    split_mode = kSplitHalf;
  if (b == 1 || compare_keys(layer_, largest, largest_key_.data(), key_length, def.key_type) > 0)
    largest_key_.assign(largest, largest + key_length);

  // The descents of the next few keys go on while each key goes in.
  if (load_ == IndexLoad::kBulk) {
    for (int i = 0; i < kLookAhead && i < batch.count(); ++i) bulk.expect(batch.key_of(batch.element_at(i)));
  }
  for (int i = 0; i < batch.count(); ++i) {
    if (load_ == IndexLoad::kBulk && i + kLookAhead < batch.count())
      bulk.expect(batch.key_of(batch.element_at(i + kLookAhead)));
    const int e = batch.element_at(i);
    const int32_t position = batch.position_of(e);
    const uint8_t* key = batch.key_of(e);
    const int rc = load_ == IndexLoad::kBulk ? bulk.add(key, position, split_mode)
                                             : ADDKEY(layer_, x, key, position, split_mode);
    if (rc == index_error::kKeyExists) {
      say("\nDuplicate key rejected for record at offset %lxx [", static_cast<unsigned long>(position));
      for (int k = 0; k < key_length; ++k) say("%02x", key[k]);
      say("]\n");
      ++rejected_;
    } else if (rc != 0) {
      say("\nADDKEY terminating with code %d", rc);
      return fail(rc, x);
    }
    if (++key_counter_ % kMarksEvery == 0) say("i");
  }
  say(" B%d ", b);
  return {};
}

}  // namespace

int RBLIFIL(LayerState& layer, FileSetDef& set) { return RBLIFIL(layer, set, IndexLoad::kBulk); }

int RBLIFIL(LayerState& layer, FileSetDef& set, IndexLoad load, size_t kept_keys_budget) {
  Rebuild rebuild(layer, set, load, kept_keys_budget);
  return report_isam(layer, rebuild.run(), OnSuccess::kFileCleared);
}

}  // namespace racelog::records
