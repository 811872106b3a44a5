#include "records/rebuild/foreign_file.h"

#include <cstdint>

#include "records/file/file_header.h"

namespace racelog::records {

namespace {

// The file's header and, when it has one, the first byte after `at`; the
// size is known only as "ends at physical_end + 1" or not.
struct Look {
  bool read = false;
  FileHeader header;
  bool has_byte = false;
  uint8_t byte = 0;
  bool ends_after_physical_end = false;
};

Look look_at(FileEnv& env, const char* name, int64_t byte_at) {
  Look look;
  const int handle = env.open_read_only(name).handle();
  if (handle < 0) return look;
  uint8_t block[kHeaderSize];
  if (env.read_at(handle, 0, block, kHeaderSize).value == kHeaderSize) {
    look.read = true;
    look.header.decode(block);
    if (byte_at > 0) look.has_byte = env.read_at(handle, byte_at, &look.byte, 1).value == 1;
    const int64_t end = int64_t{look.header.physical_end};
    uint8_t probe[2];
    look.ends_after_physical_end = end >= 0 && env.read_at(handle, end, probe, 2).value == 1;
  }
  env.close(handle);
  return look;
}

// Whether the header describes a data file of record length r as a whole:
// records from the first slot of r to its logical end in whole slots, the
// file ending at its physical end, and no more records than slots.
bool whole_for_length(const Look& look, int r) {
  const FileHeader& h = look.header;
  if (r < 5 || !look.ends_after_physical_end) return false;
  const int64_t first = first_record_position(static_cast<uint16_t>(r));
  const int64_t used = int64_t{h.logical_end} + 1 - first;
  if (used < 0 || used % r != 0 || h.logical_end > h.physical_end) return false;
  return h.entry_count >= 0 && h.entry_count <= used / r;
}

}  // namespace

Kinship judge_data_file(FileEnv& env, const char* name, const FileSetDef& set) {
  const int ours = set.record_length;
  const Look look = look_at(env, name, first_record_position(static_cast<uint16_t>(ours)));
  if (!look.read) return Kinship::kUnreadable;
  const FileHeader& h = look.header;
  if (h.record_length == ours) return Kinship::kOurs;
  if (h.version != kFormatVersion) return Kinship::kForeign;
  if (whole_for_length(look, h.record_length)) return Kinship::kForeign;
  if (look.has_byte && look.byte != 0 && look.byte != kDeleteMark) return Kinship::kForeign;
  return Kinship::kOurs;
}

Kinship judge_index_file(FileEnv& env, const char* name, const FileSetDef& set, int node_size) {
  if (!env.exists(name)) return Kinship::kOurs;
  if (set.index_count < 1) return Kinship::kOurs;
  const Look look = look_at(env, name, 0);
  if (!look.read) return Kinship::kUnreadable;
  const FileHeader& h = look.header;
  // A header of zeros is an index file whose making was cut short (the
  // rebuild's own, or a creation's): the rebuild makes it again.
  if (h.version == 0 && h.node_size == 0 && h.file_type == 0 && h.key_length == 0 && h.logical_end == 0 &&
      h.physical_end == 0)
    return Kinship::kOurs;
  // The format's version is the index's own mark; with it, any other field
  // is damage.
  if (h.version == kFormatVersion) return Kinship::kOurs;
  const int strikes =
      (h.node_size != node_size) + (h.file_type != kIndexFile) + (h.key_length != set.indexes[0].key_length);
  return strikes >= 2 ? Kinship::kForeign : Kinship::kOurs;
}

}  // namespace racelog::records
