/*
 * Turns a record in memory into the bytes of an index key. build_key_bytes takes the recipe's
 * segments in order, each writing directly after the one before, then tests the value part for a
 * null key, and only then appends the record position. The signed and IEEE transformations
 * rearrange little-endian values so that a plain comparison from the first byte gives numeric
 * order. When a segment cannot be built, key_out may already hold the bytes of earlier ones.
 */
#include "records/index/key_build.h"

#include <algorithm>
#include <cstring>

#include "records/base/endian.h"
#include "records/file/fatal_error.h"

namespace racelog::records {

namespace {

constexpr int kModeComplement = 0x10;
constexpr int kModeAlternateCollating = 0x20;

void upper_case(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<uint8_t>(p[i] - 'a' + 'A');
  }
}

// Copies the string after `skip` NUL-terminated strings of the variable part
// (record bytes from fixed_length on), up to its NUL or n bytes, then spaces.
void copy_variable_string(std::span<const uint8_t> record, size_t fixed_length, int skip, uint8_t* dst,
                          size_t n) {
  // A fixed length beyond the buffer is cut to its end, which leaves no strings and yields a
  // segment of spaces.
  size_t at = std::min(fixed_length, record.size());
  for (int s = 0; s < skip && at < record.size(); ++s) {
    while (at < record.size() && record[at] != 0) ++at;
    // Stepping over one NUL at a time makes an empty string count as skipped. With a variable part
    // of AB, NUL, CD, NUL, a skip of 1 and n of 4, the result is CD and two spaces.
    if (at < record.size()) ++at;  // past the NUL
  }
  size_t copied = 0;
  while (copied < n && at < record.size() && record[at] != 0) dst[copied++] = record[at++];
  std::memset(dst + copied, ' ', n - copied);
}

}  // namespace

KeyRecipe key_recipe_of(const IndexDef& index) {
  return KeyRecipe{
      .segments = segments_of(index),
      .duplicates = index.duplicates == 1,
      .null_key = index.null_key == 1,
      .empty_byte = static_cast<uint8_t>(index.empty_byte),
  };
}

namespace {

// The n key bytes of a segment of the record's fixed part at src, by the
// segment's transformation (key_build.h); false for one that cannot be
// built.
bool transform_fixed(int transformation, const uint8_t* src, uint8_t* dst, size_t n) {
  switch (transformation) {
    case 0:
    case 3:
      std::memcpy(dst, src, n);
      return true;
    case 2:
      std::memcpy(dst, src, n);
      upper_case(dst, n);
      return true;
    case 1:
    case 8:
    case 9:
      if (n == 8) {
        // A double or a 64-bit integer, the commonest: the eight bytes
        // reversed and their sign handled in one word.
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i) v |= uint64_t{src[i]} << (8 * i);
        if (transformation == 8) {
          // Inverting the sign bit puts negative integers first: -1 becomes 7F FF .. FF and 0
          // becomes 80 00 .. 00.
          v ^= uint64_t{1} << 63;
        } else if (transformation == 9) {
          // Negative values are complemented because a larger magnitude must sort lower: -2.0 (C0
          // 00 ..) becomes 3F FF .., -1.0 (BF F0 ..) becomes 40 0F .., and 1.0 (3F F0 ..) becomes
          // BF F0 ...
          v = (v >> 63) == 0 ? v | uint64_t{1} << 63 : ~v;
        }
        for (size_t i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
        return true;
      }
      std::reverse_copy(src, src + n, dst);
      // A segment of no bytes has no first byte to adjust.
      if (n == 0) return true;
      if (transformation == 8) {
        dst[0] ^= 0x80;
      } else if (transformation == 9) {
        if ((dst[0] & 0x80) == 0) {
          dst[0] |= 0x80;
        } else {
          for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
        }
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

int build_key_bytes(const KeyRecipe& recipe, std::span<const uint8_t> record, size_t fixed_length,
                    int32_t position, std::span<uint8_t> key_out) {
  size_t used = 0;
  int count = 0;
  for (const KeySegmentDef& segment : recipe.segments) {
    // A negative offset ends the list without an error, and so does reaching an eleventh segment;
    // the key then consists of what came before.
    if (count++ == kMaxKeySegments || segment.record_offset < 0) break;
    if (segment.length < 0 || (segment.mode & kModeAlternateCollating) != 0) return kUnbuildableKey;
    const auto n = static_cast<size_t>(segment.length);
    // used never exceeds the size of key_out, so the subtraction cannot wrap; the record check
    // below is arranged the same way.
    if (n > key_out.size() - used) return kUnbuildableKey;
    uint8_t* dst = key_out.data() + used;
    const int transformation = segment.mode & 0x0F;
    if (transformation == 4 || transformation == 5) {
      copy_variable_string(record, fixed_length, segment.record_offset, dst, n);
      if (transformation == 5) upper_case(dst, n);
    } else {
      const auto offset = static_cast<size_t>(segment.record_offset);
      if (offset > record.size() || n > record.size() - offset) return kUnbuildableKey;
      if (!transform_fixed(transformation, record.data() + offset, dst, n)) return kUnbuildableKey;
    }
    if ((segment.mode & kModeComplement) != 0) {
      // Done after the transformation and its padding, so padding spaces (0x20) become 0xDF.
      for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
    }
    used += n;
  }
  // The test sees transformed bytes: an integer 0 under transformation 8 starts with 0x80, so an
  // empty byte of 0 does not match it. It must precede the suffix, whose position bytes would
  // otherwise take part. A recipe that yields no bytes also counts as a null key.
  if (recipe.null_key && std::all_of(key_out.begin(), key_out.begin() + static_cast<std::ptrdiff_t>(used),
                                     [&](uint8_t b) { return b == recipe.empty_byte; })) {
    return 0;
  }
  if (recipe.duplicates) {
    if (kPositionSuffixSize > key_out.size() - used) return kUnbuildableKey;
    put_position_suffix(key_out.data() + used, position);
    used += kPositionSuffixSize;
  }
  return static_cast<int>(used);
}

int16_t build_key(FileLevelState& layer, const KeyRecipe& recipe, std::span<const uint8_t> record,
                  size_t fixed_length, int32_t position, std::span<uint8_t> key_out) {
  const int length = build_key_bytes(recipe, record, fixed_length, position, key_out);
  if (length == kUnbuildableKey) fatal_error(layer, 226);
  return static_cast<int16_t>(length);
}

// Position 258 is stored as 00 00 01 02, so keys of equal value in a byte-ordered index follow
// their record positions.
void put_position_suffix(uint8_t* dst, int32_t position) { put_i32_be(dst, position); }

int32_t get_position_suffix(const uint8_t* src) { return get_i32_be(src); }

}  // namespace racelog::records
