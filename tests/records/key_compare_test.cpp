/*
 * Checks how two index keys of equal length are ordered under the supported key types, and which
 * bytes form the highest key of a type. The tables expect exact results from compare_key_bytes,
 * not just signs: a byte position, a byte difference or plus or minus 1, depending on the type.
 * For an unknown type it returns a marker value, while compare_keys ends the process. MAX keys are
 * checked byte by byte, then fed back into the comparison.
 */
#include "records/index/key_compare.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

#include "records/base/console.h"
#include "records/file/posix_file_env.h"
#include "records/record/layer_state.h"

namespace racelog::records {
namespace {

using Bytes = std::vector<uint8_t>;

struct CompareCase {
  const char* name;
  int key_type;
  Bytes a;
  Bytes b;
  int expected;
};

// One length serves both keys, so a size mismatch ends the table before the comparison could read
// past the shorter key.
void run(const std::vector<CompareCase>& cases) {
  for (const CompareCase& c : cases) {
    ASSERT_EQ(c.a.size(), c.b.size()) << c.name;
    const int n = static_cast<int>(c.a.size());
    EXPECT_EQ(compare_key_bytes(c.a.data(), c.b.data(), n, c.key_type), c.expected) << c.name;
    // Swapping the keys mirrors the result for every type.
    EXPECT_EQ(compare_key_bytes(c.b.data(), c.a.data(), n, c.key_type), -c.expected) << c.name;
  }
}

TEST(CompareKeys, ByteStringsFirstByteMostSignificant) {
  std::vector<CompareCase> cases;
  for (int type : {0, 4, 8, 12, 0x10, 0x1C}) {
    cases.push_back({"equal", type, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0});
    cases.push_back({"first byte", type, {2, 0, 0, 0, 0, 0}, {1, 9, 9, 9, 9, 9}, 1});
    // The result is the 1-based position of the first differing byte, negative when the first key
    // is lower: bytes 1 to 3 match and 0 < 4 at byte 4, hence -4.
    cases.push_back({"fourth byte", type, {1, 2, 3, 0, 9, 9}, {1, 2, 3, 4, 0, 0}, -4});
    cases.push_back({"last byte", type, {1, 2, 3, 4, 5, 0xFF}, {1, 2, 3, 4, 5, 0x00}, 6});
    cases.push_back({"unsigned", type, {0x80, 0, 0, 0, 0, 0}, {0x7F, 0, 0, 0, 0, 0}, 1});
  }
  run(cases);
}

TEST(CompareKeys, ByteStringsLastByteMostSignificant) {
  // The scan runs from the last byte back and returns the difference of the first unequal pair: in
  // the third row 7 equals 7, then 5 - 2 gives 3.
  run({
      {"equal", 1, {1, 2, 3}, {1, 2, 3}, 0},
      {"last byte decides", 1, {9, 9, 1}, {0, 0, 2}, -1},
      {"difference of the bytes", 1, {0, 0x05, 7}, {9, 0x02, 7}, 3},
      {"unsigned", 1, {0, 0, 0xFF}, {0, 0, 0x01}, 0xFE},
      {"first byte, compared last", 1, {2, 7, 7}, {5, 7, 7}, -3},
  });
}

Bytes double_key(double v, Bytes tail = {}) {
  Bytes key(8);
  std::memcpy(key.data(), &v, 8);
  key.insert(key.end(), tail.begin(), tail.end());
  return key;
}

Bytes float_key(float v, Bytes tail = {}) {
  Bytes key(4);
  std::memcpy(key.data(), &v, 4);
  key.insert(key.end(), tail.begin(), tail.end());
  return key;
}

TEST(CompareKeys, IeeeValuesThenTrailingBytes) {
  const double inf = std::numeric_limits<double>::infinity();
  // Differing values give 1 or -1 whatever the tail holds. Only equal values fall through to the
  // tail, where the first unequal bytes are subtracted: 0x10 - 0x03 = 0x0D. Negative zero sorts
  // below zero, which a plain < on doubles would not give.
  run({
      {"mixed signs", 3, double_key(-1.0), double_key(1.0), -1},
      {"mixed signs, tiny", 3, double_key(-1e-300), double_key(1e-300), -1},
      {"negative zero below zero", 3, double_key(-0.0), double_key(0.0), -1},
      {"both positive", 3, double_key(2.0), double_key(1.5), 1},
      {"both negative, larger magnitude lower", 3, double_key(-2.0), double_key(-1.5), -1},
      {"infinities", 3, double_key(-inf), double_key(inf), -1},
      {"equal", 3, double_key(2.5, {1, 2}), double_key(2.5, {1, 2}), 0},
      {"value beats trailing bytes", 3, double_key(1.0, {0xFF}), double_key(2.0, {0x00}), -1},
      {"trailing bytes difference", 3, double_key(-7.0, {0, 0x10, 0}), double_key(-7.0, {0, 0x03, 9}), 0x0D},
      {"single, mixed signs", 2, float_key(-0.5f), float_key(0.25f), -1},
      {"single, both negative", 2, float_key(-0.5f), float_key(-0.25f), -1},
      {"single, both positive", 2, float_key(8.0f, {1}), float_key(4.0f, {2}), 1},
      {"single, trailing bytes", 2, float_key(3.0f, {0, 0x40}), float_key(3.0f, {0, 0x41}), -1},
      {"bit 0x10 ignored", 0x13, double_key(-1.0), double_key(1.0), -1},
  });
}

TEST(CompareKeys, UnknownTypes) {
  const Bytes a = {1, 2}, b = {1, 3};
  for (int type : {5, 6, 7, 9, 10, 11, 13, 14, 15, 0x20, 0x40, -1}) {
    EXPECT_FALSE(is_supported_key_type(type)) << type;
    EXPECT_EQ(compare_key_bytes(a.data(), b.data(), 2, type), kUnsupportedKeyType) << type;
  }
  for (int type : {0, 1, 2, 3, 4, 8, 12, 0x10, 0x11, 0x1C}) {
    EXPECT_TRUE(is_supported_key_type(type)) << type;
  }
}

TEST(CompareKeysDeathTest, UnknownTypeStopsWithFatal210) {
  PosixFileEnv env;
  StdConsole console;
  LayerState layer(env, console);
  const Bytes a = {1, 2}, b = {1, 3};
  EXPECT_EQ(compare_keys(layer, a.data(), b.data(), 2, 4), -2);
  // EXPECT_EXIT matches its pattern against stderr only, so dup2 points stdout there; inside the
  // statement it affects just the child process.
  EXPECT_EXIT((dup2(2, 1), compare_keys(layer, a.data(), b.data(), 2, 5)), testing::ExitedWithCode(1),
              "store fatal error #210\\.");
}

TEST(MaxKey, BytesAndOrder) {
  struct Case {
    int key_type;
    int key_length;
    Bytes expected;
  };
  // The last row is too short to hold a double, so it is 0xFF throughout instead of starting with
  // the value pattern.
  const Case cases[] = {
      {0, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {12, 3, {0xFF, 0xFF, 0xFF}},
      {1, 2, {0xFF, 0xFF}},
      {2, 6, {0xFF, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF}},
      {3, 10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F, 0xFF, 0xFF}},
      {0x13, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F}},
      {3, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    // Starting from zeros makes a byte that max_key leaves unwritten show up as a mismatch.
    Bytes key(c.expected.size(), 0);
    max_key(c.key_type, c.key_length, key.data());
    EXPECT_EQ(key, c.expected) << c.key_type;
  }
  // For doubles the MAX key is the largest finite value.
  Bytes max(10);
  max_key(3, 10, max.data());
  const Bytes largest = double_key(DBL_MAX, {0xFF, 0xFF});
  EXPECT_EQ(compare_key_bytes(largest.data(), max.data(), 10, 3), 0);
  const Bytes big = double_key(1e308, {0xFF, 0xFF});
  EXPECT_LT(compare_key_bytes(big.data(), max.data(), 10, 3), 0);
}

}  // namespace
}  // namespace racelog::records
