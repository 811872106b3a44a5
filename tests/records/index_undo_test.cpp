// A read or write that fails part-way through ADDKEY or remove_key (a split
// half written, a parent or the headers not written, a node written only in
// part) leaves the index as it was, and the next try goes through.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/file/file_open.h"
#include "records/index/index_insert.h"
#include "records/index/index_remove.h"
#include "records/support/index_fixture.h"
#include "records/support/index_walk.h"

namespace racelog::records {
namespace {

using testing::Fault;
using testing::FileOp;
using testing::IndexFixture;
using testing::walk_index;
using Bytes = std::vector<uint8_t>;

constexpr int kIdx = IndexFixture::kIndex;

Bytes key_of(int value) {
  Bytes k(12, 0);
  put_i32_be(k.data() + 4, value);
  return k;
}

int32_t position_of(int value) { return 1000 + 16 * value; }

int add(IndexFixture& fx, int value) {
  return ADDKEY(fx.layer, kIdx, key_of(value).data(), position_of(value), kSplitHalf);
}

std::string first_difference(const Bytes& a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) {
      return "first difference at byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " instead of " +
             std::to_string(b[i]);
    }
  }
  return "";
}

FileHeader header_of(const Bytes& image) {
  FileHeader h;
  h.decode(image.data());
  return h;
}

// Values added, in order, to make the tree an operation then changes.
struct Scenario {
  const char* what;
  std::vector<int> built;
  std::function<int(IndexFixture&)> op;
};

// 128-byte nodes: leaves of at most 8 keys, branch nodes of at most 7.
std::vector<int> ascending(int n, int step) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(step * i);
  return v;
}

// The first count of ascending keys after which one more add makes the tree
// taller: that add splits a leaf, its parent and the root.
int adds_before_a_new_level() {
  IndexFixture fx(10, 1);
  EXPECT_EQ(fx.create_set(12, 0, true, 0), 0);
  int height = 0;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(add(fx, 10 * i), 0);
    const int h = walk_index(fx.index_image()).height;
    if (h == 3 && height == 2) return i;
    height = h;
  }
  return -1;
}

TEST(IndexUndo, AFailedTransferLeavesTheIndexAsItWas) {
  const int cascade = adds_before_a_new_level();
  ASSERT_GT(cascade, 0);
  std::vector<int> with_gap = ascending(60, 10);
  for (int v : {1, 2, 3, 4}) with_gap.push_back(v);  // the first leaf is full now
  const Scenario scenarios[] = {
      {"first key of an empty index", {}, [](IndexFixture& fx) { return add(fx, 5); }},
      {"leaf split with a right neighbour", with_gap, [](IndexFixture& fx) { return add(fx, 5); }},
      {"split of a leaf, its parent and the root", ascending(cascade, 10),
       [cascade](IndexFixture& fx) { return add(fx, 10 * cascade); }},
      {"removal", ascending(60, 10),
       [](IndexFixture& fx) { return remove_key(fx.layer, kIdx, key_of(300).data(), position_of(300)); }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    IndexFixture fx(10, 1);
    ASSERT_EQ(fx.create_set(12, 0, true, 0), 0);
    for (int v : s.built) ASSERT_EQ(add(fx, v), 0);
    ASSERT_EQ(close_file(fx.layer, kIdx), 0);
    const Bytes base = fx.index_image();
    const auto restart = [&] {
      if (fx.layer.slots[kIdx].state != FileState::Closed) close_file(fx.layer, kIdx);
      testing::write_file_bytes(fx.index_path(), base);
      return open_file(fx.layer, kIdx, fx.index_path(), 0);
    };

    for (FileOp kind : {FileOp::Write, FileOp::Read}) {
      ASSERT_EQ(restart(), 0);
      const long before = fx.env.calls(kind);
      ASSERT_EQ(s.op(fx), 0);
      const long calls = fx.env.calls(kind) - before;
      for (long n = 1; n <= calls; ++n) {
        for (Fault fault : {Fault::Fail, Fault::Short}) {
          SCOPED_TRACE(::testing::Message() << (kind == FileOp::Write ? "write " : "read ") << n
                                            << (fault == Fault::Fail ? " failing" : " short"));
          ASSERT_EQ(restart(), 0);
          fx.env.arm(kind, fx.env.calls(kind) + n, fault);
          const int rc = s.op(fx);
          fx.env.disarm_all();
          ASSERT_NE(rc, 0);
          EXPECT_EQ(fx.layer.file_error_code, rc);
          // Bytes past the logical end carry no meaning: a node given up.
          const Bytes after = fx.index_image();
          ASSERT_GE(after.size(), base.size());
          EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(base.size())), base)
              << first_difference(after, base);
          EXPECT_EQ(header_of(after).logical_end, header_of(base).logical_end);
          ASSERT_EQ(s.op(fx), 0) << "the next try";
          const testing::TreeWalk walk = walk_index(fx.index_image());
          EXPECT_TRUE(walk.problems.empty()) << testing::problem_text(walk);
        }
      }
    }
  }
}

// A write the system refuses in the middle of ADDKEY or remove_key comes
// back with the system's reason beside the code that ADDKEY and remove_key
// report; the index is as it was and the next try goes through.
TEST(IndexUndo, ARefusedWriteCarriesTheSystemsReason) {
  IndexFixture fx(10, 1);
  ASSERT_EQ(fx.create_set(12, 0, true, 0), 0);
  for (int v : ascending(20, 10)) ASSERT_EQ(add(fx, v), 0);
  const Bytes before = fx.index_image();
  FileControl& index = fx.layer.slots[kIdx];
  const int handle = index.os_handle;
  index.os_handle = -1;  // the system answers EBADF; the nodes are in the cache
  const Status added = add_index_key(fx.layer, kIdx, key_of(5).data(), position_of(5), kSplitHalf);
  const int added_reported = fx.layer.file_error_code;
  const Status removed = remove_index_key(fx.layer, kIdx, key_of(100).data(), position_of(100));
  const int removed_reported = fx.layer.file_error_code;
  index.os_handle = handle;
  EXPECT_EQ(added.code(), file_error::kShortWrite);
  EXPECT_EQ(added.system_error(), EBADF);
  EXPECT_EQ(added_reported, added.code());
  EXPECT_EQ(removed.code(), file_error::kShortWrite);
  EXPECT_EQ(removed.system_error(), EBADF);
  EXPECT_EQ(removed_reported, removed.code());
  EXPECT_EQ(fx.index_image(), before);

  EXPECT_EQ(add(fx, 5), 0);
  EXPECT_EQ(remove_key(fx.layer, kIdx, key_of(100).data(), position_of(100)), 0);
  EXPECT_EQ(fx.layer.file_error_code, 0);
}

}  // namespace
}  // namespace racelog::records
