/*
 * Builds a set's file names in fixed buffers and supplies the built-in set definition, whose index
 * and segment tables are constants that every returned copy points to.
 */
#include "records/record/file_set_def.h"

#include <cstring>

namespace racelog::records {

SetFileName::SetFileName(const char* base, const char* extension) {
  size_t n = 0;
  if (base != nullptr)
    while (n < kBaseNameLimit && base[n] != '\0') ++n;
  if (n > 0) std::memcpy(text, base, n);
  // This copy also writes the terminator. After 64 base characters 8 bytes remain, so an extension
  // may have at most 7.
  std::strcpy(text + n, extension);
}

SetFileName SetFileName::temporary() const {
  SetFileName t = *this;
  const size_t n = std::strlen(t.text);
  if (n > 0) t.text[n - 1] = '~';
  return t;
}

namespace {

// The first weight, bytes 1 to 8 of the record, as an IEEE key that sorts
// numerically.
constexpr KeySegmentDef kRacelogSegments[] = {{1, 8, 9}};

// Key length 12 is the segment's 8 bytes plus 4 for the record position, which duplicates = 1
// requires; register_index refuses any other sum.
constexpr IndexDef kRacelogIndexes[] = {{
    .key_length = 12,
    .key_type = 0,
    .duplicates = 1,
    .null_key = 0,
    .empty_byte = 0,
    .segment_count = 1,
    .segments = kRacelogSegments,
    .index_name = "RACELOG_idx",
}};

}  // namespace

FileSetDef racelog_file_set() {
  return FileSetDef{
      .base_name = "racelog",
      .data_file_number = 0,
      .record_length = 378,
      .data_extension = 2048,
      .data_file_mode = 0,
      .index_count = 1,
      .index_extension = 2048,
      .index_file_mode = 0,
      .indexes = kRacelogIndexes,
      .field_names = {"mult_delete_flag", "t12"},
      .current_data_file_number = 0,
  };
}

}  // namespace racelog::records
