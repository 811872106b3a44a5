// Damaged index files: node and header values that cannot be sound must
// stop an index operation cleanly with error 52, never end the process,
// read or write outside a buffer or loop without end.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/file/data_file.h"
#include "records/file/file_header.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/index_node.h"
#include "records/index/index_read.h"
#include "records/index/index_remove.h"
#include "records/index/node_cache.h"
#include "records/support/index_fixture.h"
#include "records/support/index_walk.h"

namespace racelog::records {
namespace {

using testing::IndexFixture;
using Bytes = std::vector<uint8_t>;

constexpr int kIdx = IndexFixture::kIndex;
constexpr int kNodeSize = 128;
constexpr int kAny = -1;

Bytes value_of(int i) {
  Bytes v(8, 0);
  put_i32_be(v.data() + 4, 100 + 2 * i);
  return v;
}

// A tree of 128-byte nodes, three levels or more; the answers of the four
// operations on the smallest key go through the root, the leftmost branch
// node and the leftmost leaf.
struct Damage : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(fx.create_set(12, 0, true, 0), 0);
    for (int i = 0; i < 300; ++i) {
      int32_t p = 0;
      ASSERT_EQ(fx.add(value_of(i), kSplitHalf, p), 0);
      positions.push_back(p);
    }
    const Bytes image = fx.index_image();
    FileHeader h;
    h.decode(image.data());
    root = h.root_node;
    int32_t node = root;
    while (NodeHeader::decode_from(image.data() + node).leaf == 0) {
      path.push_back(node);
      node = get_i32(image.data() + node + kNodeHeaderSize);
    }
    first_leaf = node;
    ASSERT_GE(path.size(), 2u);
    logical_end = h.logical_end;
  }

  IndexFixture fx{10, 1};
  std::vector<int32_t> positions;
  std::vector<int32_t> path;  // branch nodes down to the first leaf
  int32_t root = 0, first_leaf = 0, logical_end = 0;
};

struct Outcome {
  int first, find, add, remove;  // file_error_code after each; kAny: only no crash or hang
};

TEST_F(Damage, StopsWithErrorFiftyTwo) {
  // Nodes are damaged on disk; header fields in the slot after the open,
  // since open_file refuses some header values itself.
  using Patch = std::function<void(Bytes&)>;
  using HeaderPatch = std::function<void(FileHeader&)>;
  struct Case {
    const char* what;
    Patch patch;
    Outcome expected;
    HeaderPatch header_patch = nullptr;
  };
  const auto i16 = [](Bytes& f, int32_t at, int16_t v) { put_i16(f.data() + at, v); };
  const auto i32 = [](Bytes& f, int32_t at, int32_t v) { put_i32(f.data() + at, v); };
  const int32_t leaf = first_leaf, branch = path.back(), top = root, end = logical_end;
  const Patch nothing = [](Bytes&) {};
  const Outcome all52{52, 52, 52, 52};
  const Case cases[] = {
      {"leaf key count beyond the node", [&](Bytes& f) { i16(f, leaf + 8, 0x7FFF); }, {52, 52, 52, 52}},
      {"leaf bytes_used beyond the node", [&](Bytes& f) { i16(f, leaf + 10, -1); }, {52, 52, 52, 52}},
      {"key count and bytes_used disagree", [&](Bytes& f) { i16(f, leaf + 8, 3); }, {52, 52, 52, 52}},
      {"leaf flag neither 0 nor 1", [&](Bytes& f) { f[leaf + 12] = 5; }, {52, 52, 52, 52}},
      {"branch node without entries",
       [&](Bytes& f) {
         i16(f, branch + 8, 0);
         i16(f, branch + 10, 0);
       },
       {52, 52, 52, 52}},
      {"child off the node grid", [&](Bytes& f) { i32(f, top + 14, 128 + 7); }, {52, 52, 52, 52}},
      {"child past the logical end", [&](Bytes& f) { i32(f, top + 14, end + 1); }, {52, 52, 52, 52}},
      {"child inside the header area", [&](Bytes& f) { i32(f, top + 14, 64); }, {52, 52, 52, 52}},
      {"root off the node grid", nothing, all52, [&](FileHeader& h) { h.root_node = top + 1; }},
      {"root past the logical end", nothing, all52, [&](FileHeader& h) { h.root_node = end + 1; }},
      {"leaf room unlike the node size's", nothing, all52, [](FileHeader& h) { h.leaf_room += 1; }},
      {"node room beyond the node", nothing, all52, [](FileHeader& h) { h.node_room = 500; }},
      {"node size above the layer's", nothing, all52, [](FileHeader& h) { h.node_size = 256; }},
      {"key length of 0", nothing, all52, [](FileHeader& h) { h.key_length = 0; }},
      {"key length of 99", nothing, all52, [](FileHeader& h) { h.key_length = 99; }},
      {"logical end off the node grid", nothing, all52, [](FileHeader& h) { h.logical_end -= 1; }},
      // An emptied first leaf whose right sibling is itself: first_key
      // would skip it for ever.
      {"empty leaf chained to itself",
       [&](Bytes& f) {
         i16(f, leaf + 8, 0);
         i16(f, leaf + 10, 0);
         i32(f, leaf, leaf);
       },
       {52, kAny, kAny, kAny}},
      // A high key below every key and a right sibling that is itself: the
      // move-right of the search would go round for ever.
      {"move-right loop",
       [&](Bytes& f) {
         std::memset(f.data() + leaf + 14 + 96, 0, 12);
         i32(f, leaf, leaf);
       },
       {0, 52, 52, 52}},
      {"leaf's right sibling a branch node",
       [&](Bytes& f) {
         std::memset(f.data() + leaf + 14 + 96, 0, 12);
         i32(f, leaf, top);
       },
       {0, 52, 52, 52}},
  };
  const Bytes pristine = fx.index_image();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(close_file(fx.layer, kIdx), 0);
    Bytes damaged = pristine;
    c.patch(damaged);
    testing::write_file_bytes(fx.index_path(), damaged);
    ASSERT_EQ(open_file(fx.layer, kIdx, fx.index_path(), 0), 0);
    FileHeader saved = fx.layer.slots[kIdx].header;
    if (c.header_patch) c.header_patch(fx.layer.slots[kIdx].header);

    const Bytes smallest = fx.full_key(value_of(0), positions[0]);
    const Bytes below = fx.full_key(Bytes(8, 0), 0);
    Bytes out(12);
    first_key(fx.layer, kIdx, out.data());
    const int first = fx.layer.file_error_code;
    find_key(fx.layer, kIdx, smallest.data(), FindMode::kEqual, nullptr);
    const int find = fx.layer.file_error_code;
    const int add = ADDKEY(fx.layer, kIdx, below.data(), 99, kSplitHalf);
    const int remove = remove_key(fx.layer, kIdx, smallest.data(), positions[0]);
    if (c.expected.first != kAny) {
      EXPECT_EQ(first, c.expected.first);
    }
    if (c.expected.find != kAny) {
      EXPECT_EQ(find, c.expected.find);
    }
    if (c.expected.add != kAny) {
      EXPECT_EQ(add, c.expected.add);
    }
    if (c.expected.remove != kAny) {
      EXPECT_EQ(remove, c.expected.remove);
    }
    // Refused operations leave the file as they found it.
    if (add == 52 && remove == 52) {
      EXPECT_EQ(fx.index_image(), damaged);
    }
    fx.layer.slots[kIdx].header = saved;  // so that the close writes nothing odd
  }
}

TEST_F(Damage, CompressedEntriesThatDoNotDecode) {
  IndexFixture cx(10, 1);
  ASSERT_EQ(cx.create_set(12, 12, false, 0), 0);  // lead and pad counts
  for (int i = 0; i < 5; ++i) {
    int32_t p = 0;
    Bytes v = {'A', 'B', 'C', 'D', static_cast<uint8_t>('a' + i), ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    ASSERT_EQ(cx.add(v, kSplitHalf, p), 0);
  }
  const Bytes pristine = cx.index_image();
  const int32_t leaf = 128;
  ASSERT_EQ(NodeHeader::decode_from(pristine.data() + leaf).key_count, 5);
  struct Case {
    const char* what;
    size_t offset;  // in the leaf's key area; entry 2 starts at 4 + 2 + 5
    uint8_t byte;
  };
  const Case cases[] = {
      {"first entry with a lead count", 4, 1},
      {"lead and pad above the value length", 11 + 4, 12},
      {"entry running past bytes_used", 11 + 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(close_file(cx.layer, kIdx), 0);
    Bytes damaged = pristine;
    damaged[leaf + kNodeHeaderSize + c.offset] = c.byte;
    testing::write_file_bytes(cx.index_path(), damaged);
    ASSERT_EQ(open_file(cx.layer, kIdx, cx.index_path(), 0), 0);
    Bytes out(12);
    EXPECT_EQ(first_key(cx.layer, kIdx, out.data()), 0);
    EXPECT_EQ(cx.layer.file_error_code, index_error::kDamagedIndex);
    EXPECT_EQ(ADDKEY(cx.layer, kIdx, Bytes(12, 'Z').data(), 999, 0), index_error::kDamagedIndex);
  }
}

// Runs the operations on the files in dir in a child process. True when it
// ended normally; false on a fatal stop, a crash, a sanitizer report or a
// hang.
bool survives(const std::string& data, const std::string& index, std::string& what) {
  int out[2];
  if (pipe(out) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    dup2(out[1], 1);
    alarm(20);  // a loop without end shows as SIGALRM
    PosixFileEnv env;
    testing::ScriptedConsole console;
    LayerState layer(env, console);
    init_file_level(layer, 3, 4, 1);
    init_node_cache(layer, 3, kNodeSize);
    if (open_file(layer, 0, data, 0) == 0 && open_file(layer, kIdx, index, 0) == 0) {
      Bytes key(12), out_key(12);
      first_key(layer, kIdx, out_key.data());
      for (int i = 0; i < 40; ++i) {
        put_i32_be(key.data() + 4, 100 + 7 * i);
        find_key(layer, kIdx, key.data(), FindMode::kAtOrAfter, out_key.data());
        ADDKEY(layer, kIdx, key.data(), 130 + 9 * i, i % 2);
        remove_key(layer, kIdx, key.data(), 130 + 9 * (i / 2));
      }
    }
    _exit(0);
  }
  close(out[1]);
  std::string printed;
  char buf[256];
  for (long n; (n = read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  what = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                             : "exit " + std::to_string(WEXITSTATUS(status)) + " " + printed;
  return false;
}

TEST_F(Damage, MutatedNodesNeverCrashOrHang) {
  ASSERT_EQ(close_file(fx.layer, kIdx), 0);
  ASSERT_EQ(close_file(fx.layer, IndexFixture::kDataFile), 0);
  const Bytes pristine = testing::file_bytes(fx.index_path());
  const std::string index = fx.dir.path("mutated.idx");
  std::mt19937 rng(77);
  for (int round = 0; round < 150; ++round) {
    Bytes damaged = pristine;
    // Node header fields most of the time, anywhere in a node otherwise.
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      const size_t node = 128 + 128 * (rng() % ((damaged.size() - 128) / 128));
      const size_t at = node + (rng() % 3 == 0 ? rng() % 128 : rng() % kNodeHeaderSize);
      damaged[at] = static_cast<uint8_t>(rng() % 3 == 0 ? damaged[at] ^ (1u << (rng() % 8)) : rng());
    }
    testing::write_file_bytes(index, damaged);
    std::string what;
    EXPECT_TRUE(survives(fx.data_path(), index, what)) << "round " << round << ": " << what;
  }
}

}  // namespace
}  // namespace racelog::records
