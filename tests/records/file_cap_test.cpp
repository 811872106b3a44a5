// A data file's positions and ends are 32-bit: a worksheet data file holds
// at most 5,681,172 records of 378 bytes, the last slot at 2,147,483,016,
// ending at byte 2,147,483,393. Adding a record to a file at that size must
// answer kFileTooLarge and change nothing, not wrap its position. The files
// are sparse: only their headers and the new record take disk space.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;

constexpr int32_t kSlot = kRacelogRecordLength;
constexpr int32_t kLastSlot = (std::numeric_limits<int32_t>::max() - (kSlot - 1)) / kSlot * kSlot;
constexpr int32_t kCapEnd = kLastSlot + kSlot - 1;  // logical end of a full file
static_assert(kLastSlot == 2147483016 && kCapEnd == 2147483393);
static_assert(kLastSlot / kSlot == 5681172);  // records, the first at 378

FileHeader header_of(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  uint8_t bytes[kHeaderSize] = {};
  in.read(reinterpret_cast<char*>(bytes), kHeaderSize);
  FileHeader h;
  h.decode(bytes);
  return h;
}

int64_t size_of(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Makes the set's data file end at logical_end (both ends), sparse.
void grow_sparse(const std::string& name, int32_t logical_end) {
  FileHeader h = header_of(name);
  h.logical_end = logical_end;
  h.physical_end = logical_end;
  uint8_t bytes[kHeaderSize] = {};
  h.encode(bytes);
  std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
  out.write(reinterpret_cast<const char*>(bytes), kHeaderSize);
  out.close();
  ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(logical_end) + 1), 0);
}

class DataFileCap : public ::testing::Test {
 protected:
  // As after a restart of the program: the layer initialised afresh.
  void restart() {
    f.restart();
    ASSERT_EQ(f.init(), 0);
  }
  void TearDown() override { f.store.close_all_files(); }

  RecordFixture f;
};

TEST_F(DataFileCap, AddingToAFullFileAnswersFileTooLargeAndChangesNothing) {
  const struct {
    const char* what;
    int32_t end;  // the data file's logical end before
    int added;    // records ADDREC takes before it refuses
  } cases[] = {
      {"full", kCapEnd, 0},
      {"room for one more", kCapEnd - kSlot, 1},
      {"room for two more", kCapEnd - 2 * kSlot, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::remove(f.dat().c_str());
    std::remove(f.idx().c_str());
    ASSERT_EQ(f.store.CREIFIL(f.set), 0);
    restart();
    grow_sparse(f.dat(), c.end);
    ASSERT_EQ(f.store.OPNIFIL(f.set), 0);

    int32_t end = c.end;
    for (int i = 0; i < c.added; ++i) {
      RacelogRecord r = racelog_record(7.0 + i);
      ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
      EXPECT_EQ(layer_of(f.store).records.data[0].current_position, end + 1);
      end += kSlot;
    }
    RacelogRecord refused = racelog_record(-3.0);
    EXPECT_EQ(f.store.ADDREC(0, refused.data()), fe::kFileTooLarge);
    EXPECT_EQ(f.store.isam_error_file(), 0);
    ASSERT_EQ(f.store.close_all_files(), 0);

    // On disk: the ends where the last record that fitted left them, its
    // key alone in the index, and a set that opens again unmarked.
    const FileHeader h = header_of(f.dat());
    EXPECT_EQ(h.logical_end, end);
    EXPECT_EQ(h.update_mark, 0);
    EXPECT_EQ(size_of(f.dat()), static_cast<int64_t>(end) + 1);
    EXPECT_EQ(f.keys().size(), static_cast<size_t>(c.added));
    restart();
    ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
    if (c.added > 0) {
      RacelogRecord back{};
      ASSERT_EQ(f.store.FRSREC(1, back.data()), 0);  // by key: the one record added
      EXPECT_EQ(back, racelog_record(7.0));
      EXPECT_EQ(layer_of(f.store).records.data[0].current_position, c.end + 1);
    }
  }
}

}  // namespace
}  // namespace racelog::records::testing
