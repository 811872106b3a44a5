// The open-file limit: past 255 files the least recently used one is parked
// and reopened transparently on its next use; use stamps keep their order
// when the counter wraps.

#include "records/file/file_parking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/file/file_open.h"
#include "records/index/index_file.h"
#include "records/support/layer_fixture.h"

namespace racelog::records {
namespace {

using testing::file_bytes;
using testing::FileOp;
namespace fe = file_error;

constexpr uint16_t kLength = 10;
constexpr int32_t kFirst = 130;

class Parking : public ::testing::Test, protected testing::FileLevelFixture {
 protected:
  Parking() : FileLevelFixture(300) {}
  std::string name_of(int n) { return path(std::to_string(n) + "-file.dat"); }
  // Creates data file n holding one record filled with n.
  void make_file(int n, int mode = 0) {
    ASSERT_EQ(create_data_file(layer, n, name_of(n), kLength, 0, mode), 0);
    std::vector<uint8_t> record(kLength, static_cast<uint8_t>(n));
    ASSERT_EQ(write_record_at(layer, n, allocate_record(layer, n), record.data()), 0);
  }
  uint8_t first_byte_of(int n) {
    std::vector<uint8_t> record(kLength);
    EXPECT_EQ(read_record_at(layer, n, kFirst, record.data()), 0);
    return record[0];
  }
  void fill_to_limit() {
    for (int n = 0; n < kOpenFileLimit; ++n) ASSERT_NO_FATAL_FAILURE(make_file(n));
    ASSERT_EQ(layer.open_file_count, kOpenFileLimit);
  }
};

TEST_F(Parking, FileBeyondTheLimitParksTheLeastRecentlyUsed) {
  ASSERT_NO_FATAL_FAILURE(fill_to_limit());
  EXPECT_EQ(first_byte_of(0), 0);  // file 1 is now the least recently used
  ASSERT_NO_FATAL_FAILURE(make_file(255));
  EXPECT_EQ(layer.slots[1].state, FileState::Parked);
  EXPECT_EQ(layer.slots[1].os_handle, -1);
  EXPECT_EQ(layer.slots[0].state, FileState::Open);
  EXPECT_EQ(layer.open_file_count, kOpenFileLimit);
  EXPECT_EQ(env.live_handles(), kOpenFileLimit);

  // Its next use reopens it and parks the next least recently used (2).
  EXPECT_EQ(first_byte_of(1), 1);
  EXPECT_EQ(layer.slots[1].state, FileState::Open);
  EXPECT_EQ(layer.slots[2].state, FileState::Parked);
  EXPECT_EQ(env.live_handles(), kOpenFileLimit);
  // A parked file takes writes after its reopening like any other.
  std::vector<uint8_t> record(kLength, 0x77);
  ASSERT_EQ(write_record_at(layer, 2, kFirst, record.data()), 0);
  EXPECT_EQ(file_bytes(name_of(2))[kFirst], 0x77);
  EXPECT_EQ(layer.slots[3].state, FileState::Parked);

  ASSERT_EQ(close_file(layer, 3), 0);  // closing a parked file
  EXPECT_EQ(layer.slots[3].state, FileState::Closed);
  for (int n = 0; n < 256; ++n)
    if (n != 3) {
      ASSERT_EQ(close_file(layer, n), 0) << n;
    }
  EXPECT_EQ(env.live_handles(), 0);
  EXPECT_EQ(layer.open_file_count, 0);
}

TEST_F(Parking, KeptOpenFilesAreNotCountedNorParked) {
  ASSERT_NO_FATAL_FAILURE(make_file(0, kModeKeptOpen));
  ASSERT_NO_FATAL_FAILURE(make_file(1));
  EXPECT_EQ(layer.open_file_count, 1);
  EXPECT_EQ(layer.slots[0].use_stamp, 0);
  EXPECT_TRUE(park_one_file(layer));
  EXPECT_EQ(layer.slots[1].state, FileState::Parked);
  EXPECT_FALSE(park_one_file(layer));  // only the kept-open one is left
  EXPECT_EQ(layer.slots[0].state, FileState::Open);
}

TEST_F(Parking, FailedSystemOpenParksOneAndTriesAgain) {
  ASSERT_NO_FATAL_FAILURE(make_file(0));
  ASSERT_NO_FATAL_FAILURE(make_file(1));
  ASSERT_EQ(close_file(layer, 1), 0);
  env.arm_next(FileOp::Open);
  ASSERT_EQ(open_file(layer, 1, name_of(1), 0), 0);
  EXPECT_EQ(layer.slots[0].state, FileState::Parked);
  EXPECT_EQ(first_byte_of(1), 1);
  // With nothing left to park, the failure stands.
  ASSERT_EQ(close_file(layer, 1), 0);
  ASSERT_EQ(close_file(layer, 0), 0);
  env.arm_next(FileOp::Open);
  EXPECT_EQ(open_file(layer, 1, name_of(1), 0), fe::kCannotOpen);
}

TEST_F(Parking, ParkedFileThatCannotBeReopenedGives38) {
  ASSERT_NO_FATAL_FAILURE(make_file(0));
  ASSERT_TRUE(park_one_file(layer));
  env.arm_next(FileOp::Open);
  std::vector<uint8_t> record(kLength);
  EXPECT_EQ(read_record_at(layer, 0, kFirst, record.data()), fe::kCannotReopen);
  EXPECT_EQ(layer.slots[0].state, FileState::Parked);
  EXPECT_EQ(first_byte_of(0), 0);  // the next try succeeds
}

TEST_F(Parking, IndexFileParksAndReturnsWithItsMembers) {
  ASSERT_EQ(create_index_file(layer, 10, path("m.idx"), 12, 0, 1, 2, 0, 0), 0);
  ASSERT_EQ(create_member_index(layer, 10, 12, 0, 1, 1), 0);
  ASSERT_EQ(create_member_index(layer, 10, 12, 0, 1, 2), 0);
  ASSERT_TRUE(park_one_file(layer));
  for (int n : {10, 11, 12}) EXPECT_EQ(layer.slots[n].state, FileState::Parked);
  FileControl* member = activate_file(layer, 12);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->header.member_number, 2);
  for (int n : {10, 11, 12}) EXPECT_EQ(layer.slots[n].state, FileState::Open);
  EXPECT_GE(layer.slots[10].os_handle, 0);
  EXPECT_NE(layer.slots[10].use_stamp, 0);  // a member's use stamps its host
  EXPECT_EQ(layer.slots[12].use_stamp, 0);
}

TEST_F(Parking, MemberNotYetDefinedStaysReservedThroughParking) {
  ASSERT_EQ(create_index_file(layer, 10, path("m.idx"), 12, 0, 1, 2, 0, 0), 0);
  ASSERT_EQ(create_member_index(layer, 10, 12, 0, 1, 1), 0);
  ASSERT_TRUE(park_one_file(layer));
  EXPECT_EQ(layer.slots[12].state, FileState::Reserved);
  ASSERT_NE(activate_file(layer, 10), nullptr);
  EXPECT_EQ(layer.slots[11].state, FileState::Open);
  EXPECT_EQ(layer.slots[12].state, FileState::Reserved);
  EXPECT_EQ(create_member_index(layer, 10, 12, 0, 1, 2), 0);
}

TEST_F(Parking, ParkingKeepsTheUpdateMarkAndCloseStillClearsIt) {
  ASSERT_NO_FATAL_FAILURE(make_file(0));
  layer.slots[0].header.update_mark = kMarkRebuilding;
  ASSERT_TRUE(write_headers(layer, layer.slots[0]).ok());
  ASSERT_TRUE(park_one_file(layer));
  EXPECT_EQ(file_bytes(name_of(0))[16], 0xFF);
  ASSERT_EQ(close_file(layer, 0), 0);
  EXPECT_EQ(file_bytes(name_of(0))[16], 0);
  EXPECT_EQ(env.live_handles(), 0);
}

TEST_F(Parking, UseStampsKeepTheirOrderWhenTheCounterWraps) {
  for (int n = 0; n < 3; ++n) ASSERT_NO_FATAL_FAILURE(make_file(n));
  struct Case {
    const char* what;
    uint16_t stamps[3];
    int touched;
    uint16_t expected[3];
  };
  const Case cases[] = {
      // Lowered by the smallest stamp less one: 1, 2, 3, then 4 to the touched.
      {"lowered", {0xFFFD, 0xFFFE, 0xFFFF}, 0, {4, 2, 3}},
      // A stamp of 1 leaves nothing to lower: renumbered by rank instead.
      {"ranked", {1, 0xFFFE, 0xFFFF}, 1, {1, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 0; n < 3; ++n) layer.slots[n].use_stamp = c.stamps[n];
    layer.use_counter = 0xFFFF;
    ASSERT_NE(activate_file(layer, c.touched), nullptr);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(layer.slots[n].use_stamp, c.expected[n]) << n;
    EXPECT_EQ(layer.use_counter, 4);
  }
  // Parking then takes the smallest stamp: file 0.
  ASSERT_TRUE(park_one_file(layer));
  EXPECT_EQ(layer.slots[0].state, FileState::Parked);
}

}  // namespace
}  // namespace racelog::records
