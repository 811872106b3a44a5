// A write that fails in the middle of ADDREC or RWTREC: the operation is
// undone, so the indexes hold what they held, an added record's slot is on
// the free chain, a rewritten record is as it was, and the checker finds
// the files sound. A failed undo answers 105.

#include <gtest/gtest.h>

#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/record/record_errors.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace re = record_error;

// The keys of an index with their positions, one line each, in order.
std::string contents(const std::vector<IndexKey>& keys) {
  std::string out;
  char hex[4];
  for (const IndexKey& k : keys) {
    for (uint8_t b : k.key) std::snprintf(hex, sizeof hex, "%02x", b), out += hex;
    out += " @" + std::to_string(k.position) + "\n";
  }
  return out;
}

const std::vector<std::string> kSound;

FileHeader data_header(const std::string& path) {
  FileHeader h;
  const std::vector<uint8_t> bytes = file_bytes(path);
  if (bytes.size() >= kHeaderSize) h.decode(bytes.data());
  return h;
}

class RecordUndo : public ::testing::Test {
 protected:
  // 80 records in ascending key order: the index's rightmost leaf is full,
  // so adding a larger key splits it.
  void SetUp() override {
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.store.CREIFIL(f.set), 0);
    for (int i = 1; i <= 80; ++i) {
      RacelogRecord r = racelog_record(i);
      ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
    }
    ASSERT_EQ(f.problems(), kSound);
    dat = file_bytes(f.dat());
    idx = file_bytes(f.idx());
    keys = contents(f.keys());
  }

  // The files as SetUp left them, opened afresh.
  void reopen() {
    f.restart();
    write_file_bytes(f.dat(), dat);
    write_file_bytes(f.idx(), idx);
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
  }

  // Calls of kind a successful run of op makes.
  template <typename Op>
  long calls_of(FileOp kind, Op op) {
    reopen();
    const long before = f.env.calls(kind);
    EXPECT_EQ(op(), 0);
    return f.env.calls(kind) - before;
  }

  RecordFixture f;
  std::vector<uint8_t> dat, idx;
  std::string keys;
};

TEST_F(RecordUndo, AddFailingAtAnyWriteLeavesTheSetAsItWas) {
  RacelogRecord big = racelog_record(1000.0);
  const auto add = [&] {
    RacelogRecord r = big;
    return f.store.ADDREC(0, r.data());
  };
  ASSERT_GT(calls_of(FileOp::Write, add), 4);  // allocation, record, split nodes, headers
  const int32_t slot = layer_of(f.store).records.data[0].current_position;
  FileHeader base;  // of the data file as SetUp left it
  base.decode(dat.data());
  for (FileOp kind : {FileOp::Write, FileOp::Read}) {
    const long calls = calls_of(kind, add);
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE(::testing::Message() << (kind == FileOp::Write ? "write " : "read ") << n);
      reopen();
      f.env.arm(kind, f.env.calls(kind) + n);
      const int rc = add();
      f.env.disarm_all();
      if (kind == FileOp::Write && n == calls) {
        // The clear of the update mark: the add stands, the mark stays until
        // the close clears it.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(data_header(f.dat()).update_mark, kMarkUpdating);
        f.restart();
        EXPECT_EQ(f.problems(), kSound);
        EXPECT_EQ(f.keys().size(), 81u);
        continue;
      }
      EXPECT_EQ(f.problems(), kSound);
      if (rc == 0) {
        // Only a failed pre-extension fill is given up without failing the add.
        EXPECT_EQ(f.keys().size(), 81u);
        continue;
      }
      EXPECT_EQ(rc, kind == FileOp::Write ? fe::kShortWrite : fe::kShortRead);
      EXPECT_EQ(contents(f.keys()), keys);
      const FileHeader h = data_header(f.dat());
      EXPECT_EQ(h.entry_count, 80);
      // The new slot is on the free chain, unless the allocation itself failed.
      if (h.free_chain_head != slot) {
        EXPECT_EQ(h.free_chain_head, 0);
        EXPECT_EQ(h.logical_end, base.logical_end);
      }
      EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 0);
      // The next add goes through and takes that slot.
      ASSERT_EQ(add(), 0);
      EXPECT_EQ(layer_of(f.store).records.data[0].current_position, slot);
      EXPECT_EQ(f.problems(), kSound);
      EXPECT_EQ(f.keys().size(), 81u);
    }
  }
}

TEST_F(RecordUndo, RewriteFailingAtAnyWriteLeavesTheSetAsItWas) {
  // The record at 378 (weight 1, in the leftmost leaf) moves to the end of
  // the key order, into the full rightmost leaf.
  const RacelogRecord moved = racelog_record(1000.0, "moved");
  const auto rewrite = [&] {
    RacelogRecord stored{};
    EXPECT_EQ(f.store.FRSREC(0, stored.data()), 0);
    return f.store.RWTREC(0, moved.data());
  };
  ASSERT_GT(calls_of(FileOp::Write, rewrite), 4);
  for (FileOp kind : {FileOp::Write, FileOp::Read}) {
    // The calls of the rewrite alone, after its read.
    const long calls = calls_of(kind, rewrite) - calls_of(kind, [&] {
                         RacelogRecord stored{};
                         return f.store.FRSREC(0, stored.data());
                       });
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE(::testing::Message() << (kind == FileOp::Write ? "write " : "read ") << n);
      reopen();
      RacelogRecord stored{};
      ASSERT_EQ(f.store.FRSREC(0, stored.data()), 0);
      f.env.arm(kind, f.env.calls(kind) + n);
      const int rc = f.store.RWTREC(0, moved.data());
      f.env.disarm_all();
      if (kind == FileOp::Write && n == calls) {
        // The clear of the update mark: as for an add.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(data_header(f.dat()).update_mark, kMarkUpdating);
        f.restart();
        EXPECT_EQ(f.problems(), kSound);
        EXPECT_EQ(f.keys().back().position, 378);
        continue;
      }
      EXPECT_EQ(rc, kind == FileOp::Write ? fe::kShortWrite : fe::kShortRead);
      EXPECT_EQ(contents(f.keys()), keys);
      EXPECT_EQ(file_bytes(f.dat()), dat);
      EXPECT_EQ(f.problems(), kSound);
      EXPECT_EQ(layer_of(f.store).records.data[0].current_position, 378);
      ASSERT_EQ(f.store.RWTREC(0, moved.data()), 0);
      EXPECT_EQ(f.problems(), kSound);
      EXPECT_EQ(f.keys().back().position, 378);
    }
  }
}

// A record write that stops half-way leaves old and new bytes mixed in the
// slot: the stored record is written back.
TEST_F(RecordUndo, TornRecordWriteIsRepaired) {
  reopen();
  RacelogRecord stored{};
  ASSERT_EQ(f.store.FRSREC(0, stored.data()), 0);
  RacelogRecord same_key = racelog_record(1.0, "renamed");
  // The rewrite's only write after the record's copy and the update mark.
  f.env.arm(FileOp::Write, f.env.calls(FileOp::Write) + 3, Fault::Short);
  EXPECT_EQ(f.store.RWTREC(0, same_key.data()), fe::kShortWrite);
  EXPECT_EQ(file_bytes(f.dat()), dat);
  EXPECT_EQ(f.problems(), kSound);
}

// When the disk refuses every write from some point on, the undo cannot
// complete either: 105 says the files may disagree.
TEST(RecordUndoFails, UndoThatCannotWriteAnswers105) {
  RecordFixture f;
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  RacelogRecord first = racelog_record(1.0);
  ASSERT_EQ(f.store.ADDREC(0, first.data()), 0);  // pre-extends: the next slot is ready

  // The update mark is written, then the leaf, the index's headers and the
  // data file's header, which were held; the record write fails, and so
  // does the release of the slot. The mark stays.
  RacelogRecord r = racelog_record(500.0);
  f.env.arm(FileOp::Write, f.env.calls(FileOp::Write) + 5, Fault::Fail, -1);
  EXPECT_EQ(f.store.ADDREC(0, r.data()), re::kUndoFailed);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(data_header(f.dat()).update_mark, kMarkUpdating);
  f.env.disarm_all();

  // A rewrite whose record write fails and whose write-back fails too.
  RacelogRecord stored{};
  ASSERT_EQ(f.store.FRSREC(0, stored.data()), 0);
  RacelogRecord same_key = stored;
  same_key[120] = 'z';
  // (Its first two writes are the record's copy and the update mark.)
  f.env.arm(FileOp::Write, f.env.calls(FileOp::Write) + 3, Fault::Fail, -1);
  EXPECT_EQ(f.store.RWTREC(0, same_key.data()), re::kUndoFailed);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  f.env.disarm_all();

  // Closing keeps the mark, so the next start rebuilds the set.
  f.restart();
  EXPECT_EQ(data_header(f.dat()).update_mark, kMarkUpdating);
  ASSERT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.OPNIFIL(f.set), fe::kInconsistent);
}

}  // namespace
}  // namespace racelog::records::testing
