// What each entry point of the record layer leaves behind when it fails: the
// code it returns, and the error variables (isam_error_code, isam_error_file,
// file_error_code) as its caller finds them afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/file_transfer.h"
#include "records/index/index_errors.h"
#include "records/index/index_file.h"
#include "records/index/index_insert.h"
#include "records/index/index_read.h"
#include "records/index/index_remove.h"
#include "records/index/node_cache.h"
#include "records/record/record_errors.h"
#include "records/store/testing/store_layer.h"
#include "records/support/index_fixture.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace ie = index_error;
namespace re = record_error;

// Two table-driven tests run one call per row and compare what it leaves behind with the numbers
// in that row. The first drives the store's entry points through a RecordFixture and reads both
// the isam variables and the file level's own variable, since the two can differ. The second calls
// the file and index functions directly on an IndexFixture's layer, with 99 planted in
// file_error_code so that an untouched value shows. A row's lambda does its own preparation before
// the call under test, and both loops build a new fixture per row, so the rows can stand in any
// order.
struct EntryCase {
  const char* name;
  // Prepares the fixture and makes the one failing call; returns its result.
  std::function<int(RecordFixture&)> call;
  int code;             // returned, and left in isam_error_code
  int file;             // left in isam_error_file
  // Need not equal code: INTISAM with 81 files returns kTooManyFiles and leaves 0 here, while
  // FRSREC on an empty data file returns kNoRecord and leaves kShortRead here.
  int file_error_code;  // left in the file level's variable
};

// A set created and closed, so that the files are on disk and the layer is
// initialised with nothing open.
int created(RecordFixture& f) {
  // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
  // returns void; the lambdas below that return int are bound by the same rule.
  EXPECT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.CREIFIL(f.set), 0);
  EXPECT_EQ(f.store.close_file_set(f.set), 0);
  return 0;
}

// A set created and left open.
int opened(RecordFixture& f) {
  EXPECT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.CREIFIL(f.set), 0);
  return 0;
}

// File 0 is the set's data file and file 1 its index. The calls that work on the whole layer or
// set expect file 0; the record calls expect the number they were given, except where a rewrite of
// file 0 fails in its index.
TEST(EntryPointErrors, EachFailureLeavesItsCodeAndFile) {
  const EntryCase cases[] = {
      {"INTISAM bad buffers", [](RecordFixture& f) { return f.store.INTISAM(2, 6, 4); },
       fe::kBadInitArguments, 0, fe::kBadInitArguments},
      {"INTISAM too many files", [](RecordFixture& f) { return f.store.INTISAM(10, 81, 4); },
       re::kTooManyFiles, 0, 0},
      {"INTISAM twice",
       [](RecordFixture& f) {
         EXPECT_EQ(f.init(), 0);
         return f.init();
       },
       fe::kAlreadyInitialised, 0, fe::kAlreadyInitialised},
      {"OPNIFIL uninitialised", [](RecordFixture& f) { return f.store.OPNIFIL(f.set); }, fe::kNotInitialised,
       0, 0},
      {"OPNIFIL missing files",
       [](RecordFixture& f) {
         // The layer is initialised but no set was ever created, so the open gets past the
         // kNotInitialised refusal of the row before and fails on the absent files.
         EXPECT_EQ(f.init(), 0);
         return f.store.OPNIFIL(f.set);
       },
       fe::kCannotOpen, 0, 0},
      {"OPNIFIL set locked",
       [](RecordFixture& f) {
         created(f);
         // Armed after created(), so that the refused lock is one OPNIFIL asks for; armed earlier,
         // the fault could be used up by the preparation.
         f.env.arm_next(FileOp::Lock, Fault::Refuse);
         return f.store.OPNIFIL(f.set);
       },
       fe::kSetInUse, 0, 0},
      {"CREIFIL uninitialised", [](RecordFixture& f) { return f.store.CREIFIL(f.set); }, fe::kNotInitialised,
       0, 0},
      {"CREIFIL data exists",
       [](RecordFixture& f) {
         // The set is closed again by created(), so what CREIFIL meets is the data file on disk
         // and not a file still open in the layer.
         created(f);
         return f.store.CREIFIL(f.set);
       },
       fe::kDataExists, 0, 0},
      {"CREIFIL data create fails",
       [](RecordFixture& f) {
         EXPECT_EQ(f.init(), 0);
         // The number given to arm counts calls from the start, so the calls made so far plus one
         // picks the next Create, whatever init did before.
         f.env.arm(FileOp::Create, f.env.calls(FileOp::Create) + 1);
         return f.store.CREIFIL(f.set);
       },
       fe::kCannotCreateData, 0, fe::kCannotCreateData},
      {"FRSREC not open",
       [](RecordFixture& f) {
         opened(f);
         // File 7 is not open and the buffer is null as well; the expected kNotOpen fixes that the
         // file number is judged before the buffer.
         return f.store.FRSREC(7, nullptr);
       },
       fe::kNotOpen, 7, fe::kNotOpen},
      {"FRSREC no buffer",
       [](RecordFixture& f) {
         opened(f);
         // With file 0 open the null buffer is what gets refused. Here the file level's variable
         // stays 0, unlike in the row above.
         return f.store.FRSREC(0, nullptr);
       },
       fe::kNoBuffer, 0, 0},
      {"FRSREC empty data file",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r{};
         // Reading by data file runs off the end of the empty file, so kShortRead stays in the
         // file level's variable under the kNoRecord that is returned. The next row asks the index
         // instead, and there the variable stays 0.
         return f.store.FRSREC(0, r.data());
       },
       re::kNoRecord, 0, fe::kShortRead},
      {"FRSREC empty index",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r{};
         return f.store.FRSREC(1, r.data());
       },
       re::kNoRecord, 1, 0},
      {"ADDREC delete mark",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         // A first byte of 0xff is the delete mark, so a record starting with it is refused; the
         // file level's variable stays 0.
         r[0] = 0xff;
         return f.store.ADDREC(0, r.data());
       },
       re::kDeleteMarked, 0, 0},
      {"ADDREC on an index",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         return f.store.ADDREC(1, r.data());
       },
       fe::kWrongFileType, 1, 0},
      {"ADDREC data write fails",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         // Armed once the set is open, so the fault hits the first write of ADDREC and not one
         // made while creating the files.
         f.env.arm_next(FileOp::Write);
         return f.store.ADDREC(0, r.data());
       },
       fe::kShortWrite, 0, fe::kShortWrite},
      {"ADDREC flush fails",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         // A failed flush is reported with the same code as a failed write, kShortWrite, so a
         // caller cannot tell the two apart by code.
         f.env.arm_next(FileOp::Flush);
         return f.store.ADDREC(0, r.data());
       },
       fe::kShortWrite, 0, fe::kShortWrite},
      {"RWTREC no current record",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         // Nothing has been added or read since the set was created, so there is no position for
         // RWTREC to write to.
         return f.store.RWTREC(0, r.data());
       },
       re::kNoCurrentRecord, 0, 0},
      {"RWTREC write fails",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         // The added record becomes the current one, which RWTREC needs; without it this row would
         // end in kNoCurrentRecord like the one before.
         EXPECT_EQ(f.store.ADDREC(0, r.data()), 0);
         RacelogRecord w = racelog_record(3.0);
         // The first write of the rewrite is the one that fails, and the expected file is 1
         // although the call names file 0: that write belongs to the index.
         f.env.arm_next(FileOp::Write);
         return f.store.RWTREC(0, w.data());
       },
       fe::kShortWrite, 1, fe::kShortWrite},
      {"RBLIFIL uninitialised", [](RecordFixture& f) { return f.store.RBLIFIL(f.set); }, fe::kNotInitialised,
       0, 0},
      {"RBLIFIL missing data file",
       [](RecordFixture& f) {
         EXPECT_EQ(f.init(), 0);
         return f.store.RBLIFIL(f.set);
       },
       fe::kCannotOpen, 0, 0},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that an armed fault, an open file or an error variable of one row
    // cannot reach the next.
    RecordFixture f;
    // The result is kept first and the variables are read with no other store call between, since
    // such a call could overwrite them.
    const int code = c.call(f);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(f.store.isam_error_code(), c.code);
    EXPECT_EQ(f.store.isam_error_file(), c.file);
    EXPECT_EQ(layer_of(f.store).file_error_code, c.file_error_code);
  }
}

// The operations of the file and index levels, each in a case that fails
// and a case that works: the result is what they leave in file_error_code,
// over whatever an earlier call left there.
struct OperationCase {
  const char* name;
  // Makes the one call on a fixture holding data file 0 and index file 1
  // (key length 8, one key of value 1 at the first record); returns its
  // code, or for an operation that gives a position or a buffer 0 when it
  // gave one and -1 when not.
  std::function<int(IndexFixture&)> call;
  int file_error_code;  // left behind, and the code returned where there is one
};

// Eight equal bytes, to match the key length 8 given to create_set. In the rows, value(2).data()
// points into a temporary, which lives until the full expression ends and so outlasts the call it
// is passed to.
std::vector<uint8_t> value(uint8_t v) { return std::vector<uint8_t>(8, v); }
// Turns a position or pointer into a number the loop can compare. The -1 tells the loop that the
// operation itself returned no code, so only file_error_code can name the failure.
int given(bool ok) { return ok ? 0 : -1; }
// The position of the fixture's one record, the last slot of its data file.
int32_t first_record(IndexFixture& f) {
  const FileHeader& h = f.layer.slots[IndexFixture::kDataFile].header;
  // The logical end is the offset of the last byte, hence the + 1: with 378-byte records and an
  // end of 755, the last slot starts at 755 + 1 - 378 = 378. This finds the fixture's record only
  // until another slot is allocated behind it.
  return h.logical_end + 1 - h.record_length;
}

// Successes are tabled beside the failures because a working call must also write its result: it
// has to put 0 over the 99, not just leave the variable alone.
TEST(EntryPointErrors, EachFileAndIndexOperationLeavesItsOwnResult) {
  // Receives the key in the two first_key rows, 8 bytes for key length 8. Those lambdas capture it
  // by reference, so it must outlive the table; its contents are not compared.
  uint8_t key_out[8];
  const OperationCase cases[] = {
      {"init_file_level twice", [](IndexFixture& f) { return init_file_level(f.layer, 10, 9, 4); },
       fe::kAlreadyInitialised},
      {"create_data_file in use",
       [](IndexFixture& f) { return create_data_file(f.layer, 0, f.dir.path("x.dat"), 20, 0, 0); },
       fe::kInUse},
      {"create_data_file",
       [](IndexFixture& f) { return create_data_file(f.layer, 3, f.dir.path("x.dat"), 20, 0, 0); }, 0},
      {"create_index_file in use",
       [](IndexFixture& f) { return create_index_file(f.layer, 1, f.dir.path("x.idx"), 8, 0, 0, 0, 0, 0); },
       fe::kInUse},
      {"create_index_file",
       [](IndexFixture& f) { return create_index_file(f.layer, 3, f.dir.path("x.idx"), 8, 0, 0, 1, 0, 0); },
       0},
      {"create_member_index of a data file",
       [](IndexFixture& f) { return create_member_index(f.layer, 0, 8, 0, 0, 1); }, fe::kWrongFileType},
      {"create_member_index",
       [](IndexFixture& f) {
         // The host index is made with one additional index, which gives create_member_index a
         // member 1 to fill.
         EXPECT_EQ(create_index_file(f.layer, 3, f.dir.path("x.idx"), 8, 0, 0, 1, 0, 0), 0);
         // The preparing call has just left its own 0, which would pass for the result of the call
         // under test, so 99 is planted again. The other rows with successful preparation do the
         // same.
         f.layer.file_error_code = 99;
         return create_member_index(f.layer, 3, 8, 0, 0, 1);
       },
       0},
      {"open_file missing", [](IndexFixture& f) { return open_file(f.layer, 3, f.dir.path("none.dat"), 0); },
       fe::kCannotOpen},
      {"open_file",
       [](IndexFixture& f) {
         // Frees number 0 and leaves its file on disk, so the open that follows finds both a
         // closed slot and an existing file.
         EXPECT_EQ(close_file(f.layer, 0), 0);
         f.layer.file_error_code = 99;
         return open_file(f.layer, 0, f.data_path(), 0);
       },
       0},
      {"close_file not open", [](IndexFixture& f) { return close_file(f.layer, 7); }, fe::kNotOpen},
      {"close_file", [](IndexFixture& f) { return close_file(f.layer, 1); }, 0},
      {"allocate_record on an index", [](IndexFixture& f) { return given(allocate_record(f.layer, 1) != 0); },
       fe::kWrongFileType},
      {"allocate_record", [](IndexFixture& f) { return given(allocate_record(f.layer, 0) != 0); }, 0},
      {"release_record at 0", [](IndexFixture& f) { return release_record(f.layer, 0, 0); },
       fe::kPositionZero},
      {"release_record",
       [](IndexFixture& f) {
         // Releases a slot of its own and leaves the fixture's record, which the index still
         // points to, in place.
         const int32_t position = allocate_record(f.layer, 0);
         f.layer.file_error_code = 99;
         return release_record(f.layer, 0, position);
       },
       0},
      {"read_record_at without a buffer",
       [](IndexFixture& f) { return read_record_at(f.layer, 0, first_record(f), nullptr); }, fe::kNoBuffer},
      {"write_record_at at 0",
       [](IndexFixture& f) {
         uint8_t record[9] = {};
         return write_record_at(f.layer, 0, 0, record);
       },
       fe::kPositionZero},
      {"read_record_at and write_record_at",
       [](IndexFixture& f) {
         uint8_t record[9] = {};
         const int32_t position = allocate_record(f.layer, 0);
         // The new slot is filled before it is read back, so the read has a whole record to find.
         EXPECT_EQ(write_record_at(f.layer, 0, position, record), 0);
         f.layer.file_error_code = 99;
         return read_record_at(f.layer, 0, position, record);
       },
       0},
      {"flush_file not open", [](IndexFixture& f) { return flush_file(f.layer, 7); }, fe::kNotOpen},
      {"flush_file", [](IndexFixture& f) { return flush_file(f.layer, 1); }, 0},
      {"activate_file not open", [](IndexFixture& f) { return given(activate_file(f.layer, 7) != nullptr); },
       fe::kNotOpen},
      {"activate_file", [](IndexFixture& f) { return given(activate_file(f.layer, 1) != nullptr); }, 0},
      {"ADDKEY at record position 0",
       [](IndexFixture& f) { return ADDKEY(f.layer, 1, value(2).data(), 0, kSplitHalf); }, ie::kPositionZero},
      {"ADDKEY", [](IndexFixture& f) { return ADDKEY(f.layer, 1, value(2).data(), 2000, kSplitHalf); }, 0},
      {"remove_key of no key", [](IndexFixture& f) { return remove_key(f.layer, 1, value(3).data(), 2000); },
       ie::kNoSuchKey},
      {"remove_key", [](IndexFixture& f) { return remove_key(f.layer, 1, value(1).data(), first_record(f)); },
       0},
      {"first_key of a data file",
       [&key_out](IndexFixture& f) { return given(first_key(f.layer, 0, key_out) != 0); },
       fe::kWrongFileType},
      {"first_key", [&key_out](IndexFixture& f) { return given(first_key(f.layer, 1, key_out) != 0); }, 0},
      {"find_key of a data file",
       [](IndexFixture& f) {
         return given(find_key(f.layer, 0, value(1).data(), FindMode::kEqual, nullptr) != 0);
       },
       fe::kWrongFileType},
      {"find_key",
       [](IndexFixture& f) {
         return given(find_key(f.layer, 1, value(1).data(), FindMode::kEqual, nullptr) != 0);
       },
       0},
      {"get_node off the node grid",
       [](IndexFixture& f) { return given(get_node(f.layer, f.layer.slots[1], 1) != nullptr); },
       ie::kDamagedIndex},
      {"get_node of the root",
       [](IndexFixture& f) {
         FileControl& index = f.layer.slots[1];
         // The root exists because the loop has added one key before the row runs.
         return given(get_node(f.layer, index, index.header.root_node) != nullptr);
       },
       0},
      {"new_node",
       [](IndexFixture& f) {
         NodeBuffer* node = new_node(f.layer, f.layer.slots[1], true);
         if (node != nullptr) discard_node(*node);  // never written: the close must not meet it
         return given(node != nullptr);
       },
       0},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFixture f(10, 4);
    // Fatal on purpose: the rows need the set and its one key, so a failed preparation ends the
    // whole test and not just this row.
    ASSERT_EQ(f.create_set(8, 0, false), 0);
    int32_t position = 0;
    ASSERT_EQ(f.add(value(1), kSplitHalf, position), 0);
    f.layer.file_error_code = 99;  // what no operation leaves
    const int rc = c.call(f);
    EXPECT_EQ(f.layer.file_error_code, c.file_error_code);
    // A negative rc comes from given(), so only success or failure can be compared: first_key on a
    // data file gives -1 beside kWrongFileType, and both sides are false. Otherwise an expected
    // failure must be returned as the code itself, so an rc of 0 there goes to the last branch and
    // fails.
    if (rc < 0 || c.file_error_code == 0)
      EXPECT_EQ(rc == 0, c.file_error_code == 0);
    else
      EXPECT_EQ(rc, c.file_error_code);
  }
}

}  // namespace
}  // namespace racelog::records::testing
