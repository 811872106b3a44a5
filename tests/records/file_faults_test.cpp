// A misbehaving disk: unreachable positions, short reads and writes, failed
// reopens and closes give their codes and leave the header in memory as it
// was on disk.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/file/file_open.h"
#include "records/file/file_slot.h"
#include "records/file/file_transfer.h"
#include "records/file/save_note.h"
#include "records/file/update_mark.h"
#include "records/index/index_file.h"
#include "records/support/layer_fixture.h"

namespace racelog::records {
namespace {

using testing::Fault;
using testing::file_bytes;
using testing::FileOp;
namespace fe = file_error;

// Record length of the test file, and so the distance between slots. The space before the first
// record belongs to the header, so the records sit at 378, 756 and 1134, and n * kSlot is the
// position of record n.
constexpr int32_t kSlot = 378;

// One data file in slot 0 with three identical records, over an env that counts system calls and
// fails chosen ones. arm_next strikes the coming call of a kind; arm takes an absolute call
// number, so the tests add nth to the count so far.
class FileFaults : public ::testing::Test, protected testing::FileLevelFixture {
 protected:
  void SetUp() override {
    name = path("w.dat");
    ASSERT_EQ(create_data_file(layer, 0, name, kSlot, 2048, 0), 0);
    record.assign(kSlot, 0x41);
    // The inner call supplies the position, so allocation comes first. After three rounds the
    // logical end is 4 * 378 - 1 = 1511, and a further allocation with an empty free chain gives
    // 1512.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(write_record_at(layer, 0, allocate_record(layer, 0), record.data()), 0);
  }
  FileControl& slot() { return layer.slots[0]; }
  std::string name;
  std::vector<uint8_t> record;
};

TEST_F(FileFaults, FailedTransferGivesItsCode) {
  struct Case {
    const char* what;
    FileOp op;
    Fault fault;
    bool write;
    int expected;
  };
  // The code tells the direction of the transfer, not the cause: a short read and a failed read
  // both give kShortRead, and writes behave likewise. An unreachable position has its own code in
  // both directions.
  const Case cases[] = {
      {"unreachable position on read", FileOp::Read, Fault::BadPosition, false, fe::kSeekFailed},
      {"unreachable position on write", FileOp::Write, Fault::BadPosition, true, fe::kSeekFailed},
      {"short read", FileOp::Read, Fault::Short, false, fe::kShortRead},
      {"failed read", FileOp::Read, Fault::Fail, false, fe::kShortRead},
      {"short write", FileOp::Write, Fault::Short, true, fe::kShortWrite},
      {"failed write", FileOp::Write, Fault::Fail, true, fe::kShortWrite},
  };
  std::vector<uint8_t> buffer(kSlot);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fault is used up by the one transfer below, which lets the check read at the same
    // position go through.
    env.arm_next(c.op, c.fault);
    const int rc = c.write ? write_record_at(layer, 0, 2 * kSlot, record.data())
                           : read_record_at(layer, 0, 2 * kSlot, buffer.data());
    EXPECT_EQ(rc, c.expected);
    EXPECT_EQ(layer.file_error_code, c.expected);
    // The next transfer at the same position works.
    ASSERT_EQ(read_record_at(layer, 0, 2 * kSlot, buffer.data()), 0);
    // The refused writes carried the same bytes the record already held, so this comparison holds
    // even if part of a short write reached the disk.
    EXPECT_EQ(buffer, record);
  }
}

TEST_F(FileFaults, NegativePositionIsRefusedWithoutACall) {
  std::vector<uint8_t> buffer(kSlot);
  // The counts are compared again at the end: a negative position has to be caught before the
  // system is called.
  const long reads = env.calls(FileOp::Read), writes = env.calls(FileOp::Write);
  EXPECT_EQ(read_at(layer, slot(), -1, buffer.data(), 0).code(), fe::kSeekFailed);
  EXPECT_EQ(read_up_to(layer, slot(), -1, buffer.data(), kSlot).code(), fe::kSeekFailed);
  EXPECT_EQ(write_at(layer, slot(), -1, record.data(), 0).code(), fe::kSeekFailed);
  // The transfers are building blocks: their failure is returned, and only
  // the operation that meets it reports it.
  EXPECT_EQ(layer.file_error_code, 0);
  // At record level, -1 fails the slot boundary check before any transfer is tried. That gives a
  // different code from the building blocks above, and this time the layer reports it.
  EXPECT_EQ(read_record_at(layer, 0, -1, buffer.data()), fe::kNotSlotStart);
  EXPECT_EQ(layer.file_error_code, fe::kNotSlotStart);
  EXPECT_EQ(env.calls(FileOp::Read), reads);
  EXPECT_EQ(env.calls(FileOp::Write), writes);
}

// A transfer the system refuses carries the system's error number with its
// code; one refused before any call carries none.
TEST_F(FileFaults, FailedTransferCarriesTheSystemsReason) {
  std::vector<uint8_t> buffer(kSlot);
  // The real handle is kept aside and put back before any result is checked; the later transfers
  // in this test need it.
  const int handle = slot().os_handle;
  slot().os_handle = -1;  // the system answers EBADF
  const Status read = read_at(layer, slot(), kSlot, buffer.data(), 0);
  const Status written = write_at(layer, slot(), kSlot, record.data(), 0);
  const Result<int> up_to = read_up_to(layer, slot(), kSlot, buffer.data(), kSlot);
  const Status filled = fill_at(layer, slot(), kSlot, 10, 0xFF);
  slot().os_handle = handle;
  EXPECT_EQ(read.code(), fe::kShortRead);
  EXPECT_EQ(read.system_error(), EBADF);
  EXPECT_EQ(written.code(), fe::kShortWrite);
  EXPECT_EQ(written.system_error(), EBADF);
  EXPECT_EQ(up_to.code(), fe::kShortRead);
  EXPECT_EQ(up_to.system_error(), EBADF);
  EXPECT_EQ(filled.code(), fe::kShortWrite);
  EXPECT_EQ(filled.system_error(), EBADF);
  // The layer also remembers the system's error number, although these calls return their failure
  // directly to the caller.
  EXPECT_EQ(layer.system_error, EBADF);

  // The position is refused before the system is asked, so the status must hold 0 and not the
  // EBADF still remembered in the layer from the calls above.
  const Status unreachable = read_at(layer, slot(), -1, buffer.data(), 0);
  EXPECT_EQ(unreachable.code(), fe::kSeekFailed);
  EXPECT_EQ(unreachable.system_error(), 0);
  // A transfer that works carries nothing.
  const Status sound = read_at(layer, slot(), kSlot, buffer.data(), 0);
  EXPECT_TRUE(sound.ok());
  EXPECT_EQ(sound.system_error(), 0);
}

// The steps built on the transfers and on the env's opens pass the
// system's reason on with their own code.
TEST_F(FileFaults, FailedHeaderWritesAndOpensCarryTheSystemsReason) {
  const int handle = slot().os_handle;
  slot().os_handle = -1;  // the system answers EBADF
  const Status headers = write_headers(layer, slot());
  // Set by hand so that write_held_headers has something to write. The failed attempt must leave
  // the flag set, or the held headers would be lost; the later attempt with the real handle clears
  // it.
  slot().headers_pending = true;
  const Status held = write_held_headers(layer, slot());
  const bool still_pending = slot().headers_pending;
  SaveNote note;
  note.kind = SaveNote::kAdd;
  const Status begun = begin_update(layer, slot(), note);
  slot().os_handle = handle;
  // Clears whatever mark begin_update left in memory, so that the held headers written below go to
  // disk without one.
  slot().header.update_mark = 0;
  for (const Status* failed : {&headers, &held, &begun}) {
    EXPECT_EQ(failed->code(), fe::kShortWrite);
    EXPECT_EQ(failed->system_error(), EBADF);
  }
  EXPECT_TRUE(still_pending);
  EXPECT_TRUE(write_held_headers(layer, slot()).ok());
  EXPECT_FALSE(slot().headers_pending);

  // An open of a file that is not there, a create of one that is.
  const Status missing = open_slot_file(layer, 5, path("none.dat"), true);
  EXPECT_EQ(missing.code(), fe::kCannotOpen);
  EXPECT_EQ(missing.system_error(), ENOENT);
  // SetUp already made this file, so the create must refuse it. The caller passes both codes: the
  // first answers an existing file, which is the case here.
  const Status taken = create_slot_file(layer, 5, name, true, fe::kDataExists, fe::kCannotCreateData);
  EXPECT_EQ(taken.code(), fe::kDataExists);
  EXPECT_EQ(taken.system_error(), EEXIST);
}

TEST_F(FileFaults, EachTransferIsOnePositionedCall) {
  std::vector<uint8_t> buffer(kSlot);
  const long reads = env.calls(FileOp::Read), writes = env.calls(FileOp::Write);
  ASSERT_EQ(read_record_at(layer, 0, kSlot, buffer.data()), 0);
  ASSERT_EQ(read_record_at(layer, 0, 3 * kSlot, buffer.data()), 0);
  ASSERT_EQ(write_record_at(layer, 0, 2 * kSlot, record.data()), 0);
  // Three record transfers cost two reads and one write. A header reread or a split transfer would
  // raise these counts.
  EXPECT_EQ(env.calls(FileOp::Read), reads + 2);
  EXPECT_EQ(env.calls(FileOp::Write), writes + 1);
  EXPECT_EQ(buffer, record);
}

// Runs the same failure over both sources of a slot: first the free chain, whose head is the
// released record at 378, then growth at the end of the file.
TEST_F(FileFaults, FailedHeaderWriteUndoesTheAllocation) {
  ASSERT_EQ(release_record(layer, 0, kSlot), 0);
  for (bool from_chain : {true, false}) {
    SCOPED_TRACE(from_chain);
    if (!from_chain) {
      // Getting 378 here also shows that the first round put the released record back on the
      // chain.
      ASSERT_EQ(allocate_record(layer, 0), kSlot);  // empty the chain
    }
    const FileHeader before = slot().header;
    const auto disk = file_bytes(name);
    env.arm_next(FileOp::Write);  // the header write (no fill is due)
    // 0 is the failure answer of allocate_record; it cannot be mistaken for a record, since the
    // header lies there.
    EXPECT_EQ(allocate_record(layer, 0), 0);
    EXPECT_EQ(layer.file_error_code, fe::kShortWrite);
    EXPECT_EQ(layer.last_serial_number, 0);
    const FileHeader& after = slot().header;
    EXPECT_EQ(after.entry_count, before.entry_count);
    EXPECT_EQ(after.free_chain_head, before.free_chain_head);
    EXPECT_EQ(after.logical_end, before.logical_end);
    EXPECT_EQ(after.physical_end, before.physical_end);
    // The counter is the one value not rolled back: the number taken by the failed allocation
    // stays used, while last_serial_number reports 0.
    EXPECT_EQ(after.serial_counter, before.serial_counter + 1);
    EXPECT_EQ(file_bytes(name), disk);
  }
}

// A release writes twice, first the mark in the record and then the header. Whichever write fails,
// the count and the chain head in memory must return to their former values. The second round
// releases the same record, so the first failure must leave it releasable.
TEST_F(FileFaults, FailedReleaseRestoresCountAndChain) {
  for (int nth : {1, 2}) {  // the delete mark write, the header write
    SCOPED_TRACE(nth);
    const FileHeader before = slot().header;
    env.arm(FileOp::Write, env.calls(FileOp::Write) + nth);
    EXPECT_EQ(release_record(layer, 0, 2 * kSlot), fe::kShortWrite);
    EXPECT_EQ(slot().header.entry_count, before.entry_count);
    EXPECT_EQ(slot().header.free_chain_head, before.free_chain_head);
    env.disarm_all();
  }
}

TEST_F(FileFaults, FailedPreExtensionIsGivenUpButTheAllocationStands) {
  ASSERT_EQ(allocate_record(layer, 0), 4 * kSlot);  // fills the first extension
  ASSERT_EQ(write_record_at(layer, 0, 4 * kSlot, record.data()), 0);
  const long opens = env.calls(FileOp::Open);
  // The first fill write succeeds and the second fails, so the file has already grown in part when
  // the pre-extension is dropped.
  env.arm(FileOp::Write, env.calls(FileOp::Write) + 2);  // second 512-byte fill write
  ASSERT_EQ(allocate_record(layer, 0), 5 * kSlot);
  EXPECT_EQ(layer.file_error_code, 0);
  // The record at 1890 ends at 6 * 378 - 1 = 2267. With the extra room given up, the physical end
  // falls back to the same value.
  EXPECT_EQ(slot().header.logical_end, 6 * kSlot - 1);
  EXPECT_EQ(slot().header.physical_end, 6 * kSlot - 1);
  EXPECT_EQ(env.calls(FileOp::Open), opens);  // no reopen after a broken fill
  ASSERT_EQ(write_record_at(layer, 0, 5 * kSlot, record.data()), 0);
  // The next allocation tries the pre-extension again.
  ASSERT_EQ(allocate_record(layer, 0), 6 * kSlot);
  // The record at 2268 starts a new extension of 2048 bytes counted from the old end: 2267 + 2048
  // = 4315.
  EXPECT_EQ(slot().header.physical_end, 6 * kSlot - 1 + 2048);
}

// Here the fill succeeds and the reopen after it fails. Unlike a broken fill, this makes the
// allocation itself fail, and the logical end and entry count are taken back.
TEST_F(FileFaults, ReopenAfterPreExtensionThatFailsGives49) {
  ASSERT_EQ(allocate_record(layer, 0), 4 * kSlot);
  ASSERT_EQ(write_record_at(layer, 0, 4 * kSlot, record.data()), 0);
  const FileHeader before = slot().header;
  env.arm_next(FileOp::Open);
  EXPECT_EQ(allocate_record(layer, 0), 0);
  EXPECT_EQ(layer.file_error_code, fe::kCannotReopenExtended);
  EXPECT_EQ(slot().header.logical_end, before.logical_end);
  EXPECT_EQ(slot().header.entry_count, before.entry_count);
  // The old handle was kept, so the file goes on working.
  EXPECT_EQ(allocate_record(layer, 0), 5 * kSlot);
  // One handle means that neither the failed reopen nor the later successful one left a second
  // handle behind.
  EXPECT_EQ(env.live_handles(), 1);
}

// Both kinds of file are created with a failure at either write. The half-made file must be
// removed and its slots freed, including slot 2, which the index needs for its one additional
// index. The single live handle is the file from SetUp.
TEST_F(FileFaults, FailedCreateWritesLeaveNoFileBehind) {
  for (int nth : {1, 2}) {  // the zero fill, the header
    SCOPED_TRACE(nth);
    env.arm(FileOp::Write, env.calls(FileOp::Write) + nth);
    EXPECT_EQ(create_data_file(layer, 1, path("n.dat"), kSlot, 0, 0), fe::kShortWrite);
    EXPECT_FALSE(testing::file_exists(path("n.dat")));
    EXPECT_EQ(layer.slots[1].state, FileState::Closed);
    env.arm(FileOp::Write, env.calls(FileOp::Write) + nth);
    EXPECT_EQ(create_index_file(layer, 1, path("n.idx"), 12, 0, 1, 1, 0, 0), fe::kShortWrite);
    EXPECT_FALSE(testing::file_exists(path("n.idx")));
    EXPECT_EQ(layer.slots[1].state, FileState::Closed);
    EXPECT_EQ(layer.slots[2].state, FileState::Closed);
    EXPECT_EQ(env.live_handles(), 1);
  }
}

// The file was created with mode 0, so opening it as kept open makes the header be rewritten. When
// that write fails, the open is abandoned, the handle given back and the old mode stays on disk.
TEST_F(FileFaults, FailedModeRewriteClosesTheFile) {
  ASSERT_EQ(close_file(layer, 0), 0);
  const auto disk = file_bytes(name);
  env.arm_next(FileOp::Write);
  EXPECT_EQ(open_file(layer, 0, name, kModeKeptOpen), fe::kShortWrite);
  EXPECT_EQ(slot().state, FileState::Closed);
  EXPECT_EQ(env.live_handles(), 0);
  EXPECT_EQ(file_bytes(name), disk);
}

// A failed flush shares its code with failed writes. Slot 5 holds no file, so flushing it is
// refused as not open.
TEST_F(FileFaults, FlushReachesTheFileAndReportsFailure) {
  const long flushes = env.calls(FileOp::Flush);
  EXPECT_EQ(flush_file(layer, 0), 0);
  EXPECT_EQ(env.calls(FileOp::Flush), flushes + 1);
  env.arm_next(FileOp::Flush);
  EXPECT_EQ(flush_file(layer, 0), fe::kShortWrite);
  EXPECT_EQ(flush_file(layer, 5), fe::kNotOpen);
}

}  // namespace
}  // namespace racelog::records
