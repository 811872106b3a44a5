// The weights record's bytes, and the weights and factor names kept from one
// run to the next through the real record files.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shared/weights_record.h"
#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"
#include "records/base/endian.h"
#include "records/check/file_set_check.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;

const std::vector<std::string> kDefaults = {
    "Post Position", "Box Preference", "Average Time",       "Best Time",  "Recent Ability",
    "Break",         "Early Speed",    "Middle Speed",       "Late Speed", "Comments",
    "Grade Rise",    "Grade Drop",     "Collision Avoidance"};

TEST(WeightsRecordLayout, WeightsAreLittleEndianDoublesAtOnePlusEightR) {
  struct Case {
    double value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
      {-2.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},
      {100.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40}},
      {0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
  };
  for (const Case& c : cases) {
    for (int r : {0, 7, 12}) {
      WeightsRecord rec;
      rec.set_weight(r, c.value);
      std::vector<uint8_t> expected(kRecordLength, 0);
      std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + 1 + 8 * r);
      EXPECT_EQ(std::vector<uint8_t>(rec.data(), rec.data() + kRecordLength), expected)
          << c.value << " in factor " << r;
      EXPECT_EQ(rec.weight(r), c.value);
    }
  }
}

TEST(WeightsRecordLayout, NamesAreTwentyCharactersAndANulAtOneHundredFivePlusTwentyOneR) {
  struct Case {
    std::string set;
    std::string stored;  // the field's first bytes; the rest of the 21 are zero
  };
  const Case cases[] = {
      {"Break", "Break"},
      {"12345678901234567890", "12345678901234567890"},      // the NUL is the 21st byte
      {"123456789012345678901234", "12345678901234567890"},  // cut, never run on
      {"", ""},
  };
  for (const Case& c : cases) {
    WeightsRecord rec;
    std::memset(rec.data(), 0x55, kRecordLength);
    rec.set_name(4, c.set);
    const uint8_t* field = rec.data() + 105 + 21 * 4;
    std::vector<uint8_t> expected(21, 0);
    std::copy(c.stored.begin(), c.stored.end(), expected.begin());
    EXPECT_EQ(std::vector<uint8_t>(field, field + 21), expected) << c.set;
    EXPECT_EQ(rec.name(4), c.stored);
    EXPECT_EQ(field[-1], 0x55);  // the neighbours are untouched
    EXPECT_EQ(field[21], 0x55);
  }
}

TEST(WeightsRecordLayout, ANameFieldWithoutNulUsesAtMostItsTwentyOneBytes) {
  WeightsRecord rec;
  for (int r = 0; r < kFactorCount; ++r) std::memset(rec.name_field(r), 'A' + r, 21);
  EXPECT_EQ(rec.name(0), std::string(21, 'A'));
  EXPECT_EQ(rec.name(12), std::string(21, 'M'));  // the record's last bytes
  EXPECT_EQ(rec.terminate_names(), kFactorCount);
  EXPECT_EQ(rec.name(3), std::string(20, 'D'));
  EXPECT_EQ(rec.name_field(3)[20], '\0');
  EXPECT_EQ(rec.terminate_names(), 0);
}

// The stored set: its one record, read from the file's bytes.
struct StoredSet {
  int32_t records = -1;  // the data file's count of active records
  std::vector<uint8_t> record;
  std::vector<std::string> problems;
};

StoredSet stored(const ScratchDir& dir) {
  StoredSet s;
  const std::vector<uint8_t> data = dir.read("racelog.dat");
  if (data.size() < 378 * 2) return s;
  s.records = records::get_i32(data.data() + 20);
  s.record.assign(data.begin() + 378, data.begin() + 756);
  records::PosixFileEnv env;
  s.problems = records::check_file_set(env, records::racelog_file_set(), dir.path().string());
  return s;
}

TEST(WeightsKept, FirstRunEndedWithEscStoresTheDefaults) {
  ScratchDir dir;
  store_first_run();
  const StoredSet s = stored(dir);
  EXPECT_EQ(s.records, 1);
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  std::vector<uint8_t> expected(378, 0);
  for (int r = 0; r < 13; ++r) {
    const uint8_t one[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
    std::copy(one, one + 8, expected.begin() + 1 + 8 * r);
    std::copy(kDefaults[r].begin(), kDefaults[r].end(), expected.begin() + 105 + 21 * r);
  }
  EXPECT_EQ(s.record, expected);
}

TEST(WeightsKept, TheDefaultsAreInTheGridBeforeAnyWeightIsVisited) {
  ScratchDir dir;
  WorksheetHarness h;
  h.terminal.add_key('x');
  h.start();
  for (int r = 0; r < 13; ++r) {
    EXPECT_EQ(h.sheet.grid(r, 0), 1.0);
    EXPECT_EQ(h.sheet.cell_value(r, 0), 1.0);
    EXPECT_EQ(h.sheet.record().name(r), kDefaults[r]);
    EXPECT_EQ(h.sheet.record().weight(r), 0.0);  // until saved
  }
}

// Keys that give row 0 a new name and "Early Speed" (row 6) a new weight.
void queue_edit(WorksheetHarness& h, std::string_view name, std::string_view weight) {
  h.terminal.add_keys({key::kHome, key::kF5});  // to name 0, cleared
  h.terminal.add_text(name);
  h.terminal.add_key(key::kTab);  // on to "n00"
  for (int i = 0; i < 6; ++i) h.terminal.add_key(key::kDown);
  h.terminal.add_text(weight);
  h.terminal.add_key(key::kTab);
}

TEST(WeightsKept, F10StoresTheEditsEscKeepsWhatTheRunBeganWith) {
  ScratchDir dir;
  store_first_run();

  {
    WorksheetHarness edit;
    edit.terminal.add_key('x');
    edit.start();
    queue_edit(edit, "Speed", "2.5");
    edit.run({key::kF10});
    edit.sheet.save_weights();
  }
  StoredSet s = stored(dir);
  EXPECT_EQ(s.records, 1);
  EXPECT_TRUE(s.problems.empty());

  {
    WorksheetHarness next;
    next.start();
    EXPECT_EQ(next.sheet.cell_value(6, 0), 2.5);
    EXPECT_EQ(next.sheet.grid(6, 0), 2.5);
    EXPECT_EQ(next.sheet.record().name(0), "Speed");  // no trailing blanks stored
    queue_edit(next, "Other", "7.5");
    next.run({key::kEsc});
    EXPECT_EQ(next.sheet.grid(6, 0), 7.5);  // the abandoned run's totals used it
    next.sheet.save_weights();
  }

  WorksheetHarness last;
  last.start();
  EXPECT_EQ(last.sheet.cell_value(6, 0), 2.5);
  EXPECT_EQ(last.sheet.record().name(0), "Speed");
  s = stored(dir);
  EXPECT_EQ(s.records, 1);
  EXPECT_TRUE(s.problems.empty());
  EXPECT_EQ(s.record[0], 0);
  // Bytes after a name's NUL carry no meaning (the form stores "Speed" over
  // what the field held); the names and weights must be exactly these.
  WeightsRecord got;
  std::copy(s.record.begin(), s.record.end(), got.data());
  for (int r = 0; r < 13; ++r) {
    EXPECT_EQ(got.name(r), r == 0 ? "Speed" : kDefaults[r]);
    EXPECT_EQ(got.weight(r), r == 6 ? 2.5 : 1.0);
  }
}

// A free chain broken where the start does not look: in a pair over the
// start's full-check bound, without a record, the header's chain head names
// no slot. (In a smaller pair the start's check finds it; and the chain
// cannot break after the start in a way that the save's FRSREC would not
// meet first, for FRSREC reads the data file in slot order and takes any
// slot without the delete mark for a record.) The save's ADDREC meets it:
// the set is rebuilt in the same run, and the edit is stored all the same.
TEST(WeightsKept, AFreeChainBrokenWhereTheStartDoesNotLookIsRebuiltAtTheSave) {
  ScratchDir dir;
  store_first_run();
  constexpr size_t kSlots = 11100;  // 4.2 MB of free slots
  std::vector<uint8_t> data = dir.read("racelog.dat");
  data.resize(378);
  data.resize(378 * (kSlots + 1), 0xFF);
  records::put_i32(data.data() + 28, static_cast<int32_t>(data.size() - 1));
  records::put_i32(data.data() + 32, static_cast<int32_t>(data.size() - 1));
  dir.write("racelog.dat", data);
  struct : records::Console {
    void write(std::string_view) override {}
    bool read_line(std::string&) override { return false; }
  } quiet;
  records::PosixFileEnv env;
  {
    records::RecordStore store(env, quiet);
    ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
    records::FileSetDef set = records::racelog_file_set();
    ASSERT_EQ(store.RBLIFIL(set), 0);
  }
  ASSERT_EQ(stored(dir).records, 0);
  ASSERT_TRUE(stored(dir).problems.empty());
  data = dir.read("racelog.dat");
  records::put_i32(data.data() + 24, 379);  // inside the first slot
  dir.write("racelog.dat", data);
  ASSERT_FALSE(stored(dir).problems.empty());

  {
    WorksheetHarness edit;
    edit.start();
    queue_edit(edit, "Speed", "2.5");
    edit.run({key::kF10});
    edit.terminal.add_key('x');  // for the rebuild's box
    edit.sheet.save_weights();
  }
  const StoredSet s = stored(dir);
  EXPECT_EQ(s.records, 1);
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  records::RecordStore store(env, quiet);
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
  records::FileSetDef set = records::racelog_file_set();
  ASSERT_EQ(store.OPNIFIL(set), 0);
  WeightsRecord got;
  ASSERT_EQ(store.FRSREC(0, got.data()), 0);
  EXPECT_EQ(got.name(0), "Speed");
  EXPECT_EQ(got.weight(6), 2.5);
}

TEST(WeightsKept, ARecordWithUnterminatedNamesIsShownWithinItsFields) {
  ScratchDir dir;
  store_first_run();
  // Rewrite the stored names as if by other means: no NUL anywhere in them.
  std::vector<uint8_t> data = dir.read("racelog.dat");
  for (int r = 0; r < 13; ++r) std::memset(data.data() + 378 + 105 + 21 * r, 'a' + r, 21);
  dir.write("racelog.dat", data);

  WorksheetHarness h;
  h.start();
  h.run({key::kEsc});
  EXPECT_EQ(h.text(7, 0, 21), std::string(20, 'a') + " ");
  EXPECT_EQ(h.text(19, 0, 21), std::string(20, 'm') + " ");
  EXPECT_EQ(h.text(19, 21, 5), "  1.0");
}

}  // namespace
}  // namespace racelog::app::testing
