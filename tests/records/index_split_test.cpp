// The worksheet's index (key length 12, duplicates, 512-byte nodes): where
// leaves and branch nodes split in both modes, the root splits, and the
// answers ADDKEY and remove_key give for keys that are there or not.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/base/endian.h"
#include "records/file/file_header.h"
#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/index_node.h"
#include "records/index/index_read.h"
#include "records/index/index_remove.h"
#include "records/index/key_build.h"
#include "records/support/index_fixture.h"
#include "records/support/index_walk.h"

namespace racelog::records {
namespace {

using testing::IndexFixture;
using testing::TreeWalk;
using testing::walk_index;
using Bytes = std::vector<uint8_t>;

// Slot of the index file in the layer: the tests pass it to the index calls and also use it to
// read that slot's state.
constexpr int kIdx = IndexFixture::kIndex;

// The i-th value of an ascending sequence of 8-byte values.
Bytes value_of(int i) {
  // The number goes big-endian into the last four bytes, so comparing plain bytes gives the order
  // of i. For i = 0 the value is 00 00 00 00 00 00 03 E8, and each later i sorts above it.
  Bytes v(8, 0);
  put_i32_be(v.data() + 4, 1000 + i);
  return v;
}

FileHeader index_header(const Bytes& image) {
  FileHeader h;
  h.decode(image.data());
  return h;
}

NodeHeader node_at(const Bytes& image, int32_t position) {
  return NodeHeader::decode_from(image.data() + position);
}

// The i-th 16-byte entry of a branch node: child position and key.
struct BranchEntry {
  int32_t child;
  Bytes key;
};
// Counts entries from 1, as i - 1 shows: entry 1 starts right behind the node header and entry 2
// starts 16 bytes later. The first four bytes are the child's file position, the other twelve the
// key.
BranchEntry branch_entry(const Bytes& image, int32_t node, int i) {
  const uint8_t* e = image.data() + node + kNodeHeaderSize + 16 * (i - 1);
  return {get_i32(e), Bytes(e + 4, e + 16)};
}

// The high key has a fixed place behind room for 40 keys of 12 bytes (40 * 12 = 480), so it is
// read from the same offset however few keys the leaf holds.
Bytes leaf_high_key(const Bytes& image, int32_t node) {
  const uint8_t* p = image.data() + node + kNodeHeaderSize + 480;
  return Bytes(p, p + 12);
}

class SystemIndex : public ::testing::Test {
 protected:
  // A key is the 8-byte value plus the 4-byte record position, which makes 12 and lets equal
  // values stand side by side. A fatal failure here keeps the test body from running on a set that
  // was not created.
  void SetUp() override { ASSERT_EQ(fx.create_set(12, 0, true, 0), 0); }

  // Returns the record position that the fixture chose, which callers need to rebuild the full
  // key. It uses EXPECT because the ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  int32_t add(int i, int split_mode = kSplitHalf) {
    int32_t position = 0;
    EXPECT_EQ(fx.add(value_of(i), split_mode, position), 0) << "key " << i;
    return position;
  }

  IndexFixture fx{10, 4};
};

TEST_F(SystemIndex, FirstKeyMakesARootLeafWithTheMaxHighKey) {
  const int32_t position = add(0);
  const Bytes image = fx.index_image();
  ASSERT_EQ(image.size(), 1024u);  // header area, then the first node at 512
  const FileHeader h = index_header(image);
  EXPECT_EQ(h.root_node, 512);
  EXPECT_EQ(h.entry_count, 1);
  // The logical end is the offset of the last byte in use, not a size: 1024 bytes end at 1023.
  EXPECT_EQ(h.logical_end, 1023);
  const NodeHeader n = node_at(image, 512);
  EXPECT_EQ(n.right_sibling, 0);
  EXPECT_EQ(n.left_sibling, 0);
  EXPECT_EQ(n.key_count, 1);
  EXPECT_EQ(n.bytes_used, 12);
  EXPECT_EQ(n.leaf, 1);
  EXPECT_EQ(n.member, 0);
  // The entry is the value and the position, most significant byte first.
  Bytes entry(image.begin() + 512 + 14, image.begin() + 512 + 26);
  EXPECT_EQ(entry, fx.full_key(value_of(0), position));
  // The only leaf is also the rightmost one, so its bound is the highest key there can be.
  // Otherwise a later, larger key would find no leaf to go into.
  EXPECT_EQ(leaf_high_key(image, 512), Bytes(12, 0xFF));
}

// How the 41 keys are shared out: `kept` stay in the old leaf and `moved` go to the new right one,
// so the two must add up to 41.
struct LeafSplit {
  int split_mode;
  int kept;
  int moved;
};

class LeafSplitTest : public SystemIndex, public ::testing::WithParamInterface<LeafSplit> {};

TEST_P(LeafSplitTest, TheFortyFirstKeySplitsTheLeafAndMakesARoot) {
  const LeafSplit c = GetParam();
  // Forty keys fill the leaf exactly, 40 * 12 = 480 bytes, and must not split it yet. The root is
  // therefore still the node at 512 when the next key comes.
  for (int i = 0; i < 40; ++i) add(i, c.split_mode);
  Bytes image = fx.index_image();
  EXPECT_EQ(node_at(image, 512).key_count, 40);
  EXPECT_EQ(node_at(image, 512).bytes_used, 480);
  EXPECT_EQ(index_header(image).root_node, 512);

  const int32_t last = add(40, c.split_mode);
  image = fx.index_image();
  const TreeWalk walk = walk_index(image);
  // Fatal, because the checks below index into the walk's keys and counts, which mean little if
  // the walk met a broken tree.
  ASSERT_TRUE(walk.problems.empty()) << testing::problem_text(walk);
  // Counts are listed by level from the root down: one root with two entries, then the two leaves
  // from left to right.
  ASSERT_EQ(walk.key_counts, (std::vector<std::vector<int>>{{2}, {c.kept, c.moved}}));

  // N stays at 512, R is the next node, the new root the one after.
  const FileHeader h = index_header(image);
  EXPECT_EQ(h.root_node, 1536);
  EXPECT_EQ(h.entry_count, 41);
  EXPECT_EQ(h.logical_end, 2047);
  const NodeHeader n = node_at(image, 512), r = node_at(image, 1024), root = node_at(image, 1536);
  EXPECT_EQ(n.right_sibling, 1024);
  EXPECT_EQ(r.left_sibling, 512);
  EXPECT_EQ(r.right_sibling, 0);
  EXPECT_EQ(root.leaf, 0);
  // Two branch entries of 16 bytes each.
  EXPECT_EQ(root.bytes_used, 32);
  // The separator is the last key that stayed on the left. With 20 kept that is keys[19], and it
  // must appear both as the left leaf's high key and as the key of the root's first entry.
  const Bytes separator = walk.keys[static_cast<size_t>(c.kept - 1)];
  EXPECT_EQ(leaf_high_key(image, 512), separator);
  EXPECT_EQ(leaf_high_key(image, 1024), Bytes(12, 0xFF));
  const BranchEntry first = branch_entry(image, 1536, 1), second = branch_entry(image, 1536, 2);
  EXPECT_EQ(first.child, 512);
  EXPECT_EQ(first.key, separator);
  EXPECT_EQ(second.child, 1024);
  // The last entry of the root carries the MAX key too, so a search for a key above those stored
  // still finds a child to go down into.
  EXPECT_EQ(second.key, Bytes(12, 0xFF));

  Bytes out(12);
  // Looks up the key whose insertion caused the split, by its full 12 bytes including the
  // position, to show that it can be reached through the new root.
  EXPECT_EQ(find_key(fx.layer, kIdx, fx.full_key(value_of(40), last).data(), FindMode::kEqual, nullptr),
            last);
  EXPECT_GT(first_key(fx.layer, kIdx, out.data()), 0);
  EXPECT_EQ(out, walk.keys.front());
}

// Half mode shares the keys evenly. Ascending mode leaves only 6 on the right, so 34 more rising
// keys fit there before the next split, and the left leaves stay fuller.
INSTANTIATE_TEST_SUITE_P(BothModes, LeafSplitTest,
                         ::testing::Values(LeafSplit{kSplitHalf, 20, 21}, LeafSplit{kSplitAscending, 35, 6}));

// Entries in the two branch nodes after the root splits. They add up to 32, one more than the 31
// that fit in a node.
struct BranchSplit {
  int split_mode;
  int left;
  int right;
};

class BranchSplitTest : public SystemIndex, public ::testing::WithParamInterface<BranchSplit> {};

// Levels of the tree, counted down the first entries.
int height_of(const Bytes& image) {
  // Returns 0 for an index without a root and 1 when the root is a leaf. The limit of 10 ends the
  // loop even if damaged child positions form a circle.
  int height = 0;
  for (int32_t node = index_header(image).root_node; node != 0 && height < 10; ++height) {
    if (node_at(image, node).leaf) return height + 1;
    node = branch_entry(image, node, 1).child;
  }
  return height;
}

// Keys are added until a third level appears, since the number of adds depends on the mode. In
// half mode the first leaf split comes at key 41 and each later one 20 keys on, so the 32nd leaf
// appears at key 41 + 30 * 20 = 641. In ascending mode the step is 35, which gives 1091. The 5000
// of the loop is only an upper bound.
TEST_P(BranchSplitTest, TheThirtySecondEntrySplitsTheRoot) {
  const BranchSplit c = GetParam();
  bool root_held_31 = false;
  for (int i = 0; i < 5000; ++i) {
    add(i, c.split_mode);
    const Bytes image = fx.index_image();
    const NodeHeader root = node_at(image, index_header(image).root_node);
    // Remembers that the root was seen holding 31 entries. Without this, a root that split too
    // early could not be told from one that split when full.
    if (root.leaf == 0 && root.key_count == 31) root_held_31 = true;
    if (height_of(image) < 3) continue;
    const TreeWalk walk = walk_index(image);
    ASSERT_TRUE(walk.problems.empty()) << testing::problem_text(walk);
    EXPECT_TRUE(root_held_31);
    EXPECT_EQ(walk.key_counts[0], std::vector<int>{2});
    EXPECT_EQ(walk.key_counts[1], (std::vector<int>{c.left, c.right}));
    // The 32 leaves match the 32 entries of the two branch nodes above them, so no child was lost
    // or listed twice in the split.
    EXPECT_EQ(walk.key_counts[2].size(), 32u);
    EXPECT_EQ(fx.check(), std::vector<std::string>{});
    return;
  }
  FAIL() << "no third level";
}

INSTANTIATE_TEST_SUITE_P(BothModes, BranchSplitTest,
                         ::testing::Values(BranchSplit{kSplitHalf, 16, 16},
                                           BranchSplit{kSplitAscending, 27, 5}));

TEST(IndexAnswers, KeyThatExistsIsRefusedAndChangesNothing) {
  struct Case {
    bool duplicates;
    int key_length;
  };
  // The unique index has bare 8-byte keys, the duplicates index 8 bytes plus the position, so "the
  // same key" means something different in each.
  for (const Case c : {Case{false, 8}, Case{true, 12}}) {
    SCOPED_TRACE(c.duplicates ? "duplicates" : "unique");
    IndexFixture fx(10, 4);
    ASSERT_EQ(fx.create_set(c.key_length, 0, c.duplicates, 0), 0);
    // Every add overwrites this, so after the loop it is the position of value 59, which the
    // duplicates case needs to rebuild that very key.
    int32_t position = 0;
    // In the duplicates case 60 keys leave the leaves with 20 and 40, so value 59 sits in a full
    // leaf. The existing key must be noticed before any split, or the image would change.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(fx.add(value_of(i), kSplitHalf, position), 0);
    const Bytes before = fx.index_image();
    // Unique: the same value for another record. Duplicates: the same value
    // and the same record position, so the very same key.
    const Bytes key = fx.full_key(value_of(c.duplicates ? 59 : 7), position);
    EXPECT_EQ(ADDKEY(fx.layer, kIdx, key.data(), c.duplicates ? position : position + 9, 0),
              index_error::kKeyExists);
    EXPECT_EQ(fx.layer.file_error_code, index_error::kKeyExists);
    EXPECT_EQ(fx.index_image(), before);
    EXPECT_EQ(fx.check(), std::vector<std::string>{});
  }
}

// Tells apart the two ways a removal can miss: the key is not there at all, or a unique key is
// there but belongs to another record.
TEST(IndexAnswers, RemoveKeyCodes) {
  IndexFixture fx(10, 4);
  ASSERT_EQ(fx.create_set(8, 0, false, 0), 0);
  const Bytes v = value_of(3);
  EXPECT_EQ(remove_key(fx.layer, kIdx, v.data(), 378), index_error::kNoSuchKey);  // empty index
  int32_t position = 0;
  ASSERT_EQ(fx.add(v, kSplitHalf, position), 0);
  const Bytes before = fx.index_image();
  EXPECT_EQ(remove_key(fx.layer, kIdx, value_of(4).data(), position), index_error::kNoSuchKey);
  // The value is found, but its entry holds a different record position, so the removal is refused
  // rather than taking away another record's key.
  EXPECT_EQ(remove_key(fx.layer, kIdx, v.data(), position + 9), index_error::kOtherPosition);
  EXPECT_EQ(fx.layer.file_error_code, index_error::kOtherPosition);
  EXPECT_EQ(fx.index_image(), before);
  EXPECT_EQ(remove_key(fx.layer, kIdx, v.data(), position), 0);
  EXPECT_EQ(index_header(fx.index_image()).entry_count, 0);
  EXPECT_EQ(remove_key(fx.layer, kIdx, v.data(), position), index_error::kNoSuchKey);

  // In a duplicates index another position is another key.
  IndexFixture dup(10, 4);
  ASSERT_EQ(dup.create_set(12, 0, true, 0), 0);
  ASSERT_EQ(dup.add(v, kSplitHalf, position), 0);
  // The position is part of the 12 bytes here, so a wrong one gives a key that is simply absent,
  // and the answer is not kOtherPosition.
  EXPECT_EQ(remove_key(dup.layer, kIdx, dup.full_key(v, 0).data(), position + 9), index_error::kNoSuchKey);
}

TEST(IndexAnswers, RefusedArguments) {
  IndexFixture fx(10, 4);
  ASSERT_EQ(fx.create_set(12, 0, true, 0), 0);
  const Bytes key(12, 0x40);
  // Lookups return a record position and use 0 for "nothing found", so a key stored with position
  // 0 could not be told from a missing one.
  EXPECT_EQ(ADDKEY(fx.layer, kIdx, key.data(), 0, 0), index_error::kPositionZero);
  // A root of 0 means that the refused call did not even create the first node.
  EXPECT_EQ(index_header(fx.index_image()).root_node, 0);
  int32_t position = 0;
  ASSERT_EQ(fx.add(value_of(1), kSplitHalf, position), 0);

  ASSERT_EQ(fx.reopen(kModeReadOnly), 0);
  const Bytes before = fx.index_image();
  EXPECT_EQ(ADDKEY(fx.layer, kIdx, key.data(), 500, 0), index_error::kReadOnly);
  EXPECT_EQ(remove_key(fx.layer, kIdx, fx.full_key(value_of(1), position).data(), position),
            index_error::kReadOnly);
  EXPECT_EQ(fx.index_image(), before);
  Bytes out(12);
  EXPECT_EQ(first_key(fx.layer, kIdx, out.data()), position);  // reading is allowed

  // A double key holding +infinity sorts above the MAX key: no node can take it.
  IndexFixture doubles(10, 4);
  // Key type 3 holds 8-byte doubles, compared by value and not as plain bytes, so its MAX key is
  // the largest finite double.
  ASSERT_EQ(doubles.create_set(8, 3, false, 0), 0);
  const double infinity = 1.0 / 0.0;
  Bytes inf(8);
  std::memcpy(inf.data(), &infinity, 8);
  EXPECT_EQ(ADDKEY(doubles.layer, kIdx, inf.data(), 500, 0), index_error::kKeyAboveMax);
  // Looking for the key that was refused is no error: the search finds nothing and returns 0.
  EXPECT_EQ(find_key(doubles.layer, kIdx, inf.data(), FindMode::kEqual, nullptr), 0);
  EXPECT_EQ(remove_key(doubles.layer, kIdx, inf.data(), 500), index_error::kNoSuchKey);
  // The bound is inclusive: this value equals the MAX key and is accepted, while infinity, the one
  // step above it, is not.
  const double largest = 1.7976931348623157e308;
  std::memcpy(inf.data(), &largest, 8);  // the MAX key itself is a key like any other
  EXPECT_EQ(ADDKEY(doubles.layer, kIdx, inf.data(), 500, 0), 0);
}

TEST_F(SystemIndex, LookupsSkipEmptiedLeaves) {
  std::vector<int32_t> positions;
  // Keeps each record position, because removing a key or rebuilding it takes the position as well
  // as the value.
  for (int i = 0; i < 41; ++i) positions.push_back(add(i));  // leaves of 20 and 21 keys
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(fx.remove(value_of(i), positions[static_cast<size_t>(i)]), 0);
  }
  const Bytes image = fx.index_image();
  EXPECT_EQ(node_at(image, 512).key_count, 0);  // the emptied leaf stays in its chain
  EXPECT_EQ(node_at(image, 512).right_sibling, 1024);

  // Filled with a byte pattern that the expected key does not have, so a lookup that leaves the
  // buffer alone is noticed.
  Bytes out(12, 0xAA);
  EXPECT_EQ(first_key(fx.layer, kIdx, out.data()), positions[20]);
  EXPECT_EQ(out, fx.full_key(value_of(20), positions[20]));
  // This is the file position of the node where the lookup ended, not a record position: the
  // second leaf, since the first is empty.
  EXPECT_EQ(fx.layer.slots[kIdx].current_key_position, 1024);
  EXPECT_EQ(fx.layer.slots[kIdx].current_key_state, 1);

  // At or after a key of the emptied leaf: the next leaf's first key.
  std::fill(out.begin(), out.end(), 0xAA);
  // Value 5 lies below the left leaf's high key, so the search goes down to the emptied leaf at
  // 512 and has to follow the right sibling to find value 20.
  const Bytes gone = fx.full_key(value_of(5), positions[5]);
  EXPECT_EQ(find_key(fx.layer, kIdx, gone.data(), FindMode::kAtOrAfter, out.data()), positions[20]);
  EXPECT_EQ(out, fx.full_key(value_of(20), positions[20]));
  EXPECT_EQ(find_key(fx.layer, kIdx, gone.data(), FindMode::kEqual, nullptr), 0);
  EXPECT_EQ(fx.layer.slots[kIdx].current_key_position, 512);  // where the search stopped
  // Value 99 is above the largest stored, 40. The search ends in the last leaf, which has no right
  // neighbour to go on to.
  const Bytes above = fx.full_key(value_of(99), 0);
  EXPECT_EQ(find_key(fx.layer, kIdx, above.data(), FindMode::kAtOrAfter, out.data()), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(fx.layer.slots[kIdx].current_key_position, 0);

  // Empties the second leaf too, so the tree keeps its nodes but has no key left.
  for (int i = 20; i < 41; ++i) ASSERT_EQ(fx.remove(value_of(i), positions[static_cast<size_t>(i)]), 0);
  // Filled again, so that the zero expected in out[0] must come from first_key.
  std::fill(out.begin(), out.end(), 0xAA);
  EXPECT_EQ(first_key(fx.layer, kIdx, out.data()), 0);
  EXPECT_EQ(out[0], 0);
  // A tree made up of emptied leaves still counts as sound.
  EXPECT_EQ(fx.check(), std::vector<std::string>{});
}

}  // namespace
}  // namespace racelog::records
