// Initialising and tearing down the record layer.

#include <gtest/gtest.h>

#include "records/file/file_errors.h"
#include "records/record/record_errors.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

// Drives INTISAM and close_all_files on a fresh RecordFixture per case, checking both the returned
// code and the state seen through layer_of: the initialised flag, the slots and the node buffers.
// Init must come before a set is created or opened; close takes the layer back to where init is
// accepted again.
struct InitCase {
  int buffers, files, node_sectors;
  int code;
  size_t slots;  // slot count when it succeeds
};

// An accepted row gets files + 3 slots: 6 gives 9, 77 gives 80, and -3 gives 0, which still
// succeeds. The refused rows sit just past the limits: 78 files, 81 files, -4 files, 2 buffers, 0
// node sectors. A node takes node_sectors * 128 bytes, so 4 gives 512.
TEST(RecordLayerInit, ArgumentsGiveTheirCodesAndLeaveTheLayerUsable) {
  const InitCase cases[] = {
      {10, 6, 4, 0, 9},
      {10, 77, 4, 0, 80},
      {3, -3, 1, 0, 0},
      {10, 78, 4, record_error::kNoSlotsForSets, 0},
      {10, 80, 4, record_error::kNoSlotsForSets, 0},
      {10, 81, 4, record_error::kTooManyFiles, 0},
      {2, 6, 4, file_error::kBadInitArguments, 0},
      {10, 6, 0, file_error::kBadInitArguments, 0},
      {10, -4, 4, file_error::kBadInitArguments, 0},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.buffers << ", " << c.files << ", " << c.node_sectors);
    RecordFixture f;
    EXPECT_EQ(f.store.INTISAM(c.buffers, c.files, c.node_sectors), c.code);
    EXPECT_EQ(f.store.isam_error_code(), c.code);
    EXPECT_EQ(f.store.isam_error_file(), 0);
    EXPECT_EQ(layer_of(f.store).initialised, c.code == 0);
    EXPECT_EQ(layer_of(f.store).slots.size(), c.slots);
    if (c.code == 0) {
      EXPECT_EQ(layer_of(f.store).node_size, c.node_sectors * 128);
      EXPECT_EQ(layer_of(f.store).nodes.buffers.size(), static_cast<size_t>(c.buffers));
    } else {
      // A refused call leaves nothing behind that would block the next one.
      EXPECT_EQ(f.init(), 0);
    }
  }
}

TEST(RecordLayerInit, SecondInitIsRefusedAndLeavesOpenSetsAlone) {
  RecordFixture f;
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  RacelogRecord r = racelog_record(2.5);
  ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);

  // The refusal may set the error code but must not reset slots or buffers. FRSREC through the
  // index then makes the record current, which RWTREC needs, and going from 2.5 to 3.0 makes it
  // move a key as well.
  EXPECT_EQ(f.store.INTISAM(10, 6, 4), file_error::kAlreadyInitialised);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  RacelogRecord back{};
  EXPECT_EQ(f.store.FRSREC(1, back.data()), 0);
  EXPECT_EQ(back, r);
  EXPECT_EQ(f.store.RWTREC(0, racelog_record(3.0).data()), 0);
}

TEST(RecordLayerClose, NeverInitialisedLayerAnswersZero) {
  RecordFixture f;
  // A stale code is planted so that the zero afterwards proves close resets it even with nothing
  // to close.
  layer_of(f.store).file_error_code = 12;
  EXPECT_EQ(f.store.close_all_files(), 0);
  EXPECT_EQ(layer_of(f.store).file_error_code, 0);
}

TEST(RecordLayerClose, ClosesMarkedFilesAndAllowsANewStart) {
  RecordFixture f;
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  const long closes = f.env.calls(FileOp::Close);
  EXPECT_EQ(f.store.close_all_files(), 0);
  // One close for the data file and one for the index file.
  EXPECT_EQ(f.env.calls(FileOp::Close), closes + 2);
  EXPECT_FALSE(layer_of(f.store).initialised);
  EXPECT_TRUE(layer_of(f.store).slots.empty());
  EXPECT_FALSE(layer_of(f.store).nodes.ready());
  RacelogRecord r{};
  EXPECT_EQ(f.store.FRSREC(0, r.data()), file_error::kNotInitialised);

  // The same layer object starts again on the closed files. No record was added, so an open but
  // empty set answers kNoRecord, no longer kNotInitialised.
  ASSERT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.OPNIFIL(f.set), 0);
  EXPECT_EQ(f.store.FRSREC(0, r.data()), record_error::kNoRecord);
}

TEST(RecordLayerClose, KeepsTheFirstFailureAndClosesTheRest) {
  RecordFixture f;
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  f.env.arm_next(FileOp::Close);  // the data file's close
  const long closes = f.env.calls(FileOp::Close);
  // The index file's later, successful close must not overwrite this code or its file number 0.
  EXPECT_EQ(f.store.close_all_files(), file_error::kCloseFailed);
  EXPECT_EQ(f.store.isam_error_code(), file_error::kCloseFailed);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(f.env.calls(FileOp::Close), closes + 2);  // the index file was closed all the same
  EXPECT_FALSE(layer_of(f.store).initialised);
}

}  // namespace
}  // namespace racelog::records::testing
