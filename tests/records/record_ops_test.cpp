// Reading the first record, adding and rewriting records with their keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/index/index_errors.h"
#include "records/index/key_build.h"
#include "records/record/record_errors.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace re = record_error;

// The weight key of a record at a position, as the index stores it.
std::vector<uint8_t> weight_key(const RacelogRecord& r, int32_t position) {
  static const KeySegmentDef seg[] = {{1, 8, 9}};
  KeyRecipe recipe;
  recipe.segments = seg;
  recipe.duplicates = true;
  std::vector<uint8_t> key(12);
  EXPECT_EQ(build_key_bytes(recipe, r, r.size(), position, key), 12);
  return key;
}

double first_weight(const RacelogRecord& r) {
  double w;
  std::memcpy(&w, &r[1], 8);
  return w;
}

class RecordOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  }

  RecordFixture f;
};

TEST_F(RecordOps, EmptySetHasNoFirstRecord) {
  RacelogRecord r{};
  EXPECT_EQ(f.store.FRSREC(0, r.data()), re::kNoRecord);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(f.store.FRSREC(1, r.data()), re::kNoRecord);
  EXPECT_EQ(f.store.isam_error_file(), 1);
  EXPECT_EQ(f.store.RWTREC(0, r.data()), re::kNoCurrentRecord);
  EXPECT_EQ(f.store.FRSREC(0, nullptr), fe::kNoBuffer);
  EXPECT_EQ(f.store.FRSREC(7, r.data()), fe::kNotOpen);
  EXPECT_EQ(f.store.isam_error_file(), 7);
}

TEST_F(RecordOps, AddedRecordIsReadBackByFileAndByKeyOrder) {
  RacelogRecord first = racelog_record(5.0, "a"), second = racelog_record(-2.0, "b");
  ASSERT_EQ(f.store.ADDREC(0, first.data()), 0);
  ASSERT_EQ(f.store.ADDREC(0, second.data()), 0);
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 378 + 378);

  RacelogRecord r{};
  ASSERT_EQ(f.store.FRSREC(0, r.data()), 0);
  EXPECT_EQ(r, first);  // file order
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 378);
  ASSERT_EQ(f.store.FRSREC(1, r.data()), 0);
  EXPECT_EQ(r, second);  // lowest key
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 756);

  const std::vector<IndexKey> keys = f.keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, weight_key(second, 756));
  EXPECT_EQ(keys[1].key, weight_key(first, 378));
  EXPECT_TRUE(f.problems().empty());

  // And after a restart, from the disk.
  f.restart();
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
  ASSERT_EQ(f.store.FRSREC(0, r.data()), 0);
  EXPECT_EQ(r, first);
}

TEST_F(RecordOps, FirstRecordSkipsFreeSlotsAndRefusesAKeyOnOne) {
  RacelogRecord a = racelog_record(1.0, "a"), b = racelog_record(2.0, "b");
  ASSERT_EQ(f.store.ADDREC(0, a.data()), 0);
  ASSERT_EQ(f.store.ADDREC(0, b.data()), 0);
  // The slot of a goes on the free chain; its key stays in the index.
  ASSERT_EQ(release_record(layer_of(f.store), 0, 378), 0);
  RacelogRecord r{};
  ASSERT_EQ(f.store.FRSREC(0, r.data()), 0);
  EXPECT_EQ(r, b);
  EXPECT_EQ(f.store.FRSREC(1, r.data()), re::kDeleteMarked);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 756);  // unchanged
  ASSERT_EQ(release_record(layer_of(f.store), 0, 756), 0);
  EXPECT_EQ(f.store.FRSREC(0, r.data()), re::kNoRecord);
}

TEST_F(RecordOps, RewriteWithAnUnchangedKeyTouchesOnlyTheRecord) {
  RacelogRecord r = racelog_record(3.0, "old");
  ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
  const std::vector<uint8_t> index_before = file_bytes(f.idx());
  RacelogRecord edited = racelog_record(3.0, "new");
  edited[20] = 0x42;  // a later weight
  const long writes = f.env.calls(FileOp::Write), flushes = f.env.calls(FileOp::Flush);
  ASSERT_EQ(f.store.RWTREC(0, edited.data()), 0);
  // The record's copy into the index file's header area, the update mark
  // set with its note, the record, the mark cleared; the mark, the copy and
  // the record each flushed. The index's headers and nodes are untouched.
  EXPECT_EQ(f.env.calls(FileOp::Write) - writes, 4);
  EXPECT_EQ(f.env.calls(FileOp::Flush) - flushes, 3);
  std::vector<uint8_t> index_after = file_bytes(f.idx());
  ASSERT_EQ(index_after.size(), index_before.size());
  EXPECT_TRUE(std::equal(edited.begin(), edited.end(), index_after.begin() + 64));
  std::copy(index_before.begin() + 64, index_before.begin() + 64 + 378, index_after.begin() + 64);
  EXPECT_EQ(index_after, index_before);
  const std::vector<uint8_t> dat = file_bytes(f.dat());
  EXPECT_TRUE(std::equal(edited.begin(), edited.end(), dat.begin() + 378));
  EXPECT_TRUE(f.problems().empty());
}

TEST_F(RecordOps, RewriteWithANewKeyMovesTheKeyAtTheSamePosition) {
  ASSERT_EQ(f.store.ADDREC(0, racelog_record(9.0, "x").data()), 0);
  RacelogRecord r = racelog_record(3.0);
  ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
  RacelogRecord edited = racelog_record(-7.5);
  ASSERT_EQ(f.store.RWTREC(0, edited.data()), 0);
  const std::vector<IndexKey> keys = f.keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, weight_key(edited, 756));
  EXPECT_EQ(keys[0].position, 756);
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 756);
  EXPECT_TRUE(f.problems().empty());
  RacelogRecord back{};
  ASSERT_EQ(f.store.FRSREC(1, back.data()), 0);
  EXPECT_EQ(back, edited);
}

// The old key comes from the record as stored, so a caller that edits the
// very buffer it read into and rewrites it still gets its index right.
TEST_F(RecordOps, RewriteOfTheBufferReadIntoKeepsTheIndexRight) {
  RacelogRecord r = racelog_record(4.0);
  ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
  RacelogRecord buffer{};
  ASSERT_EQ(f.store.FRSREC(0, buffer.data()), 0);
  buffer = racelog_record(6.0);
  ASSERT_EQ(f.store.RWTREC(0, buffer.data()), 0);
  buffer = racelog_record(8.0);  // the caller's buffer changes again
  ASSERT_EQ(f.store.RWTREC(0, buffer.data()), 0);
  const std::vector<IndexKey> keys = f.keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, weight_key(buffer, 378));
  EXPECT_TRUE(f.problems().empty());
}

TEST_F(RecordOps, RecordsBeginningWithTheDeleteMarkAreRefused) {
  RacelogRecord good = racelog_record(1.0);
  ASSERT_EQ(f.store.ADDREC(0, good.data()), 0);
  const std::vector<uint8_t> dat = file_bytes(f.dat()), idx = file_bytes(f.idx());
  RacelogRecord marked = racelog_record(2.0);
  marked[0] = 0xFF;
  EXPECT_EQ(f.store.ADDREC(0, marked.data()), re::kDeleteMarked);
  EXPECT_EQ(f.store.RWTREC(0, marked.data()), re::kDeleteMarked);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(file_bytes(f.dat()), dat);
  EXPECT_EQ(file_bytes(f.idx()), idx);
  EXPECT_EQ(f.store.ADDREC(0, nullptr), fe::kNoBuffer);
  EXPECT_EQ(f.store.ADDREC(1, good.data()), fe::kWrongFileType);
  EXPECT_EQ(f.store.isam_error_file(), 1);
  EXPECT_EQ(f.store.RWTREC(1, good.data()), fe::kWrongFileType);
}

TEST_F(RecordOps, EveryCompletedUpdateIsFlushedAndAFailedFlushIsReported) {
  RacelogRecord r = racelog_record(1.0);
  long flushes = f.env.calls(FileOp::Flush);
  ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
  // The update mark, then the data file and the index file.
  EXPECT_EQ(f.env.calls(FileOp::Flush) - flushes, 3);
  flushes = f.env.calls(FileOp::Flush);
  ASSERT_EQ(f.store.RWTREC(0, racelog_record(2.0).data()), 0);
  EXPECT_EQ(f.env.calls(FileOp::Flush) - flushes, 3);

  f.env.arm(FileOp::Flush, f.env.calls(FileOp::Flush) + 2);  // the data file's, after the mark's
  RacelogRecord next = racelog_record(5.0);
  EXPECT_EQ(f.store.ADDREC(0, next.data()), fe::kShortWrite);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  // The record is in place and current all the same; since it may not be on
  // the disk, the update mark stays for the next start to rebuild.
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 756);
  EXPECT_EQ(f.keys().size(), 2u);
  const std::vector<std::string> problems = f.problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("update mark is set"), std::string::npos) << problems[0];
  f.env.arm(FileOp::Flush, f.env.calls(FileOp::Flush) + 2);  // the index file's
  EXPECT_EQ(f.store.RWTREC(0, racelog_record(6.0).data()), fe::kShortWrite);
  EXPECT_EQ(f.store.isam_error_file(), 1);
  f.restart();
  ASSERT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.OPNIFIL(f.set), fe::kInconsistent);
}

// A set with three indexes: the weight, a unique serial number that ADDREC
// fills in, and the last factor name, left out of the index when empty.
class ThreeIndexes : public ::testing::Test {
 protected:
  static constexpr int kSerialAt = 100;  // inside the weights: unused by these tests
  void SetUp() override {
    set = f.set;
    set.indexes = defs;
    set.index_count = 3;
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.store.CREIFIL(set), 0);
  }
  std::vector<std::string> problems() { return check_file_set(f.posix, set, ""); }

  static constexpr KeySegmentDef weight[] = {{1, 8, 9}};
  static constexpr KeySegmentDef serial[] = {{kSerialAt, 4, 3}};
  static constexpr KeySegmentDef name[] = {{357, 20, 0}};
  const IndexDef defs[3] = {{12, 0, 1, 0, 0, 1, weight, "weight"},
                            {4, 0, 0, 0, 0, 1, serial, "serial"},
                            {24, 0, 1, 1, 0, 1, name, "name"}};
  RecordFixture f;
  FileSetDef set;
};

TEST_F(ThreeIndexes, SerialNumbersAndNullKeys) {
  RacelogRecord a = racelog_record(1.0), b = racelog_record(2.0);
  std::fill(b.begin() + 357, b.end(), 0);  // no name: no key in the name index
  ASSERT_EQ(f.store.ADDREC(0, a.data()), 0);
  ASSERT_EQ(f.store.ADDREC(0, b.data()), 0);
  // Serial numbers 1 and 2, most significant byte first, in the callers' buffers.
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + kSerialAt, a.begin() + kSerialAt + 4),
            (std::vector<uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + kSerialAt, b.begin() + kSerialAt + 4),
            (std::vector<uint8_t>{0, 0, 0, 2}));
  const std::vector<uint8_t> idx = file_bytes(f.idx());
  std::vector<IndexKey> keys;
  ASSERT_TRUE(index_keys_in_order(idx, 1, keys));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].position, 756);
  ASSERT_TRUE(index_keys_in_order(idx, 2, keys));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].position, 378);
  EXPECT_TRUE(problems().empty());

  RacelogRecord r{};
  ASSERT_EQ(f.store.FRSREC(3, r.data()), 0);  // the name index knows only a
  EXPECT_EQ(r, a);
  // Taking a's name away takes its key out of the name index.
  ASSERT_EQ(f.store.FRSREC(0, r.data()), 0);
  RacelogRecord nameless = a;
  std::fill(nameless.begin() + 357, nameless.end(), 0);
  ASSERT_EQ(f.store.RWTREC(0, nameless.data()), 0);
  EXPECT_EQ(f.store.FRSREC(3, r.data()), re::kNoRecord);
  EXPECT_TRUE(problems().empty());
}

TEST_F(ThreeIndexes, DuplicateInAUniqueIndexIsRefusedAndUndone) {
  RacelogRecord a = racelog_record(1.0), b = racelog_record(-2.0);
  ASSERT_EQ(f.store.ADDREC(0, a.data()), 0);
  ASSERT_EQ(f.store.ADDREC(0, b.data()), 0);
  RacelogRecord current{};
  ASSERT_EQ(f.store.FRSREC(1, current.data()), 0);  // b, the lowest weight
  ASSERT_EQ(current, b);
  // A new weight (its key goes in first) and a's serial number.
  RacelogRecord clash = b;
  clash[1] = 0x55;
  std::copy(a.begin() + kSerialAt, a.begin() + kSerialAt + 4, clash.begin() + kSerialAt);
  const std::vector<uint8_t> idx = file_bytes(f.idx()), dat = file_bytes(f.dat());
  EXPECT_EQ(f.store.RWTREC(0, clash.data()), index_error::kKeyExists);
  EXPECT_EQ(f.store.isam_error_file(), 2);
  std::vector<IndexKey> before, after;
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    ASSERT_TRUE(index_keys_in_order(idx, m, before));
    ASSERT_TRUE(index_keys_in_order(file_bytes(f.idx()), m, after));
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].key, after[i].key);
  }
  EXPECT_EQ(file_bytes(f.dat()), dat);
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 756);
  EXPECT_TRUE(problems().empty());
  // The record stays current as stored: a sound rewrite still works.
  clash = b;
  clash[1] = 0x55;
  EXPECT_EQ(f.store.RWTREC(0, clash.data()), 0);
  EXPECT_TRUE(problems().empty());
}

// The second index refuses the key: the first index's key comes out again
// and the slot goes on the free chain, to be taken by the next add.
TEST(RecordOpsUnique, AddRefusedByALaterIndexIsUndone) {
  static constexpr KeySegmentDef weight[] = {{1, 8, 9}};
  static constexpr KeySegmentDef name[] = {{105, 20, 0}};
  const IndexDef defs[] = {{12, 0, 1, 0, 0, 1, weight, "weight"}, {20, 0, 0, 0, 0, 1, name, "name"}};
  RecordFixture f;
  FileSetDef set = f.set;
  set.indexes = defs;
  set.index_count = 2;
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(set), 0);
  RacelogRecord a = racelog_record(1.0), b = racelog_record(2.0);  // same names
  ASSERT_EQ(f.store.ADDREC(0, a.data()), 0);
  EXPECT_EQ(f.store.ADDREC(0, b.data()), index_error::kKeyExists);
  EXPECT_EQ(f.store.isam_error_file(), 2);
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 378);
  const std::vector<IndexKey> keys = f.keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].position, 378);
  FileHeader h;
  h.decode(file_bytes(f.dat()).data());
  EXPECT_EQ(h.free_chain_head, 756);
  EXPECT_EQ(h.entry_count, 1);
  EXPECT_EQ(check_file_set(f.posix, set, ""), std::vector<std::string>{});
  RacelogRecord c = racelog_record(3.0, "other");
  ASSERT_EQ(f.store.ADDREC(0, c.data()), 0);
  EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 756);
}

TEST_F(RecordOps, ManyAddsAndRewritesKeepFileAndIndexInStep) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> weight(-1000.0, 1000.0);
  std::map<int32_t, double> model;  // position -> weight
  for (int i = 0; i < 300; ++i) {
    RacelogRecord r = racelog_record(weight(rng));
    if (i % 3 == 2) {
      // Rewrite the first record of the file under a new weight.
      RacelogRecord current{};
      ASSERT_EQ(f.store.FRSREC(0, current.data()), 0);
      ASSERT_EQ(f.store.RWTREC(0, r.data()), 0);
      model[378] = first_weight(r);
    } else {
      ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
      model[layer_of(f.store).records.data[0].current_position] = first_weight(r);
    }
  }
  EXPECT_EQ(f.problems(), std::vector<std::string>{});
  const std::vector<IndexKey> keys = f.keys();
  ASSERT_EQ(keys.size(), model.size());
  const auto lowest =
      std::min_element(model.begin(), model.end(), [](auto& a, auto& b) { return a.second < b.second; });
  EXPECT_EQ(keys.front().position, lowest->first);
  RacelogRecord r{};
  ASSERT_EQ(f.store.FRSREC(1, r.data()), 0);
  EXPECT_EQ(first_weight(r), lowest->second);
}

}  // namespace
}  // namespace racelog::records::testing
