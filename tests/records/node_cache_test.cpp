// The node cache: which buffer a node goes into, the stamps across the
// counter's wrap, release on close, and the member-byte stops.

#include "records/index/node_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "records/file/file_open.h"
#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/index_read.h"
#include "records/support/index_fixture.h"

namespace racelog::records {
namespace {

using testing::FileOp;
using testing::IndexFixture;
using Bytes = std::vector<uint8_t>;

constexpr int kIdx = IndexFixture::kIndex;

Bytes value_of(int i) {
  Bytes v(8, 0);
  v[6] = static_cast<uint8_t>(i >> 8);
  v[7] = static_cast<uint8_t>(i);
  return v;
}

// An index of the worksheet's kind holding `leaves` leaves or more.
void fill(IndexFixture& fx, int keys) {
  ASSERT_EQ(fx.create_set(12, 0, true, 0), 0);
  int32_t position = 0;
  for (int i = 0; i < keys; ++i) ASSERT_EQ(fx.add(value_of(i), kSplitHalf, position), 0);
}

int32_t node_position(int k) { return 512 + 512 * k; }

TEST(NodeCache, NeverUsedBuffersFirstThenTheLeastRecentlyTouched) {
  IndexFixture fx(10, 4);
  ASSERT_NO_FATAL_FAILURE(fill(fx, 400));  // some 20 leaves and a root
  ASSERT_EQ(fx.reopen(), 0);               // closing freed every buffer
  for (const NodeBuffer& b : fx.layer.nodes.buffers) {
    EXPECT_EQ(b.file, -1);
    EXPECT_EQ(b.stamp, 0);
  }
  FileControl& index = fx.layer.slots[kIdx];

  // Each step: the node asked for, whether it is read, and the buffer it is in.
  struct Step {
    int node;
    bool read;
    int buffer;
  };
  // clang-format off
  const Step steps[] = {
      {0, true, 0}, {1, true, 1}, {2, true, 2}, {3, true, 3}, {4, true, 4},
      {5, true, 5}, {6, true, 6}, {7, true, 7}, {8, true, 8}, {9, true, 9},
      {0, false, 0},                // a hit moves node 0 to the recent end
      {10, true, 1},                // node 1 is now the least recently used
      {11, true, 2}, {1, true, 3},  // node 1 comes back in place of node 3
      {2, true, 4}, {0, false, 0}, {12, true, 5},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE("node " + std::to_string(s.node));
    const long reads = fx.env.calls(FileOp::Read);
    NodeBuffer* b = get_node(fx.layer, index, node_position(s.node));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(fx.env.calls(FileOp::Read) - reads, s.read ? 1 : 0);
    EXPECT_EQ(b - fx.layer.nodes.buffers.data(), s.buffer);
    EXPECT_EQ(b->position, node_position(s.node));
  }
  // With far more nodes than buffers the answers stay right.
  Bytes out(12);
  EXPECT_NE(first_key(fx.layer, kIdx, out.data()), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), value_of(0));
  for (int i = 0; i < 400; i += 37) {
    std::fill(out.begin(), out.end(), 0);
    const Bytes probe = fx.full_key(value_of(i), 0);
    EXPECT_NE(find_key(fx.layer, kIdx, probe.data(), FindMode::kAtOrAfter, out.data()), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), value_of(i));
  }
}

TEST(NodeCache, StampsKeepTheirOrderWhenTheCounterWraps) {
  struct Case {
    std::vector<uint16_t> stamps;
    size_t touched;
    std::vector<uint16_t> expected;
  };
  const Case cases[] = {
      // Smallest stamp 5: every stamp is lowered by 4.
      {{0, 5, 9, 0xFFFF}, 0, {0xFFFC, 1, 5, 0xFFFB}},
      {{3, 0xFFFF, 10}, 0, {0xFFFE, 0xFFFD, 8}},
      // A stamp of 1 leaves nothing to subtract: stamps are numbered by rank.
      {{1, 7, 0xFFFF, 0}, 3, {1, 2, 3, 4}},
      {{0xFFFF, 1, 300}, 1, {3, 4, 2}},
  };
  for (const Case& c : cases) {
    NodeCache cache;
    for (uint16_t s : c.stamps) {
      cache.buffers.emplace_back(128);
      cache.buffers.back().stamp = s;
    }
    cache.counter = 0xFFFF;
    touch_node(cache, cache.buffers[c.touched]);
    std::vector<uint16_t> got;
    for (const NodeBuffer& b : cache.buffers) got.push_back(b.stamp);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(cache.counter, c.expected[c.touched]);
  }
}

TEST(NodeCache, ClosingAnIndexReleasesItsBuffers) {
  IndexFixture fx(10, 4);
  ASSERT_NO_FATAL_FAILURE(fill(fx, 100));
  int held = 0;
  for (const NodeBuffer& b : fx.layer.nodes.buffers) held += b.file == kIdx;
  EXPECT_GT(held, 0);
  ASSERT_EQ(close_file(fx.layer, kIdx), 0);
  for (const NodeBuffer& b : fx.layer.nodes.buffers) EXPECT_EQ(b.file, -1);
}

TEST(NodeCache, MemberByteOtherThanTheIndexsOnDiskIsDamage) {
  IndexFixture fx(10, 4);
  ASSERT_NO_FATAL_FAILURE(fill(fx, 10));
  // Read: a node on disk claiming another member, and a link of 0, are
  // damage that comes back as a result; the process goes on.
  ASSERT_EQ(fx.reopen(), 0);
  testing::patch_file(fx.index_path(), 512 + 13, {1});
  Bytes out(12);
  EXPECT_EQ(first_key(fx.layer, kIdx, out.data()), 0);
  EXPECT_EQ(fx.layer.file_error_code, index_error::kDamagedIndex);
  EXPECT_EQ(get_node(fx.layer, fx.layer.slots[kIdx], 512), nullptr);
  EXPECT_EQ(fx.layer.file_error_code, index_error::kDamagedIndex);
  EXPECT_EQ(get_node(fx.layer, fx.layer.slots[kIdx], 0), nullptr);
  EXPECT_EQ(fx.layer.file_error_code, index_error::kDamagedIndex);
  // Mended, the same node reads again: the failed read kept nothing.
  testing::patch_file(fx.index_path(), 512 + 13, {0});
  EXPECT_NE(get_node(fx.layer, fx.layer.slots[kIdx], 512), nullptr);
}

TEST(NodeCacheDeathTest, BufferChangedInMemoryAgainstItsIndex) {
  IndexFixture fx(10, 4);
  ASSERT_NO_FATAL_FAILURE(fill(fx, 10));
  ASSERT_EQ(fx.reopen(), 0);
  // Write: a buffer whose member byte was changed in memory.
  NodeBuffer* b = get_node(fx.layer, fx.layer.slots[kIdx], 512);
  ASSERT_NE(b, nullptr);
  b->header.member = 2;
  EXPECT_EXIT((dup2(2, 1), write_node(fx.layer, *b, 1)), ::testing::ExitedWithCode(1),
              "store fatal error #230\\.");
  EXPECT_EXIT((dup2(2, 1), write_node(fx.layer, *b, -1)), ::testing::ExitedWithCode(1),
              "store fatal error #216\\.");
}

TEST(NodeCache, FailedReadLeavesTheBufferFreeAndFailedWriteForgetsTheNode) {
  IndexFixture fx(10, 4);
  ASSERT_NO_FATAL_FAILURE(fill(fx, 50));
  ASSERT_EQ(fx.reopen(), 0);
  FileControl& index = fx.layer.slots[kIdx];
  fx.env.arm_next(FileOp::Read);
  EXPECT_EQ(get_node(fx.layer, index, 512), nullptr);
  EXPECT_EQ(fx.layer.file_error_code, 36);
  for (const NodeBuffer& b : fx.layer.nodes.buffers) EXPECT_EQ(b.file, -1);

  NodeBuffer* b = get_node(fx.layer, index, 512);
  ASSERT_NE(b, nullptr);
  b->header.key_count = 0;  // a change that never reaches the disk
  fx.env.arm_next(FileOp::Write);
  EXPECT_EQ(write_node(fx.layer, *b, 0).code(), 37);
  EXPECT_EQ(b->file, -1);
  NodeBuffer* again = get_node(fx.layer, index, 512);
  ASSERT_NE(again, nullptr);
  EXPECT_GT(again->header.key_count, 0);  // as the disk has it
}

}  // namespace
}  // namespace racelog::records
