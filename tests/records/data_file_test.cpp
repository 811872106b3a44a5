// Record slots of a fixed-length data file: allocation with pre-extension,
// the free-record chain, positions, and what a damaged chain may not do.

#include "records/file/data_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/file/file_errors.h"
#include "records/file/file_open.h"
#include "records/index/index_file.h"
#include "records/support/layer_fixture.h"

namespace racelog::records {
namespace {

using testing::file_bytes;
using testing::FileOp;
using testing::patch_file;
namespace fe = file_error;

// Works mainly on file number 0 of a layer, a data file whose 378-byte slots start at position
// 378, and compares the header in memory, the header decoded from disk and the raw bytes. A
// refused allocation returns 0 and leaves its reason in file_error_code, while reads, writes and
// releases return their code. Some tests set header fields in memory to reach rare states, so
// header() and the file then differ on purpose.
constexpr int32_t kSlot = 378;

class DataFile : public ::testing::Test, protected testing::FileLevelFixture {
 protected:
  void SetUp() override {
    name = path("w.dat");
    ASSERT_EQ(create_data_file(layer, 0, name, kSlot, 2048, 0), 0);
  }
  const FileHeader& header() const { return layer.slots[0].header; }
  // Allocates a slot and writes a record whose first byte is tag.
  int32_t add(uint8_t tag) {
    // Position 0 means that the allocation was refused; nothing is written and the caller gets the
    // 0. The tag fills all 378 bytes, so it can still be found behind the link of a freed slot.
    const int32_t at = allocate_record(layer, 0);
    std::vector<uint8_t> record(kSlot, tag);
    if (at != 0) {
      EXPECT_EQ(write_record_at(layer, 0, at, record.data()), 0);
    }
    return at;
  }
  // Reads the file afresh on each call, so it shows what was written through, not what header()
  // holds in memory.
  FileHeader disk_header() const {
    FileHeader h;
    h.decode(file_bytes(name).data());
    return h;
  }
  std::string name;
};

TEST_F(DataFile, FirstAllocationPreExtendsToOneExtensionOfDeleteMarks) {
  ASSERT_EQ(add(0x00), kSlot);
  const auto bytes = file_bytes(name);
  ASSERT_EQ(bytes.size(), 2048u);
  // Both ends are positions of a last byte: 2 * 378 - 1 = 755 and 2048 - 1 = 2047.
  EXPECT_EQ(header().logical_end, 755);
  EXPECT_EQ(header().physical_end, 2047);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 378, bytes.begin() + 756), std::vector<uint8_t>(378, 0));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 756, bytes.end()), std::vector<uint8_t>(2048 - 756, 0xFF));
  // Written through: the disk header already counts the record.
  EXPECT_EQ(disk_header().entry_count, 1);
  EXPECT_EQ(disk_header().logical_end, 755);
  EXPECT_EQ(disk_header().serial_counter, 1);
  EXPECT_EQ(layer.last_serial_number, 1);
}

TEST_F(DataFile, FifthAllocationPreExtendsOneMoreStep) {
  // Four records end at 5 * 378 - 1 = 1889, still within 2047. The fifth ends at 2267, so the file
  // must first grow by another 2048 bytes.
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(add(1), i * kSlot);
  EXPECT_EQ(header().physical_end, 2047);
  EXPECT_EQ(file_bytes(name).size(), 2048u);
  ASSERT_EQ(add(1), 5 * kSlot);
  EXPECT_EQ(header().logical_end, 6 * kSlot - 1);
  EXPECT_EQ(header().physical_end, 4095);
  const auto bytes = file_bytes(name);
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6 * kSlot, bytes.end()),
            std::vector<uint8_t>(4096 - 6 * kSlot, 0xFF));
}

TEST_F(DataFile, ExtensionNotAboveRecordLengthGrowsRecordByRecord) {
  for (uint16_t extension : {uint16_t{0}, uint16_t{kSlot}}) {
    SCOPED_TRACE(extension);
    const std::string other = path(std::to_string(extension) + "-grow.dat");
    ASSERT_EQ(create_data_file(layer, 1, other, kSlot, extension, 0), 0);
    // Counted after the creation, so that only opens caused by growing would show.
    const long opens = env.calls(FileOp::Open);
    std::vector<uint8_t> record(kSlot, 7);
    for (int i = 1; i <= 3; ++i) {
      const int32_t at = allocate_record(layer, 1);
      ASSERT_EQ(at, i * kSlot);
      ASSERT_EQ(write_record_at(layer, 1, at, record.data()), 0);
      EXPECT_EQ(file_bytes(other).size(), static_cast<size_t>((i + 1) * kSlot));
      EXPECT_EQ(layer.slots[1].header.physical_end, layer.slots[1].header.logical_end);
    }
    EXPECT_EQ(env.calls(FileOp::Open), opens);  // no close-and-reopen
    ASSERT_EQ(close_file(layer, 1), 0);
  }
}

TEST_F(DataFile, FreedSlotsAreReusedLastFreedFirst) {
  const int32_t a = add(1), b = add(2), c = add(3);
  // A release pushes at the head: freeing 378 and then 756 gives the chain 756, 378, 0. A freed
  // slot holds 0xFF in byte 0 and the next position in bytes 1 to 4.
  ASSERT_EQ(release_record(layer, 0, a), 0);
  ASSERT_EQ(release_record(layer, 0, b), 0);
  EXPECT_EQ(header().free_chain_head, b);
  EXPECT_EQ(header().entry_count, 1);
  const auto bytes = file_bytes(name);
  EXPECT_EQ(bytes[b], 0xFF);
  EXPECT_EQ(get_i32(&bytes[b + 1]), a);
  EXPECT_EQ(bytes[a], 0xFF);
  EXPECT_EQ(get_i32(&bytes[a + 1]), 0);
  EXPECT_EQ(bytes[b + 5], 2);  // the rest of a freed slot keeps its contents
  EXPECT_EQ(disk_header().free_chain_head, b);

  EXPECT_EQ(allocate_record(layer, 0), b);
  EXPECT_EQ(header().free_chain_head, a);
  EXPECT_EQ(allocate_record(layer, 0), a);
  EXPECT_EQ(header().free_chain_head, 0);
  EXPECT_EQ(allocate_record(layer, 0), c + kSlot);  // chain empty: new space
  EXPECT_EQ(header().entry_count, 4);
}

TEST_F(DataFile, ReleasingTheChainHeadAgainIsRefused) {
  const int32_t a = add(1);
  add(2);
  ASSERT_EQ(release_record(layer, 0, a), 0);
  const auto before = file_bytes(name);
  // Pushing the head a second time would make the slot link to itself. The refusal has to come
  // before a byte or the entry count changes.
  EXPECT_EQ(release_record(layer, 0, a), fe::kAlreadyFree);
  EXPECT_EQ(layer.file_error_code, fe::kAlreadyFree);
  EXPECT_EQ(header().entry_count, 1);
  EXPECT_EQ(header().free_chain_head, a);
  EXPECT_EQ(file_bytes(name), before);
}

TEST_F(DataFile, ChainHeadThatIsNotAFreeSlotGives31AndChangesNothing) {
  const int32_t a = add(1), b = add(2);
  add(3);
  const std::vector<uint8_t> on_disk = file_bytes(name);
  struct Case {
    const char* what;
    int32_t head;
  };
  const Case cases[] = {
      {"active slot, no delete mark", b}, {"inside a record", a + 10},          {"inside the header", 40},
      {"before the first slot", 200},     {"past the logical end", 20 * kSlot}, {"negative", -kSlot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the header in memory is altered, and each case overwrites the head of the one before.
    // The logical end is 4 * 378 - 1 = 1511, so 20 * 378 = 7560 lies past it, while 388 and 200
    // are not slot starts.
    layer.slots[0].header.free_chain_head = c.head;
    const int32_t serial = header().serial_counter;
    EXPECT_EQ(allocate_record(layer, 0), 0);
    EXPECT_EQ(layer.file_error_code, fe::kChainBroken);
    EXPECT_EQ(header().entry_count, 3);
    EXPECT_EQ(header().free_chain_head, c.head);
    EXPECT_EQ(header().serial_counter, serial + 1);  // a gap, nothing else
    EXPECT_EQ(layer.last_serial_number, 0);
    EXPECT_EQ(file_bytes(name), on_disk);
  }
}

TEST_F(DataFile, ChainThatLoopsIsCaughtAtTheSecondVisit) {
  const int32_t a = add(1);
  add(2);
  ASSERT_EQ(release_record(layer, 0, a), 0);
  patch_file(name, a + 1, {0x7A, 0x01, 0x00, 0x00});  // a names itself
  // The first reuse succeeds because the delete mark is still there. The write in add then
  // replaces it with 5, so the next allocation meets the same head without a mark and refuses.
  ASSERT_EQ(add(5), a);
  EXPECT_EQ(header().free_chain_head, a);
  EXPECT_EQ(allocate_record(layer, 0), 0);  // a is now active
  EXPECT_EQ(layer.file_error_code, fe::kChainBroken);
}

TEST_F(DataFile, PositionChecks) {
  const int32_t a = add(1);
  std::vector<uint8_t> buffer(kSlot);
  struct Case {
    const char* what;
    int32_t position;
    int expected;
  };
  // With a at 378 and the logical end at 755, the positions tried are 0, 756, 379 and 64.
  const Case cases[] = {
      {"position 0", 0, fe::kPositionZero},
      {"logical end + 1", header().logical_end + 1, fe::kPastLogicalEnd},
      {"inside the slot", a + 1, fe::kNotSlotStart},
      {"in the reserved area", 64, fe::kNotSlotStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_record_at(layer, 0, c.position, buffer.data()), c.expected);
    EXPECT_EQ(write_record_at(layer, 0, c.position, buffer.data()), c.expected);
    EXPECT_EQ(release_record(layer, 0, c.position), c.expected);
    EXPECT_EQ(layer.file_error_code, c.expected);
  }
  // check_position alone accepts 755, the last byte in use, although no slot starts there.
  EXPECT_EQ(check_position(layer, layer.slots[0], header().logical_end), 0);
  EXPECT_EQ(read_record_at(layer, 0, a, nullptr), fe::kNoBuffer);
  EXPECT_EQ(header().entry_count, 1);
}

TEST_F(DataFile, RecordRoundTripAndWrongFileKinds) {
  const int32_t a = add(9);
  std::vector<uint8_t> record(kSlot), back(kSlot);
  for (int i = 0; i < kSlot; ++i) record[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(write_record_at(layer, 0, a, record.data()), 0);
  ASSERT_EQ(read_record_at(layer, 0, a, back.data()), 0);
  EXPECT_EQ(back, record);
  // Number 4 is a valid file number with nothing open on it, while 9 is no file number at all,
  // hence the two codes.
  EXPECT_EQ(read_record_at(layer, 4, a, back.data()), fe::kNotOpen);
  EXPECT_EQ(read_record_at(layer, 9, a, back.data()), fe::kBadFileNumber);
  EXPECT_EQ(allocate_record(layer, 4), 0);
  EXPECT_EQ(layer.file_error_code, fe::kNotOpen);
  ASSERT_EQ(create_index_file(layer, 1, path("w.idx"), 12, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(allocate_record(layer, 1), 0);
  EXPECT_EQ(layer.file_error_code, fe::kWrongFileType);
  EXPECT_EQ(release_record(layer, 1, 100), fe::kWrongFileType);
  EXPECT_EQ(read_record_at(layer, 1, 100, back.data()), fe::kWrongFileType);
  EXPECT_EQ(write_record_at(layer, 1, 100, record.data()), fe::kWrongFileType);
}

TEST_F(DataFile, ReadOnlyFileRefusesEveryWrite) {
  const int32_t a = add(1);
  ASSERT_EQ(close_file(layer, 0), 0);
  // Taken after the close, so that what closing writes is already included and a later difference
  // can only come from the read-only session.
  const auto before = file_bytes(name);
  ASSERT_EQ(open_file(layer, 0, name, kModeReadOnly | kModeNoEffect), 0);
  EXPECT_EQ(header().file_mode, kModeReadOnly);  // 0x0001 dropped
  std::vector<uint8_t> buffer(kSlot);
  EXPECT_EQ(read_record_at(layer, 0, a, buffer.data()), 0);
  EXPECT_EQ(write_record_at(layer, 0, a, buffer.data()), fe::kReadOnly);
  EXPECT_EQ(release_record(layer, 0, a), fe::kReadOnly);
  EXPECT_EQ(allocate_record(layer, 0), 0);
  EXPECT_EQ(layer.file_error_code, fe::kReadOnly);
  ASSERT_EQ(close_file(layer, 0), 0);
  EXPECT_EQ(file_bytes(name), before);  // the mode was not even written
}

TEST_F(DataFile, SerialNumbersExhausted) {
  layer.slots[0].header.serial_counter = -1;  // next would wrap to 0
  EXPECT_EQ(allocate_record(layer, 0), 0);
  EXPECT_EQ(layer.file_error_code, fe::kSerialExhausted);
  EXPECT_EQ(header().entry_count, 0);
  // The refusal comes before space is taken: the end stays at 377, the byte before the first slot.
  EXPECT_EQ(header().logical_end, kSlot - 1);
}

TEST_F(DataFile, FileMayNotPassTheLargestPosition) {
  // Setting both ends in memory avoids a file of 2 GB. One more record would end 378 - 100 = 278
  // bytes past the largest 32-bit position.
  layer.slots[0].header.logical_end = 0x7FFFFFFF - 100;
  layer.slots[0].header.physical_end = 0x7FFFFFFF - 100;
  EXPECT_EQ(allocate_record(layer, 0), 0);
  EXPECT_EQ(layer.file_error_code, fe::kFileTooLarge);
  EXPECT_EQ(header().logical_end, 0x7FFFFFFF - 100);
  EXPECT_EQ(header().entry_count, 0);
}

}  // namespace
}  // namespace racelog::records
