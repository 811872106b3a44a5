// Damage that appears in the index file while the worksheet is open, met by
// the save at F10: the set is rebuilt, the save made again, and the edit is
// what the next start reads, in a set the checker calls sound. The program
// never ends from inside the record layer.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shared/weights_record.h"
#include "app/support/db_tool.h"
#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"
#include "records/base/endian.h"
#include "records/check/file_set_check.h"
#include "records/file/file_env_wrapper.h"
#include "records/file/posix_file_env.h"
#include "records/record/file_set_def.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;
using Bytes = std::vector<uint8_t>;

// Builds without waiting for the disk: the set is made once per case.
class NoFlushEnv final : public records::FileEnvWrapper {
 public:
  using FileEnvWrapper::FileEnvWrapper;
  records::SystemAnswer flush(int) override { return 0; }
  records::SystemAnswer flush_directory(const char*) override { return 0; }
};

struct Quiet final : records::Console {
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

// A set of `count` records whose first weights are 1.0, 1.5, 2.0, ...: the
// first by key is the one of weight 1.0, which the worksheet shows.
void make_set(int count) {
  records::PosixFileEnv posix;
  NoFlushEnv env(posix);
  Quiet quiet;
  records::RecordStore store(env, quiet);
  records::FileSetDef set = records::racelog_file_set();
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
  ASSERT_EQ(store.CREIFIL(set), 0);
  for (int i = 0; i < count; ++i) {
    WeightsRecord r;
    for (int f = 0; f < kFactorCount; ++f) {
      r.set_weight(f, 1.0 + 0.5 * i);
      r.set_name(f, "F" + std::to_string(f));
    }
    ASSERT_EQ(store.ADDREC(0, r.data()), 0);
  }
  ASSERT_EQ(store.close_all_files(), 0);
}

// The index file's nodes as the tree links them.
struct Tree {
  Bytes idx;
  int32_t root() const { return records::get_i32(idx.data() + 40); }
  bool leaf(int32_t node) const { return idx[static_cast<size_t>(node) + 12] == 1; }
  // The first entry's pointer of a branch node (its leftmost child).
  int32_t first_child(int32_t node) const { return records::get_i32(idx.data() + node + 14); }
  int32_t leftmost_leaf() const {
    int32_t n = root();
    while (!leaf(n)) n = first_child(n);
    return n;
  }
};

struct Damage {
  const char* what;
  int records;
  std::function<void(Tree&)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class SaveMeetsDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(SaveMeetsDamage, TheSetIsRebuiltAndTheEditStored) {
  ScratchDir dir;
  if (GetParam().records == 1) {
    store_first_run();
  } else {
    ASSERT_NO_FATAL_FAILURE(make_set(GetParam().records));
  }
  {
    WorksheetHarness h;
    h.start();
    ASSERT_EQ(h.sheet.cell_value(0, 0), 1.0);
    Tree tree{dir.read("racelog.idx")};
    ASSERT_GT(tree.idx.size(), 1024u);
    if (GetParam().records > 1) {
      ASSERT_FALSE(tree.leaf(tree.root()));  // a tree of more than one level
    }
    GetParam().apply(tree);
    dir.write("racelog.idx", tree.idx);
    // The first weight becomes the smallest key of the set.
    h.terminal.add_keys({key::kHome, key::kTab});
    h.terminal.add_text("-99");
    h.terminal.add_key(key::kTab);
    h.run({key::kF10});
    h.terminal.add_key(key::kEnter);  // the "database(s) rebuilt" box
    const int rebuilt_at_start = h.sheet.sets_rebuilt();
    h.sheet.save_weights();
    EXPECT_EQ(h.sheet.sets_rebuilt(), rebuilt_at_start + 1);
  }
  records::PosixFileEnv env;
  const std::vector<std::string> problems =
      records::check_file_set(env, records::racelog_file_set(), dir.path().string());
  EXPECT_TRUE(problems.empty()) << problems.front();
  WorksheetHarness next;
  next.start();
  EXPECT_EQ(next.sheet.cell_value(0, 0), -99.0);
  EXPECT_EQ(next.sheet.cell_value(1, 0), 1.0);
}

void poke(Bytes& b, int32_t at, std::initializer_list<uint8_t> bytes) {
  size_t i = static_cast<size_t>(at);
  for (uint8_t v : bytes) b.at(i++) = v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveMeetsDamage,
    ::testing::Values(
        Damage{"the worksheet's leaf names another member", 1, [](Tree& t) { poke(t.idx, 512 + 13, {1}); }},
        Damage{"the worksheet's leaf overwritten with zeros", 1,
               [](Tree& t) { std::fill(t.idx.begin() + 512, t.idx.begin() + 1024, 0); }},
        Damage{"the first leaf names another member", 1500,
               [](Tree& t) { poke(t.idx, t.leftmost_leaf() + 13, {1}); }},
        Damage{"the root names another member", 1500, [](Tree& t) { poke(t.idx, t.root() + 13, {1}); }},
        Damage{"the root's first child is 0", 1500,
               [](Tree& t) {
                 poke(t.idx, t.root() + 14, {0, 0, 0, 0});
               }},
        Damage{"the first leaf marked a branch node", 1500,
               [](Tree& t) { poke(t.idx, t.leftmost_leaf() + 12, {0}); }},
        Damage{"the first leaf's key count negative", 1500,
               [](Tree& t) {
                 poke(t.idx, t.leftmost_leaf() + 8, {0x00, 0x80});
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return "case" + std::to_string(info.index); });

// racelog-db's import meets the same damage in a set too large for the
// open's whole check: status 1 and a line that names repair, never the
// layer's exit.
TEST(ToolMeetsDamage, ImportNamesRepair) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(make_set(12000));
  Tree tree{dir.read("racelog.idx")};
  ASSERT_GT(dir.read("racelog.dat").size() + tree.idx.size(), size_t{4} << 20);
  poke(tree.idx, tree.leftmost_leaf() + 13, {1});
  dir.write("racelog.idx", tree.idx);
  std::string table = "factor,weight\n";
  for (int f = 0; f < kFactorCount; ++f) table += "F" + std::to_string(f) + ",2.0\n";
  const ToolResult r = run_racelog_db({"import", "-"}, table, dir.path().string());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "racelog-db: .: the weights record cannot be stored (RWTREC() error 52, file 1); the set is damaged: "
      "racelog-db repair mends it; the set is as it was\n");
}

}  // namespace
}  // namespace racelog::app::testing
