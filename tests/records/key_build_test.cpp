/*
 * Builds index keys from record bytes and checks them byte by byte, then compares them to show
 * that plain byte order gives the order wanted. A recipe lists segments, each an offset, a length
 * and a mode, and build_key_bytes writes them one after another into the caller's buffer, adding
 * the record position when duplicates are allowed. It returns the key's length, 0 for a null key,
 * or kUnbuildableKey. build_key does the same work for a layer, but stops the process when a
 * segment's mode is unknown.
 */
#include "records/index/key_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "records/base/console.h"
#include "records/file/posix_file_env.h"
#include "records/index/key_compare.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"

namespace racelog::records {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes a view with its own length, so zero bytes inside a std::string are kept. A bare literal
// would end at its first zero.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes weights_record(double first_weight) {
  Bytes record(378, 0);
  std::memcpy(record.data() + kRacelogWeightOffset, &first_weight, 8);  // little-endian host
  return record;
}

// Builds the key with the recipe of the set's first index: 8 bytes of weight and 4 of position.
Bytes racelog_key(const Bytes& record, int32_t position) {
  const FileSetDef set = racelog_file_set();
  Bytes key(kMaxKeyLength);
  const int n = build_key_bytes(key_recipe_of(set.indexes[0]), record, 378, position, key);
  EXPECT_EQ(n, 12);
  // The key is cut to the built length. A negative result becomes 0, since cast to size_t it would
  // ask for an enormous vector.
  key.resize(static_cast<size_t>(std::max(n, 0)));
  return key;
}

// Weights are turned most significant byte first. A positive one then has its sign bit flipped, so
// 1.0 goes from 3F F0 to BF F0; a negative one has all its bits inverted, so -1.0 goes from BF F0
// 00... to 40 0F FF.... The last four bytes are position 378, which is 0x17A.
TEST(RacelogKey, WeightsGiveTheDocumentedBytes) {
  struct Case {
    double weight;
    Bytes key;
  };
  const Case cases[] = {
      {1.0, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x7A}},
      {-1.0, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x7A}},
      {+0.0, {0x80, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x7A}},
      {-0.0, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x7A}},
      {2.5, {0xC0, 0x04, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x7A}},
      {100.0, {0xC0, 0x59, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x7A}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(racelog_key(weights_record(c.weight), 378), c.key) << c.weight;
  }
}

TEST(RacelogKey, OrdersByWeightThenPosition) {
  const double inf = std::numeric_limits<double>::infinity();
  // Includes both infinities, values too small for the normal range (1e-310) and both zeros. The
  // zeros are equal as doubles, but their keys differ and -0.0 comes first.
  const double ascending[] = {-inf,   -1e300, -2.5, -1.0,  -1e-310, -0.0, 0.0,
                              1e-310, 1.0,    2.5,  100.0, 1e300,   inf};
  std::vector<Bytes> keys;
  for (double w : ascending) keys.push_back(racelog_key(weights_record(w), 378));
  for (size_t i = 1; i < keys.size(); ++i) {
    EXPECT_LT(compare_key_bytes(keys[i - 1].data(), keys[i].data(), 12, 0), 0) << ascending[i];
  }
  const Bytes early = racelog_key(weights_record(2.5), 378);
  const Bytes late = racelog_key(weights_record(2.5), 756);
  EXPECT_TRUE(std::equal(early.begin(), early.begin() + 8, late.begin()));
  // The weights are equal, so the positions decide: 378 ends in 01 7A and 756 in 02 F4. The first
  // difference is in the eleventh byte, and the result gives that place, negative because the
  // first key is lower.
  EXPECT_EQ(compare_key_bytes(early.data(), late.data(), 12, 0), -11);
}

// One recipe and the exact key it must give. `fixed_length` is where the record's fixed part ends;
// variable fields, each ended by a zero byte, follow it.
struct ModeCase {
  const char* name;
  std::vector<KeySegmentDef> segments;
  Bytes record;
  size_t fixed_length;
  Bytes key;
};

TEST(BuildKey, SegmentModes) {
  // Fixed part "wxyz", then the fields "ab", "cDe" and "tail". The last has no zero byte and ends
  // with the record. The zeros are added as single characters, because inside a literal they would
  // cut the string short.
  const Bytes var = bytes_of(std::string("wxyz") + "ab" + '\0' + "cDe" + '\0' + "tail");
  // In modes 4 and 5 the first number of a segment counts fields to skip, not bytes: 1 selects
  // "cDe". Short or missing fields are filled with blanks, long ones are cut. In mode 8 the stored
  // bytes 01 00 are the number 1, turned to 00 01 and, with the sign bit flipped, 80 01. Bit 0x10
  // inverts the finished bytes, so -1.0 in mode 0x19 goes from 40 0F FF... to BF F0 00.... A
  // negative offset ends the list, and of eleven segments only ten are used.
  const ModeCase cases[] = {
      {"copy", {{1, 2, 0}}, bytes_of("abcd"), 4, bytes_of("bc")},
      {"reverse", {{0, 4, 1}}, bytes_of("abcd"), 4, bytes_of("dcba")},
      {"upper case", {{0, 6, 2}}, bytes_of("aZz{`@"), 6, bytes_of("AZZ{`@")},
      {"serial", {{0, 4, 3}}, {0, 0, 1, 2}, 4, {0, 0, 1, 2}},
      {"complement", {{0, 2, 0x10}}, {0x00, 0x5A}, 2, {0xFF, 0xA5}},
      {"variable first", {{0, 4, 4}}, var, 4, bytes_of("ab  ")},
      {"variable skip one", {{1, 5, 4}}, var, 4, bytes_of("cDe  ")},
      {"variable cut", {{1, 2, 4}}, var, 4, bytes_of("cD")},
      {"variable upper", {{1, 3, 5}}, var, 4, bytes_of("CDE")},
      {"variable unterminated", {{2, 6, 4}}, var, 4, bytes_of("tail  ")},
      {"variable missing", {{5, 3, 4}}, var, 4, bytes_of("   ")},
      {"variable none", {{0, 2, 4}}, bytes_of("wxyz"), 4, bytes_of("  ")},
      {"signed positive", {{0, 2, 8}}, {0x01, 0x00}, 2, {0x80, 0x01}},
      {"signed negative", {{0, 2, 8}}, {0xFF, 0xFF}, 2, {0x7F, 0xFF}},
      {"reverse eight", {{0, 8, 1}}, {1, 2, 3, 4, 5, 6, 7, 0x88}, 8, {0x88, 7, 6, 5, 4, 3, 2, 1}},
      {"signed eight positive", {{0, 8, 8}}, {1, 2, 3, 4, 5, 6, 7, 0x08}, 8, {0x88, 7, 6, 5, 4, 3, 2, 1}},
      {"signed eight negative", {{0, 8, 8}}, {1, 2, 3, 4, 5, 6, 7, 0x88}, 8, {0x08, 7, 6, 5, 4, 3, 2, 1}},
      {"float positive", {{0, 8, 9}}, {1, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 8, {0xBF, 0xF0, 0, 0, 0, 0, 0, 1}},
      {"float negative",
       {{0, 8, 9}},
       {1, 0, 0, 0, 0, 0, 0xF0, 0xBF},
       8,
       {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"float negative complemented",
       {{0, 8, 0x19}},
       {0, 0, 0, 0, 0, 0, 0xF0, 0xBF},
       8,
       {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"float positive complemented",
       {{0, 8, 0x19}},
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
       8,
       {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"segments in order", {{2, 1, 0}, {0, 2, 1}}, bytes_of("abc"), 3, bytes_of("cba")},
      {"list ends at negative offset", {{0, 1, 0}, {-1, 2, 0}, {1, 1, 0}}, bytes_of("ab"), 2, bytes_of("a")},
      {"at most ten segments", std::vector<KeySegmentDef>(11, KeySegmentDef{0, 1, 0}), bytes_of("q"), 1,
       bytes_of("qqqqqqqqqq")},
  };
  for (const ModeCase& c : cases) {
    Bytes key(kMaxKeyLength);
    const KeyRecipe recipe{.segments = c.segments};
    const int n = build_key_bytes(recipe, c.record, c.fixed_length, 0, key);
    // Fatal, so that a wrong length stops here and is not hidden by the resize, which would cut or
    // fill the key to the size expected.
    ASSERT_EQ(n, static_cast<int>(c.key.size())) << c.name;
    key.resize(c.key.size());
    EXPECT_EQ(key, c.key) << c.name;
  }
}

// Keys are compared as unsigned bytes (key type 0); modes 8 and 9 must make
// that order the numeric one, and bit 0x10 must reverse it.
template <typename T>
std::vector<Bytes> keys_of(const std::vector<T>& values, int16_t mode) {
  std::vector<Bytes> keys;
  const KeySegmentDef segment{0, sizeof(T), mode};
  for (T v : values) {
    Bytes record(sizeof(T));
    // Stores the value as the host holds it, the form in which the modes expect numbers in a
    // record.
    std::memcpy(record.data(), &v, sizeof(T));
    // Exactly as long as the value: without duplicates no position is added, so no more room is
    // needed.
    Bytes key(sizeof(T));
    EXPECT_EQ(build_key_bytes(KeyRecipe{.segments = {&segment, 1}}, record, sizeof(T), 0, key),
              static_cast<int>(sizeof(T)));
    keys.push_back(key);
  }
  return keys;
}

// Compares neighbours only, which is enough for a sorted list. `sign` is -1 when keys must rise
// and 1 when they must fall.
void expect_order(const std::vector<Bytes>& keys, int sign, const char* what) {
  for (size_t i = 1; i < keys.size(); ++i) {
    // The result can be any size, such as -11 for a difference in byte eleven, so only its sign is
    // compared.
    const int r = compare_key_bytes(keys[i - 1].data(), keys[i].data(), static_cast<int>(keys[i].size()), 0);
    EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), sign) << what << " at " << i;
  }
}

TEST(BuildKey, NumericModesSortNumerically) {
  // Values on both sides of zero and of byte borders. Stored low byte first, 1 is 01 00 00 00 and
  // 256 is 00 01 00 00, so raw bytes would sort 256 below 1. Mode 8 gives 80 00 00 01 and 80 00 01
  // 00, and -1 becomes 7F FF FF FF, just below 0 at 80 00 00 00.
  const std::vector<int32_t> ints = {
      std::numeric_limits<int32_t>::min(), -65536, -256, -1, 0, 1, 255, 256, 65535,
      std::numeric_limits<int32_t>::max()};
  expect_order(keys_of(ints, 8), -1, "mode 8");
  expect_order(keys_of(ints, 0x18), 1, "mode 8 | 0x10");
  const std::vector<int16_t> shorts = {-32768, -300, -1, 0, 1, 300, 32767};
  expect_order(keys_of(shorts, 8), -1, "mode 8, 16 bits");

  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> doubles = {-inf, -1e10,  -3.0, -1.0, -1e-300, -0.0,
                                       0.0,  1e-300, 1.0,  3.0,  1e10,    inf};
  expect_order(keys_of(doubles, 9), -1, "mode 9");
  expect_order(keys_of(doubles, 0x19), 1, "mode 9 | 0x10");
  const std::vector<float> floats = {-1e30f, -2.0f, -0.5f, 0.0f, 0.5f, 2.0f, 1e30f};
  expect_order(keys_of(floats, 9), -1, "mode 9, single");
}

// With null keys on, a key made up entirely of the empty byte has length 0 and gets no position,
// even when duplicates are allowed. A single other byte is enough to make it a full key.
TEST(BuildKey, NullKeyAndPositionSuffix) {
  const KeySegmentDef segment{0, 3, 0};
  struct Case {
    const char* name;
    bool null_key;
    bool duplicates;
    Bytes record;
    Bytes key;
  };
  const Case cases[] = {
      {"all empty bytes, null keys on", true, false, bytes_of("   "), {}},
      {"all empty bytes, duplicates", true, true, bytes_of("   "), {}},
      {"one byte differs", true, false, bytes_of("  x"), bytes_of("  x")},
      {"null keys off", false, false, bytes_of("   "), bytes_of("   ")},
      {"suffix most significant first",
       false,
       true,
       bytes_of("abc"),
       {'a', 'b', 'c', 0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    const KeyRecipe recipe{
        .segments = {&segment, 1}, .duplicates = c.duplicates, .null_key = c.null_key, .empty_byte = ' '};
    Bytes key(kMaxKeyLength);
    // The position is passed in every case but shows up only where duplicates are on, as 12 34 56
    // 78 behind "abc".
    const int n = build_key_bytes(recipe, c.record, 3, 0x12345678, key);
    ASSERT_EQ(n, static_cast<int>(c.key.size())) << c.name;
    key.resize(c.key.size());
    EXPECT_EQ(key, c.key) << c.name;
  }
  uint8_t suffix[4];
  // A negative position must come back with its sign: -2 is written as FF FF FF FE and read again
  // as a signed 32-bit number.
  put_position_suffix(suffix, -2);
  EXPECT_EQ(get_position_suffix(suffix), -2);
}

// Each of these must be refused with kUnbuildableKey: modes that are not supported, segments that
// reach outside the record, and keys too long for the buffer.
TEST(BuildKey, RefusesWhatCannotBeBuilt) {
  struct Case {
    const char* name;
    KeySegmentDef segment;
    size_t key_room;
  };
  // The record has 4 bytes, so offset 3 with length 2 would need a fifth. The last case fits the
  // record but not the 3 bytes of key room.
  const Case cases[] = {
      {"mode 6", {0, 2, 6}, 64},
      {"mode 7", {0, 2, 7}, 64},
      {"mode 10", {0, 2, 10}, 64},
      {"mode 15", {0, 2, 15}, 64},
      {"collating table", {0, 2, 0x20}, 64},
      {"past the record", {3, 2, 0}, 64},
      {"offset past the record", {9, 1, 0}, 64},
      {"negative length", {0, -1, 0}, 64},
      {"longer than the key", {0, 4, 0}, 3},
  };
  const Bytes record = bytes_of("abcd");
  for (const Case& c : cases) {
    Bytes key(c.key_room);
    EXPECT_EQ(build_key_bytes(KeyRecipe{.segments = {&c.segment, 1}}, record, 4, 0, key), kUnbuildableKey)
        << c.name;
  }
  const KeySegmentDef fits{0, 4, 0};
  // The segment's 4 bytes fit, but the position needs 4 more, 8 in all, so the limit has to cover
  // the suffix as well.
  Bytes key(5);
  EXPECT_EQ(build_key_bytes(KeyRecipe{.segments = {&fits, 1}, .duplicates = true}, record, 4, 1, key),
            kUnbuildableKey)
      << "no room for the suffix";
}

// EXPECT_EXIT runs its statement in a child process, so both the redirected output and the exit
// stay there. The parent's layer is untouched and can build a key afterwards.
TEST(BuildKeyDeathTest, UnknownModeStopsWithFatal226) {
  PosixFileEnv env;
  StdConsole console;
  LayerState layer(env, console);
  const KeySegmentDef segment{0, 1, 6};
  const Bytes record = bytes_of("a");
  Bytes key(8);
  // The fatal line goes to standard output; send it where the death test looks.
  EXPECT_EXIT((dup2(2, 1), build_key(layer, KeyRecipe{.segments = {&segment, 1}}, record, 1, 0, key)),
              testing::ExitedWithCode(1), "store fatal error #226\\.");
  // A copy of one byte is a valid recipe, so build_key returns the length 1 and the process goes
  // on.
  const KeySegmentDef good{0, 1, 0};
  EXPECT_EQ(build_key(layer, KeyRecipe{.segments = {&good, 1}}, record, 1, 0, key), 1);
}

}  // namespace
}  // namespace racelog::records
