// What the start after a save cut short does with the note beside the
// update mark: a rewrite torn part-way gets its new record again from the
// copy in the index file, or, without a whole copy, is said on the console;
// an add that did not reach the disk whole is taken back, and so is every
// slot past the logical end of before it; a slot left whole is kept.

#include <gtest/gtest.h>

#include <algorithm>

#include "records/file/save_note.h"
#include "records/rebuild/rebuild.h"
#include "records/support/record_fixture.h"
#include "records/support/sweep_cases.h"

namespace racelog::records::testing {
namespace {

constexpr int32_t kSlot = 378;

struct InterruptedSave : ::testing::Test, RecordFixture {
  void SetUp() override {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(store.CREIFIL(set), 0);
    ASSERT_EQ(store.ADDREC(0, old_record.data()), 0);
    restart();
  }

  // The files as a save that stopped part-way leaves them: the mark and
  // note on disk, the slot holding `slot`.
  void leave_marked(const SaveNote& note, const RacelogRecord& slot, int32_t at = kSlot) {
    std::vector<uint8_t> dat = file_bytes(this->dat());
    dat[16] = kMarkUpdating;
    note.encode(dat.data() + kSaveNoteAt);
    if (dat.size() < static_cast<size_t>(at + kSlot)) dat.resize(at + kSlot, 0);
    std::copy(slot.begin(), slot.end(), dat.begin() + at);
    write_file_bytes(this->dat(), dat);
  }
  SaveNote rewrite_note() const {
    SaveNote n;
    n.kind = SaveNote::kRewrite;
    n.record_length = kSlot;
    n.position = kSlot;
    n.logical_end = 2 * kSlot - 1;
    n.new_sum = crc_of(new_record.data(), kSlot);
    n.old_sum = crc_of(old_record.data(), kSlot);
    n.copy_in_index = true;
    n.copy_at = 64;
    return n;
  }
  // The copy that the save wrote into the index file's header area.
  void copy_into_index(const RacelogRecord& r) {
    std::vector<uint8_t> idx = file_bytes(this->idx());
    std::copy(r.begin(), r.end(), idx.begin() + 64);
    write_file_bytes(this->idx(), idx);
  }
  int start() {
    console.input.assign(4, "y");
    return start_up(store, set, dat());
  }

  RacelogRecord old_record = racelog_record(1.0, "old");
  RacelogRecord new_record = racelog_record(2.5, "new");
};

// Old bytes before the 512-byte boundary, new ones after it.
RacelogRecord torn(const RacelogRecord& first, const RacelogRecord& second) {
  RacelogRecord r = first;
  std::copy(second.begin() + (512 - kSlot), second.end(), r.begin() + (512 - kSlot));
  return r;
}

TEST_F(InterruptedSave, ATornRewriteGetsItsNewRecordFromTheCopy) {
  copy_into_index(new_record);
  leave_marked(rewrite_note(), torn(old_record, new_record));
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(start(), 0) << console.output;
  EXPECT_EQ(stored_records(dat()), Records{new_record});
  EXPECT_TRUE(problems().empty());
  // The note is gone with the rebuild: the next start has nothing to do.
  const std::vector<uint8_t> dat = file_bytes(this->dat());
  EXPECT_TRUE(std::all_of(dat.begin() + kSaveNoteAt, dat.begin() + kSaveNoteAt + kSaveNoteSize,
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(InterruptedSave, AWholeOldOrNewRecordIsKeptAsItIs) {
  for (const RacelogRecord& slot : {old_record, new_record}) {
    copy_into_index(racelog_record(9.0, "stale copy"));  // never used for a whole slot
    leave_marked(rewrite_note(), slot);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0) << console.output;
    EXPECT_EQ(stored_records(dat()), Records{slot});
    restart();
  }
}

TEST_F(InterruptedSave, ATornRewriteWithoutAWholeCopyIsSaidOnTheConsole) {
  RacelogRecord damaged_copy = new_record;
  damaged_copy[200] ^= 0x40;
  copy_into_index(damaged_copy);
  const RacelogRecord mixed = torn(old_record, new_record);
  leave_marked(rewrite_note(), mixed);
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(start(), 0) << console.output;
  EXPECT_NE(console.output.find("\nRecord at offset 378 was left part-written by a stop during its rewrite"),
            std::string::npos)
      << console.output;
  EXPECT_EQ(stored_records(dat()), Records{mixed});
}

// An add into the pre-extended space: its slot torn (or never written),
// and the space after it zeros, as a fill that did not reach the disk
// leaves it. Nothing but the old record remains, and no slot of zeros is
// taken for a record.
TEST_F(InterruptedSave, AnAddThatDidNotLandWholeIsTakenBack) {
  SaveNote n;
  n.kind = SaveNote::kAdd;
  n.record_length = kSlot;
  n.position = 2 * kSlot;
  n.logical_end = 2 * kSlot - 1;
  n.new_sum = crc_of(new_record.data(), kSlot);
  RacelogRecord half = new_record;
  std::fill(half.begin() + 100, half.end(), 0);
  leave_marked(n, half, 2 * kSlot);
  std::vector<uint8_t> dat = file_bytes(this->dat());
  std::fill(dat.begin() + 3 * kSlot, dat.end(), 0);
  write_file_bytes(this->dat(), dat);
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(start(), 0) << console.output;
  EXPECT_EQ(stored_records(this->dat()), Records{old_record});
  EXPECT_TRUE(problems().empty());
}

TEST_F(InterruptedSave, AnAddThatLandedWholeIsKept) {
  SaveNote n;
  n.kind = SaveNote::kAdd;
  n.record_length = kSlot;
  n.position = 2 * kSlot;
  n.logical_end = 2 * kSlot - 1;
  n.new_sum = crc_of(new_record.data(), kSlot);
  leave_marked(n, new_record, 2 * kSlot);
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(start(), 0) << console.output;
  Records both{old_record, new_record};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(stored_records(dat()), both);
  EXPECT_TRUE(problems().empty());
}

// Bytes that are not a note (a flipped bit, another tag) are left alone.
TEST(SaveNoteBytes, OnlyAWholeNoteIsANote) {
  SaveNote n;
  n.kind = SaveNote::kRewrite;
  n.record_length = 378;
  n.position = 378;
  n.new_sum = 1;
  uint8_t bytes[kSaveNoteSize];
  n.encode(bytes);
  SaveNote back;
  ASSERT_TRUE(SaveNote::decode(bytes, back));
  EXPECT_EQ(back.position, 378);
  EXPECT_EQ(back.kind, SaveNote::kRewrite);
  for (int i = 0; i < kSaveNoteSize; ++i) {
    uint8_t flipped[kSaveNoteSize];
    std::copy(bytes, bytes + kSaveNoteSize, flipped);
    flipped[i] ^= 0x01;
    EXPECT_FALSE(SaveNote::decode(flipped, back)) << "byte " << i;
  }
  const uint8_t zeros[kSaveNoteSize] = {};
  EXPECT_FALSE(SaveNote::decode(zeros, back));
}

}  // namespace
}  // namespace racelog::records::testing
