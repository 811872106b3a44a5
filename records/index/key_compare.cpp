/*
 * Orders two keys of equal length by key type and supplies the highest key of a type. Byte types
 * are compared from the first or the last byte; floating-point types by value first, then by the
 * bytes behind it. Callers can rely on the sign of a result for every supported type, but its size
 * means something different from type to type.
 */
#include "records/index/key_compare.h"

#include <cstring>

#include "records/file/fatal_error.h"

namespace racelog::records {

namespace {

constexpr int kIgnoredKeyTypeBit = 0x10;

int compare_forward(const uint8_t* a, const uint8_t* b, int from, int to) {
  for (int i = from; i < to; ++i) {
    if (a[i] != b[i]) return a[i] - b[i];
  }
  return 0;
}

// A little-endian value of `width` bytes; bytes past the key read as zero.
uint64_t read_value(const uint8_t* p, int width, int key_length) {
  uint64_t v = 0;
  // A key shorter than the value lacks the sign byte, so it reads as non-negative.
  for (int i = 0; i < width && i < key_length; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

int compare_ieee(const uint8_t* a, const uint8_t* b, int key_length, int width) {
  const uint64_t va = read_value(a, width, key_length);
  const uint64_t vb = read_value(b, width, key_length);
  const uint64_t sign = uint64_t{1} << (8 * width - 1);
  const bool a_negative = (va & sign) != 0;
  const bool b_negative = (vb & sign) != 0;
  // The sign decides before the magnitude, so -0.0 sorts below +0.0 instead of equal to it.
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  const uint64_t ma = va & ~sign;
  const uint64_t mb = vb & ~sign;
  if (ma != mb) {
    // Exponent bits lie above the fraction, so magnitudes compare as integers. Negatives reverse
    // the result: -2.0 has the larger magnitude (0x40000000 against 0x3F800000 for -1.0) and gives
    // -1.
    const int r = ma > mb ? 1 : -1;
    return a_negative ? -r : r;
  }
  return compare_forward(a, b, width, key_length);
}

}  // namespace

bool is_supported_key_type(int key_type) {
  switch (key_type & ~kIgnoredKeyTypeBit) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 12:
      return true;
    default:
      return false;
  }
}

int compare_key_bytes(const uint8_t* a, const uint8_t* b, int key_length, int key_type) {
  switch (key_type & ~kIgnoredKeyTypeBit) {
    case 0:
    case 4:
    case 8:
    case 12:
      return compare_first_most(a, b, key_length);
    case 1:
      for (int i = key_length - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] - b[i];
      }
      return 0;
    case 2:
      return compare_ieee(a, b, key_length, 4);
    case 3:
      return compare_ieee(a, b, key_length, 8);
    default:
      return kUnsupportedKeyType;
  }
}

int16_t compare_keys_of_any_type(FileLevelState& layer, const uint8_t* a, const uint8_t* b, int key_length,
                                 int key_type) {
  const int result = compare_key_bytes(a, b, key_length, key_type);
  // Tested before the result is narrowed; byte differences stay within 255, so they cannot be
  // taken for the marker.
  if (result == kUnsupportedKeyType) fatal_error(layer, 210);
  return static_cast<int16_t>(result);
}

void max_key(int key_type, int key_length, uint8_t* out) {
  if (key_length <= 0) return;
  std::memset(out, 0xFF, static_cast<size_t>(key_length));
  const int type = key_type & ~kIgnoredKeyTypeBit;
  // Left at 0xFF, this byte would set the sign bit and make the key sort among the negatives.
  // Bytes behind the value stay 0xFF, the highest tie-break.
  if (type == 2 && key_length > 3) out[3] = 0x7E;
  if (type == 3 && key_length > 7) {
    // Together the eight bytes read as 0x7FEFFFFFFFFFFFFF, the largest finite double.
    out[6] = 0xEF;
    out[7] = 0x7F;
  }
}

}  // namespace racelog::records
