/*
 * Encodes and decodes the fields of the packed weights record in its byte image, at offsets
 * computed from the factor number. Nothing here checks that number, so callers keep it from 0 to
 * kFactorCount - 1. The static asserts stop the build when the layout departs from the record
 * layer's.
 */
#include "app/shared/weights_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "records/store/file_set.h"

namespace racelog::app {

// The maintainer's tool reads the same layout through the record layer's
// constants; keep the two in step.
static_assert(kWeightOffset == records::kRacelogWeightOffset);
static_assert(kNameOffset == records::kRacelogNameOffset);
static_assert(kNameFieldSize == records::kRacelogNameSize);
static_assert(kFactorCount == records::kRacelogFactorCount);

const std::array<std::string_view, kFactorCount> kDefaultFactorNames = {
    "Post Position", "Box Preference", "Average Time",        "Best Time",  "Recent Ability",
    "Break",         "Early Speed",    "Middle Speed",        "Late Speed", "Comments",
    "Grade Rise",    "Grade Drop",     "Collision Avoidance",
};

double WeightsRecord::weight(int factor) const {
  const uint8_t* p = bytes_.data() + weight_offset(factor);
  uint64_t bits = 0;
  // Starts at the last byte so that p[0] ends lowest, whatever the host's byte order; going
  // bytewise also suits the odd offsets, such as 9 for factor 1.
  for (int i = kWeightSize - 1; i >= 0; --i) bits = bits << 8 | p[i];
  return std::bit_cast<double>(bits);
}

void WeightsRecord::set_weight(int factor, double weight) {
  uint8_t* p = bytes_.data() + weight_offset(factor);
  auto bits = std::bit_cast<uint64_t>(weight);
  for (int i = 0; i < kWeightSize; ++i, bits >>= 8) p[i] = static_cast<uint8_t>(bits);
}

std::string WeightsRecord::name(int factor) const {
  const char* field = reinterpret_cast<const char*>(bytes_.data() + name_offset(factor));
  return std::string(field, strnlen(field, kNameFieldSize));
}

void WeightsRecord::set_name(int factor, std::string_view name) {
  char* field = name_field(factor);
  // Clearing all 21 bytes supplies the NUL, since at most 20 are copied, and leaves no tail of a
  // longer old name for operator== to compare.
  std::memset(field, 0, kNameFieldSize);
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), kNameLength));
}

char* WeightsRecord::name_field(int factor) {
  return reinterpret_cast<char*>(bytes_.data() + name_offset(factor));
}

int WeightsRecord::terminate_names() {
  int mended = 0;
  for (int r = 0; r < kFactorCount; ++r) {
    char* field = name_field(r);
    // A field without a NUL gives up its 21st byte and keeps the first 20.
    if (std::memchr(field, 0, kNameFieldSize) == nullptr) {
      field[kNameLength] = '\0';
      ++mended;
    }
  }
  return mended;
}

}  // namespace racelog::app
