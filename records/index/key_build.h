#pragma once
// Building an index key from a record held in memory.
//
// The segments are transformed and appended in order; a duplicates index then
// appends the record position, most significant byte first. Segment modes
// (low four bits):
//   0 copy            1 reverse            2 copy, a-z turned into A-Z
//   3 copy (serial-number field)
//   4 variable part: skip record_offset NUL-terminated strings after the fixed
//     record, copy the next one up to its NUL or the segment length, pad with
//     spaces (missing strings give spaces; nothing past the buffer is read)
//   5 as 4, a-z turned into A-Z
//   8 signed little-endian integer: reverse, invert bit 7 of the first byte
//   9 IEEE value: reverse; then set bit 7 of the first byte if clear, else
//     complement every byte
// then bit 0x10 complements every byte of the segment (reversing its order).
// Bit 0x20 asks for an alternate collating table; none is configured, so it
// is treated like modes 6, 7 and 10 to 15: the key cannot be built, which the
// layer answers with fatal error 226 at the first key built.

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/index/key_def.h"

namespace racelog::records {

struct FileLevelState;

// What build_key needs of an index.
struct KeyRecipe {
  // Ends after 10 segments or at the first negative record offset.
  std::span<const KeySegmentDef> segments;
  bool duplicates = false;  // append the position suffix
  bool null_key = false;    // a value part made only of empty_byte gives no key
  uint8_t empty_byte = 0;
};

KeyRecipe key_recipe_of(const IndexDef& index);

inline constexpr int kMaxKeyLength = 64;
inline constexpr int kMaxKeySegments = 10;
inline constexpr int kPositionSuffixSize = 4;

// Result of build_key_bytes when a segment cannot be built: a mode outside the
// table or with bit 0x20, a fixed segment reaching past the record buffer, a
// negative length, or a key longer than key_out.
inline constexpr int kUnbuildableKey = -1;

// Builds the key of `recipe` from `record` (the whole buffer; for modes 4 and
// 5 the variable part begins at `fixed_length`) for the record at `position`.
// Returns the key length, 0 for a null key (key_out then holds the value part),
// or kUnbuildableKey.
int build_key_bytes(const KeyRecipe& recipe, std::span<const uint8_t> record, size_t fixed_length,
                    int32_t position, std::span<uint8_t> key_out);

// As build_key_bytes, but a key that cannot be built stops the program with
// fatal error 226. Returns the key length, or 0 for a null key.
int16_t build_key(FileLevelState& layer, const KeyRecipe& recipe, std::span<const uint8_t> record,
                  size_t fixed_length, int32_t position, std::span<uint8_t> key_out);

// Writes a record position as a key suffix, most significant byte first.
void put_position_suffix(uint8_t* dst, int32_t position);
int32_t get_position_suffix(const uint8_t* src);

}  // namespace racelog::records
