/*
 * Uses the save note left in a data file whose header is still marked to settle the one add or
 * rewrite that a stop cut short. The checksum of the record now in the noted slot decides the
 * course: an add is kept or freed together with the unused slots after it, while a rewrite that
 * matches neither checksum is replaced by the copy in the index file. The note is cleared last, so
 * a failure before that leaves it for another attempt.
 */
#include <cstring>

#include "records/file/file_env.h"
#include "records/file/file_transfer.h"
#include "records/rebuild/rebuild_run.h"

namespace racelog::records::rebuild_steps {

int Rebuild::finish_interrupted_operation(FileControl& slot) {
  const FileHeader& h = slot.header;
  if (h.update_mark == 0 || h.update_mark == kMarkCompacted) return 0;
  uint8_t bytes[kSaveNoteSize];
  const Result<int> got = read_up_to(layer_, slot, kSaveNoteAt, bytes, kSaveNoteSize);
  if (!got.ok()) return got.code();
  SaveNote note;
  // A short or undecodable note gives nothing to act on, so the file is left untouched and this
  // counts as success.
  if (got.value() < kSaveNoteSize || !SaveNote::decode(bytes, note)) return 0;
  const int64_t first = first_record_position(h.record_length);
  // The position must fall exactly on a slot boundary, or a later write would land inside some
  // other record.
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
      // Matching either checksum means the slot holds the complete new or the complete old record,
      // so only a mixture of the two comes here.
      put_right = restore_rewrite(slot, note);
    }
    if (!put_right.ok()) return put_right.code();
    wrote = put_right.value();
  }
  // What was put right is on disk before the note goes.
  if (wrote && layer_.noted(layer_.env.flush(slot.os_handle)).value != 0) return Failure{fe::kShortWrite};
  // The note also goes when it did not fit the file or no copy was found, so the same note is not
  // acted on twice.
  const uint8_t cleared[kSaveNoteSize] = {};
  return write_at(layer_, slot, kSaveNoteAt, cleared, kSaveNoteSize).code();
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
    if (Status written = write_at(layer_, slot, static_cast<int32_t>(at), &kDeleteMark, 1); !written.ok())
      return written.failure();
    return false;
  };
  if (!whole_new) {
    if (const Result<bool> freed = free_slot(note.position); !freed.ok()) return freed.failure();
  }
  int64_t at = first;
  // Rounds up to the first slot starting after the byte at logical_end. With 100-byte records, a
  // logical_end of first + 249 or first + 299 gives first + 300, and first + 300 gives first +
  // 400.
  if (note.logical_end >= first)
    at += (int64_t{note.logical_end} + 1 - first + record_length - 1) / record_length * record_length;
  // The 64-bit counter and this bound keep the narrowing to int32_t in free_slot exact.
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
    const int handle = layer_.noted(layer_.env.open_read_only(index_name_.c_str())).handle();
    if (handle >= 0) {
      // Overwrites the damaged record in record_, whose checksum the caller has already taken. A
      // short read or a wrong checksum leaves restored false.
      restored = layer_.noted(layer_.env.read_at(handle, note.copy_at, record_.data(),
                                                 static_cast<size_t>(record_length)))
                         .value == record_length &&
                 crc_of(record_.data(), static_cast<size_t>(record_length)) == note.new_sum;
      layer_.noted(layer_.env.close(handle));
    }
  }
  if (!restored) {
    say("\nRecord at offset %ld was left part-written by a stop during its rewrite, and no whole copy of"
        " it was found: it is kept as it is, and may be wrong.",
        static_cast<long>(note.position));
    return false;
  }
  if (Status written = write_at(layer_, slot, note.position, record_.data(), record_length); !written.ok())
    return written.failure();
  return true;
}

}  // namespace racelog::records::rebuild_steps
