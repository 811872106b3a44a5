// The start's full check: damage that the open does not see (it lies off
// the program's path) is found by the checker when the set opens, and the
// set goes through the rebuild; the set then comes out sound with its
// records.

#include "records/store/open_or_recover.h"

#include <gtest/gtest.h>

#include <functional>

#include "records/base/endian.h"
#include "records/file/data_file.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"
#include "records/support/sweep_cases.h"

namespace racelog::records::testing {
namespace {

struct Counting final : RecoveryObserver {
  int created_count = 0, rebuilt_count = 0, failures = 0;
  void created(const FileSetDef&) override { ++created_count; }
  void rebuilt(const FileSetDef&) override { ++rebuilt_count; }
  void failed(const FileSetDef&, RecoveryStep, const StoreResult&) override { ++failures; }
  void in_use(const FileSetDef&) override { ++failures; }
};

void put_i32_at(const std::string& path, long offset, int32_t v) {
  uint8_t b[4];
  put_i32(b, v);
  patch_file(path, offset, {b[0], b[1], b[2], b[3]});
}

struct Damage {
  const char* what;
  int records;
  std::function<void(RecordFixture&)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class FullCheckAtStart : public ::testing::TestWithParam<Damage> {};

TEST_P(FullCheckAtStart, DamageOffThePathIsRebuilt) {
  const Damage& d = GetParam();
  RecordFixture f;
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  for (int i = 0; i < d.records; ++i) ASSERT_EQ(f.store.ADDREC(0, racelog_record(i + 1.0).data()), 0);
  f.restart();
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
  d.apply(f);
  f.restart();
  const Records before = stored_records(f.dat());
  ASSERT_FALSE(f.problems().empty()) << "the damage must be there to find";

  ASSERT_EQ(f.init(), 0);
  f.console.input.assign(4, "y");
  Counting observer;
  ASSERT_EQ(open_or_recover(f.store, f.set, observer), 0) << f.console.output;
  EXPECT_EQ(observer.rebuilt_count, 1);
  EXPECT_EQ(observer.failures, 0);
  EXPECT_NE(f.console.output.find("Rebuilding file <"), std::string::npos);
  f.restart();
  EXPECT_EQ(f.problems(), std::vector<std::string>{});
  EXPECT_EQ(stored_records(f.dat()), before);

  // Sound now: the next start opens it at once.
  ASSERT_EQ(f.init(), 0);
  Counting again;
  f.console.output.clear();
  ASSERT_EQ(open_or_recover(f.store, f.set, again), 0);
  EXPECT_EQ(again.rebuilt_count, 0);
  EXPECT_EQ(f.console.output, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FullCheckAtStart,
                         ::testing::Values(
                             // Three free slots (the set is opened with the layer's own release);
                             // the last one's link is turned back to the head.
                             Damage{"a cycle in the free chain", 4,
                                    [](RecordFixture& f) {
                                      for (int32_t at : {378 * 2, 378 * 3, 378 * 4})
                                        ASSERT_EQ(release_record(layer_of(f.store), 0, at), 0);
                                      f.restart();
                                      put_i32_at(f.dat(), 378 * 2 + 1, 378 * 4);
                                    }},
                             Damage{"a free-chain link past the file", 4,
                                    [](RecordFixture& f) {
                                      ASSERT_EQ(release_record(layer_of(f.store), 0, 378 * 3), 0);
                                      f.restart();
                                      put_i32_at(f.dat(), 378 * 3 + 1, 0x7FFF0000);
                                    }},
                             Damage{"the one leaf links to itself", 1,
                                    [](RecordFixture& f) {
                                      f.restart();
                                      put_i32_at(f.idx(), 512 + 4, 512);
                                    }},
                             Damage{"a leaf's entry count", 3,
                                    [](RecordFixture& f) {
                                      f.restart();
                                      patch_file(f.idx(), 512 + 8, {2, 0});
                                    }},
                             Damage{"a record without its key", 2, [](RecordFixture& f) {
                                      f.restart();
                                      // The second record's first weight changed behind the index's back.
                                      patch_file(f.dat(), 378 * 2 + 8, {0x41});
                                    }}));

// The bound counts both files: pairs whose data file alone is well within
// it, one record apart, the index taking the second past it. A record
// without its key (damage the open does not meet) is found in the pair
// within the bound; the pair past it is trusted as it opens.
TEST(FullCheckBound, CountsTheIndexFileWithTheDataFile) {
  RecordFixture f;
  std::vector<RacelogRecord> records;
  for (int i = 1; i <= 10500; ++i) records.push_back(racelog_record(i / 100.0, "r" + std::to_string(i)));
  write_file_bytes(f.dat(), data_file_image(records));
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.RBLIFIL(f.set), 0) << f.console.output;
  ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
  const LayerState& layer = layer_of(f.store);
  const auto bytes_of = [&](int n) {
    return int64_t{layer.slots[static_cast<size_t>(n)].header.logical_end} + 1;
  };
  // Adds at the end of the key order up to the first add that takes the
  // pair past the bound; the files before it and after it.
  Files under, over;
  int64_t under_bytes = 0;
  for (int j = 1; bytes_of(0) + bytes_of(1) <= kFullCheckBytes; ++j) {
    ASSERT_LT(j, 1000);
    if (bytes_of(0) + bytes_of(1) > kFullCheckBytes - 2048) {
      under_bytes = bytes_of(0) + bytes_of(1);
      f.store.close_all_files();
      under = Files{file_bytes(f.dat()), file_bytes(f.idx()), true, true};
      f.restart();
      ASSERT_EQ(f.init(), 0);
      ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
    }
    ASSERT_EQ(f.store.ADDREC(0, racelog_record(200.0 + j, "a" + std::to_string(j)).data()), 0);
  }
  ASSERT_LE(bytes_of(0), kFullCheckBytes - 64 * 1024) << "the data file alone stays within the bound";
  ASSERT_GT(under_bytes, kFullCheckBytes - 1024);
  ASSERT_LE(bytes_of(0) + bytes_of(1), kFullCheckBytes + 1024);
  f.store.close_all_files();
  over = Files{file_bytes(f.dat()), file_bytes(f.idx()), true, true};

  struct Case {
    const char* what;
    const Files& files;
    int rebuilt;
  };
  for (const Case& c : {Case{"just within the bound", under, 1}, Case{"just past it", over, 0}}) {
    SCOPED_TRACE(c.what);
    RecordFixture g;
    lay_out(g.dir, c.files);
    patch_file(g.dat(), 378 * 2 + 8, {0x41});  // the second record's key changed behind the index's back
    ASSERT_FALSE(g.problems().empty());
    ASSERT_EQ(g.init(), 0);
    g.console.input.assign(4, "y");
    Counting observer;
    ASSERT_EQ(open_or_recover(g.store, g.set, observer), 0) << g.console.output;
    EXPECT_EQ(observer.rebuilt_count, c.rebuilt);
    EXPECT_EQ(observer.failures, 0);
  }
}

}  // namespace
}  // namespace racelog::records::testing
