#pragma once
// The record level's part of LayerState: what OPNIFIL and CREIFIL register
// for each file number of an open file set, the current record of each data
// file, and the record level's error variables.
//
// Fixed arrays of kRecordTableSize entries, set up by INTISAM; entries past
// the layer's slot count are never used. Invariants while a set is open with
// data file d and n indexes (files d + 1 ... d + n):
// - opened_by_set is set for d and for d + 1 (the index file's host slot),
//   and for nothing else of the set; close_all_files closes exactly these;
// - data[d].indexes lists d + 1 ... d + n and then -1;
// - index[k].data_file is d for each of those k, -1 for every other number;
// - data[d].current_position is 0 or the position of an active slot whose
//   bytes, as last read or written by a record operation, are
//   data[d].current_image.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/record/file_set_def.h"

namespace racelog::records {

inline constexpr int kRecordTableSize = 80;
inline constexpr int kMaxSetIndexes = 10;
inline constexpr int kMaxIndexSegments = 10;

struct DataFileEntry {
  // Index file numbers of this data file, in registration order; -1 ends a
  // shorter list.
  std::array<int16_t, kMaxSetIndexes> indexes;
  int32_t current_position = 0;  // 0 = no current record
  // A copy of the current record as stored. Kept by the layer rather than as
  // a reference to the caller's buffer, so that the old keys of a rewrite are
  // those of the stored record even when the caller has edited or dropped
  // the buffer it read into. Sized to the record length when the set opens.
  std::vector<uint8_t> current_image;
  // The advisory lock on the data file that the set holds while it is open
  // (file_set_lock.h); -1 when none is held. lock_name is the name it was
  // taken under.
  int lock_handle = -1;
  std::string lock_name;

  DataFileEntry() { indexes.fill(-1); }
};

struct IndexEntry {
  int16_t data_file = -1;  // -1 = not an index of an open set
  uint8_t empty_byte = 0;
  bool null_key = false;
  // Segments of the key; a record offset of -1 ends a shorter list.
  std::array<KeySegmentDef, kMaxIndexSegments> segments;
  int segment_count = 0;

  IndexEntry() { segments.fill(KeySegmentDef{-1, 0, 0}); }
};

struct RecordTables {
  std::array<bool, kRecordTableSize> opened_by_set{};
  std::array<DataFileEntry, kRecordTableSize> data;
  std::array<IndexEntry, kRecordTableSize> index;

  // Set by a program that keeps each set's lock from its first open to
  // close_all_files (file_set_lock.h): closing a set, a failed open and a
  // rebuild then leave the lock held.
  bool hold_locks = false;

  int16_t isam_error_code = 0;  // 0 or the last record operation's failure
  int16_t isam_error_file = 0;  // the file number that failure concerns
};

}  // namespace racelog::records
