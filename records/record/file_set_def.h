#pragma once
// The description of a file set: one fixed-length data file and its indexes,
// all kept in one index file. Definitions are built into the program; the
// layer reads them and writes only `current_data_file_number`.

#include <cstdint>
#include <span>

namespace racelog::records {

// One piece of a key, taken from the record (transformations: key_build.h).
struct KeySegmentDef {
  int16_t record_offset;  // byte offset in the record; for modes 4 and 5 the
                          // number of variable-part strings skipped
  int16_t length;         // key bytes this segment yields
  int16_t mode;           // low four bits: transformation; 0x10 complement;
                          // 0x20 alternate collating (refused, see key_build.h)
};

// One index of a file set.
struct IndexDef {
  int16_t key_length;      // stored key bytes, 1 to 64, suffix included
  int16_t key_type;        // key type bits (key_compare.h); low byte goes to the header
  int16_t duplicates;      // 1: equal values allowed, a 4-byte position suffix ends every key
  int16_t null_key;        // 1: a value part made only of empty_byte is not stored
  int16_t empty_byte;      // low byte used
  int16_t segment_count;   // 1 to 10
  const KeySegmentDef* segments;  // segment_count entries
  const char* index_name;  // not used by the layer
};

// One file set. The data file is base_name + ".dat", the index file
// base_name + ".idx"; index i is file number data + 1 + i.
struct FileSetDef {
  const char* base_name;
  int16_t data_file_number;    // negative: the layer chooses
  uint16_t record_length;
  uint16_t data_extension;
  int16_t data_file_mode;
  int16_t index_count;         // 0 to 10
  uint16_t index_extension;
  int16_t index_file_mode;
  const IndexDef* indexes;     // index_count entries
  const char* field_names[2];  // not used by the layer
  int16_t current_data_file_number;  // output: set while the set is open, -1 after a failure
};

// The segments of an index as a span (segment_count entries, none when the
// count is not positive).
inline std::span<const KeySegmentDef> segments_of(const IndexDef& index) {
  if (index.segment_count <= 0 || index.segments == nullptr) return {};
  return {index.segments, static_cast<size_t>(index.segment_count)};
}

// The worksheet's file set: "racelog.dat" with one 378-byte record and
// "racelog.idx" with one index, "RACELOG_idx", whose 12-byte key is the first
// weight (record bytes 1 to 8, mode 9) followed by the record position.
// Returns a fresh copy, so each caller has its own output field.
FileSetDef racelog_file_set();

// Byte layout of the worksheet's record, which the maintainer's tool shows.
inline constexpr int kRacelogFactorCount = 13;
inline constexpr int kRacelogWeightOffset = 1;   // + 8 r: little-endian double
inline constexpr int kRacelogNameOffset = 105;   // + 21 r: 20 characters and a NUL
inline constexpr int kRacelogNameSize = 21;

}  // namespace racelog::records
