#pragma once
// The order of keys, and the MAX key that is the high key of the rightmost
// node of every level.
//
// Key types (bit 0x10 is ignored everywhere):
//   0, 4, 8, 12  unsigned bytes, first byte most significant. The result is
//                +-(i + 1) at the first difference at byte i, so |result| - 1
//                is the number of equal leading bytes (the lead count).
//                Bits 4 and 8 select the lead-count and pad-count compression
//                of node entries (node_entry.h).
//   1            unsigned bytes, last byte most significant; result a - b of
//                the first differing byte from the end.
//   2, 3         a little-endian IEEE single (2) or double (3) in the first 4
//                or 8 bytes, numeric by sign and magnitude bits (+-1), then
//                the remaining bytes first to last (a - b). A key shorter
//                than the value is read as if the missing bytes were zero.

#include <bit>
#include <cstdint>
#include <cstring>

namespace racelog::records {

struct FileLevelState;

// True for the key types in the table above (bit 0x10 ignored).
bool is_supported_key_type(int key_type);

// Returned by compare_key_bytes for a key type outside the table.
inline constexpr int kUnsupportedKeyType = INT16_MIN;

// Compares two keys of key_length bytes. Negative, 0 or positive as a is
// below, equal to or above b; kUnsupportedKeyType for an unknown key type.
int compare_key_bytes(const uint8_t* a, const uint8_t* b, int key_length, int key_type);

// Key types 0, 4, 8 and 12: +-(i + 1) at the first difference, at byte
// i. Eight bytes are compared at a time; the first differing byte of a
// word is its lowest-addressed one. Inline: the searches and sorts of the
// index level compare keys in their innermost loops.
inline int compare_first_most(const uint8_t* a, const uint8_t* b, int key_length) {
  int i = 0;
  for (; i + 8 <= key_length; i += 8) {
    uint64_t wa;
    uint64_t wb;
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    if (wa == wb) continue;
    const uint64_t differ = wa ^ wb;
    const int bit =
        std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
    i += bit / 8;
    return a[i] > b[i] ? i + 1 : -(i + 1);
  }
  for (; i < key_length; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? i + 1 : -(i + 1);
  }
  return 0;
}

// compare_keys for every key type.
int16_t compare_keys_of_any_type(FileLevelState& layer, const uint8_t* a, const uint8_t* b, int key_length,
                                 int key_type);

// As compare_key_bytes; an unknown key type stops the program with fatal
// error 210.
inline int16_t compare_keys(FileLevelState& layer, const uint8_t* a, const uint8_t* b, int key_length,
                            int key_type) {
  if ((key_type & ~(0x10 | 4 | 8)) == 0) return static_cast<int16_t>(compare_first_most(a, b, key_length));
  return compare_keys_of_any_type(layer, a, b, key_length, key_type);
}

// Fills key_length bytes with the MAX key: all 0xFF, except that key type 2
// has 0x7E in byte 3 and key type 3 has 0xEF in byte 6 and 0x7F in byte 7.
void max_key(int key_type, int key_length, uint8_t* out);

}  // namespace racelog::records
