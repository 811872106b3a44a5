#pragma once
// The one record that outlives a run: the thirteen factor weights and factor
// names, 378 bytes, packed (the doubles begin at odd offsets):
//
//   offset 0            1 byte    flag, 0 in every record the program writes
//                                 (0xFF there is the record layer's delete mark)
//   offset 1 + 8 r      8 bytes   weight of factor r, IEEE double, little-endian;
//                                 the weight of factor 0 is the index key
//   offset 105 + 21 r   21 bytes  name of factor r: up to 20 characters of code
//                                 page 437 and a NUL; bytes after it mean nothing
//
// for r = 0 ... 12. The factor-name fields of the worksheet edit the name
// fields in place, so the image is kept as raw bytes and the weights are
// encoded and decoded field by field.
//
// The worksheet's one record buffer is where the factor names live: the
// load reads them in (or writes the defaults), the form services store an
// edited name here only when F10 ends the run, and the save stores them from
// here. Its weight bytes are not the weights: they hold what was read until
// the save fills them from the weight cells' values (cell_values.h), just
// before the record is stored.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace racelog::app {

inline constexpr int kFactorCount = 13;
inline constexpr int kRecordLength = 378;
inline constexpr int kFlagOffset = 0;
inline constexpr int kWeightOffset = 1;
inline constexpr int kWeightSize = 8;
inline constexpr int kNameOffset = 105;
inline constexpr int kNameFieldSize = 21;  // the characters and the NUL
inline constexpr int kNameLength = kNameFieldSize - 1;

constexpr int weight_offset(int factor) { return kWeightOffset + kWeightSize * factor; }
constexpr int name_offset(int factor) { return kNameOffset + kNameFieldSize * factor; }
static_assert(name_offset(kFactorCount) == kRecordLength);
static_assert(weight_offset(kFactorCount) == kNameOffset);

inline constexpr double kDefaultWeight = 1.0;
// By worksheet row.
extern const std::array<std::string_view, kFactorCount> kDefaultFactorNames;

class WeightsRecord {
 public:
  // A zero-filled image: flag 0, weights 0.0, names empty.
  WeightsRecord() = default;

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr int size() { return kRecordLength; }

  uint8_t flag() const { return bytes_[kFlagOffset]; }

  double weight(int factor) const;
  void set_weight(int factor, double weight);

  // The name as far as its NUL, at most the field's 21 bytes when a record
  // written by other means has none.
  std::string name(int factor) const;
  // Zeroes the field and copies at most 20 characters of `name` and a NUL.
  void set_name(int factor, std::string_view name);
  // The 21 bytes that the worksheet's factor-name field edits.
  char* name_field(int factor);

  // A name field without a NUL would let the text of the field run on into
  // the next one; this ends each such field with a NUL in its last byte.
  // Returns the number of fields mended.
  int terminate_names();

  friend bool operator==(const WeightsRecord&, const WeightsRecord&) = default;

 private:
  std::array<uint8_t, kRecordLength> bytes_{};
};

}  // namespace racelog::app
