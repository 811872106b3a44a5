#pragma once
// The definition of one index and of the pieces of its key, as a file set
// (record/file_set_def.h) lists them and the key builder (key_build.h) reads
// them.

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
  int16_t key_length;             // stored key bytes, 1 to 64, suffix included
  int16_t key_type;               // key type bits (key_compare.h); low byte goes to the header
  int16_t duplicates;             // 1: equal values allowed, a 4-byte position suffix ends every key
  int16_t null_key;               // 1: a value part made only of empty_byte is not stored
  int16_t empty_byte;             // low byte used
  int16_t segment_count;          // 1 to 10
  const KeySegmentDef* segments;  // segment_count entries
  const char* index_name;         // not used by the layer
};

// The segments of an index as a span (segment_count entries, none when the
// count is not positive).
inline std::span<const KeySegmentDef> segments_of(const IndexDef& index) {
  if (index.segment_count <= 0 || index.segments == nullptr) return {};
  return {index.segments, static_cast<size_t>(index.segment_count)};
}

}  // namespace racelog::records
