// Rebuilding a damaged file set: the console talk byte for byte, the data
// file's chain, count and ends, the reloaded index with its batches and
// split modes, the header dialogues, rejected duplicates, the end of input,
// and a rebuild that is interrupted and met again.

#include "records/rebuild/rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/file/file_open.h"
#include "records/index/index_errors.h"
#include "records/index/index_file.h"
#include "records/index/index_insert.h"
#include "records/index/key_build.h"
#include "records/rebuild/rebuild_batch.h"
#include "records/record/file_set_open.h"
#include "records/record/record_layer.h"
#include "records/record/record_ops.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records {
namespace {

using testing::data_file_image;
using testing::file_bytes;
using testing::FileOp;
using testing::patch_file;
using testing::racelog_record;
using testing::RacelogRecord;
using testing::write_file_bytes;

// Length of one data file slot. Slot 0 holds the header, so record i, counted from 0, starts at
// 378 * (i + 1), and a file without records still counts 378 bytes.
constexpr int32_t kSlot = 378;

// Runs RBLIFIL on the layer beneath the store, then judges the result in two ways: by the console
// text and by the bytes on disk. The store serves to make the set beforehand and to open it
// afterwards.
class Rebuild : public ::testing::Test, protected testing::RecordFixture {
 protected:
  void SetUp() override { ASSERT_EQ(init(), 0); }
  LayerState& layer() { return layer_of(store); }
  // Decodes the header from the bytes on disk, not from the layer's slots, so it shows what a
  // later start would find, even after a rebuild that failed and closed its files.
  FileHeader data_header() {
    FileHeader h;
    h.decode(file_bytes(dat()).data());
    return h;
  }
  FileHeader index_header() {
    FileHeader h;
    h.decode(file_bytes(idx()).data());
    return h;
  }
  // The set as the program makes it, holding the given first weights.
  void make_set(const std::vector<double>& weights) {
    ASSERT_EQ(store.CREIFIL(set), 0);
    for (double w : weights) {
      RacelogRecord r = racelog_record(w);
      ASSERT_EQ(store.ADDREC(0, r.data()), 0);
    }
    restart();
    ASSERT_EQ(init(), 0);
  }
  std::string examining() const { return "\n\nExamining data file " + dat() + "."; }
  // Holds only for the 12-byte key of the standard index, whose batches take 887 keys. The tests
  // with an 8-byte key expect 1141 and spell out their own text.
  std::string index_lines() const {
    return "\n\nExamining index file " + idx() + ".\n\nRebuilding index file with Batch Size = 887.\n";
  }
  // A free slot keeps the offset of the next free slot in the four bytes after its first byte.
  // Offset 0 ends the chain, which no free slot can have because the header lies there.
  int32_t link_at(const std::vector<uint8_t>& bytes, int32_t slot) { return get_i32(&bytes[slot + 1]); }
};

TEST_F(Rebuild, LeftUpdateMarkOfPreExtendedFile) {
  ASSERT_NO_FATAL_FAILURE(make_set({1.0}));
  ASSERT_EQ(file_bytes(dat()).size(), 2048u);
  // Byte 16 of the header is the update mark. 0xFF is printed as a signed byte, hence the flag =
  // -1 in the text below.
  patch_file(dat(), 16, {0xFF});
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  // The batch line has no "i", since one is printed per 128 keys and there is a single key here,
  // but a batch that is not full still gets its " B1 ".
  EXPECT_EQ(console.output, examining() +
                                "\nData File is corrupt (flag = -1)."
                                "\n\nRebuilding data file.\n"
                                "\nData file rebuild complete (1890 bytes / 1 active records)." +
                                index_lines() + " B1 \nIndex file rebuild complete (1 entries).");
  const FileHeader h = data_header();
  const auto bytes = file_bytes(dat());
  EXPECT_EQ(h.update_mark, 0);
  EXPECT_EQ(h.entry_count, 1);
  // The 2048 bytes hold five whole slots of 378, header included: 5 * 378 = 1890, so the last byte
  // in use is 1889. The 158 bytes left over are too few for a slot and fall outside both ends.
  EXPECT_EQ(h.logical_end, 5 * kSlot - 1);
  EXPECT_EQ(h.physical_end, 5 * kSlot - 1);
  // Chain in file order: the free slot nearest the end first.
  EXPECT_EQ(h.free_chain_head, 4 * kSlot);
  // The record sits at 378, which leaves 1512, 1134 and 756 free, linked in that order from the
  // head.
  EXPECT_EQ(link_at(bytes, 4 * kSlot), 3 * kSlot);
  EXPECT_EQ(link_at(bytes, 3 * kSlot), 2 * kSlot);
  EXPECT_EQ(link_at(bytes, 2 * kSlot), 0);
  EXPECT_EQ(index_header().entry_count, 1);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  // A rebuild leaves nothing open: the set has no current data file, each slot of the layer is
  // closed, and no system handle survives. The caller has to open the set afterwards.
  EXPECT_EQ(set.current_data_file_number, -1);
  for (const FileControl& s : layer().slots) EXPECT_EQ(s.state, FileState::Closed);
  EXPECT_EQ(env.live_handles(), 0);
  // The set opens again and reads its record.
  ASSERT_EQ(store.OPNIFIL(set), 0);
  RacelogRecord back{};
  ASSERT_EQ(store.FRSREC(1, back.data()), 0);
  EXPECT_EQ(back, racelog_record(1.0));
}

// With a clean mark there is no "corrupt" line, yet the data file is walked and rebuilt all the
// same. It has the same 1890 bytes as above, the three free slots being counted too.
TEST_F(Rebuild, MissingIndexWithCleanMark) {
  ASSERT_NO_FATAL_FAILURE(make_set({1.0}));
  std::remove(idx().c_str());
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  EXPECT_EQ(console.output, examining() +
                                "\n\nRebuilding data file.\n"
                                "\nData file rebuild complete (1890 bytes / 1 active records)." +
                                index_lines() + " B1 \nIndex file rebuild complete (1 entries).");
  EXPECT_EQ(problems(), std::vector<std::string>{});
}

// With no keys there is no batch, so no " B1 " is printed, but an index file with 0 entries is
// still made and the set is sound.
TEST_F(Rebuild, NoActiveRecords) {
  ASSERT_NO_FATAL_FAILURE(make_set({}));
  std::remove(idx().c_str());
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  EXPECT_EQ(console.output, examining() +
                                "\n\nRebuilding data file.\n"
                                "\nData file rebuild complete (378 bytes / 0 active records)." +
                                index_lines() + "\nIndex file rebuild complete (0 entries).");
  EXPECT_EQ(data_header().free_chain_head, 0);
  EXPECT_EQ(problems(), std::vector<std::string>{});
}

// Index file built from the same keys with ADDKEY directly, batch by batch
// in sorted order, with the given split mode per batch: the shape that the
// rebuild must reproduce. A unique index leaves out a key it already holds.
int32_t reference_index_end(const std::vector<double>& weights, const std::vector<int>& modes,
                            const std::string& name, const IndexDef& index = racelog_file_set().indexes[0]) {
  // An environment and layer of its own keep this build apart from the fixture's file numbers,
  // console text and write counts.
  PosixFileEnv env;
  testing::ScriptedConsole console;
  LayerState layer(env, console);
  EXPECT_EQ(INTISAM(layer, 10, 6, 4), 0);
  EXPECT_EQ(create_index_file(layer, 1, name, index.key_length, index.key_type, index.duplicates, 0, 2048, 0),
            0);
  const KeyRecipe recipe = key_recipe_of(index);
  const size_t length = static_cast<size_t>(index.key_length);
  const size_t batch = static_cast<size_t>(RebuildBatch::capacity_for(index.key_length));
  struct Entry {
    std::array<uint8_t, kMaxKeyLength> key;
    int32_t position;
  };
  std::vector<Entry> entries(weights.size());
  for (size_t i = 0; i < weights.size(); ++i) {
    const RacelogRecord r = racelog_record(weights[i]);
    // The same offsets as in the data file image: the first record at 378, the second at 756.
    entries[i].position = kSlot * static_cast<int32_t>(i + 1);
    build_key(layer, recipe, r, kSlot, entries[i].position, entries[i].key);
  }
  // Cuts the entries where the rebuild cuts them. 2000 entries with batches of 887 give the ranges
  // 0 to 886, 887 to 1773 and 1774 to 1999; the min below ends the last one early. modes needs one
  // value for each batch, as it is indexed without a check.
  for (size_t b = 0; b * batch < entries.size(); ++b) {
    auto first = entries.begin() + static_cast<long>(b * batch);
    auto last = entries.begin() + static_cast<long>(std::min(entries.size(), (b + 1) * batch));
    // Comparing bytes is enough because built keys order that way: 2.0, which is 4000000000000000
    // in IEEE form, becomes the key c000000000000000. The sort is stable so that among equal keys
    // the first to arrive goes in first and a unique index turns away the later one.
    std::stable_sort(first, last, [&](const Entry& x, const Entry& y) {
      return std::memcmp(x.key.data(), y.key.data(), length) < 0;
    });
    for (auto e = first; e != last; ++e) {
      const int rc = ADDKEY(layer, 1, e->key.data(), e->position, modes[b]);
      // A key that already exists is let pass only for an index without duplicates. Any other
      // failure, or this one on an index with duplicates, fails the test.
      if (rc != index_error::kKeyExists || index.duplicates != 0) {
        EXPECT_EQ(rc, 0);
      }
    }
  }
  // The logical end stands for the shape of the tree: the same keys split in another way take a
  // different number of nodes and so end elsewhere. It is read from the open file's header before
  // the files are closed.
  const int32_t end = layer.slots[1].header.logical_end;
  close_all_files(layer);
  close_file(layer, 1);
  return end;
}

// Mode 1 fills nodes to six sevenths, mode 0 splits them in halves. The first batch has none
// before it to compare with and gets mode 1 in both cases; the later ones follow the arrival
// order.
TEST_F(Rebuild, BatchesOf887WithSplitModeByArrivalOrder) {
  struct Case {
    const char* what;
    bool ascending;
    std::vector<int> modes;
    std::vector<int> other_modes;
  };
  const Case cases[] = {
      {"ascending keys: six sevenths throughout", true, {1, 1, 1}, {1, 0, 0}},
      {"random keys: halves after the first batch", false, {1, 0, 0}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two full batches and one of 226 keys, 2000 in all, so that the split mode is chosen anew
    // twice and the last batch is a partial one.
    std::vector<double> weights(2 * 887 + 226);
    std::mt19937 random(7);
    for (size_t i = 0; i < weights.size(); ++i)
      weights[i] =
          c.ascending ? static_cast<double>(i) : std::uniform_real_distribution<double>(-1e6, 1e6)(random);
    std::vector<RacelogRecord> records;
    for (double w : weights) records.push_back(racelog_record(w));
    write_file_bytes(dat(), data_file_image(records));
    std::remove(idx().c_str());
    console.output.clear();
    ASSERT_EQ(RBLIFIL(layer(), set), 0);
    // One "d" is printed per 128 slots: 2000 / 128 gives 15 whole groups. The size is 2001 * 378 =
    // 756378, the header slot included.
    const std::string data_part = "\n\nRebuilding data file.\n" + std::string(15, 'd') +  // 2000 slots
                                  "\nData file rebuild complete (756378 bytes / 2000 active records).";
    EXPECT_NE(console.output.find(data_part), std::string::npos);
    // One "i" per 128 keys, counted across the batches.
    EXPECT_NE(console.output.find("with Batch Size = 887.\niiiiii B1 iiiiiii B2 ii B3 "
                                  "\nIndex file rebuild complete (2000 entries)."),
              std::string::npos)
        << console.output;
    const int32_t end = index_header().logical_end;
    EXPECT_EQ(end, reference_index_end(weights, c.modes, dir.path("reference.idx")));
    std::remove(dir.path("reference.idx").c_str());
    // The other modes must end elsewhere. Without this check the equality above would prove
    // nothing if both ways of splitting gave files of one size.
    EXPECT_NE(end, reference_index_end(weights, c.other_modes, dir.path("reference.idx")));
    std::remove(dir.path("reference.idx").c_str());
    EXPECT_EQ(problems(), std::vector<std::string>{});
  }
}

TEST_F(Rebuild, HeaderDiscrepancyDialogues) {
  std::vector<RacelogRecord> records = {racelog_record(1.0), racelog_record(2.0), racelog_record(3.0)};
  const std::string warning_length =
      "\n\nWARNING: data record length discrepancy."
      "\nParameter file data record length = 378"
      "\n        Header data record length = 400"
      "\n\nUse parameter file value? (y or n)>> ";
  const std::string warning_extension =
      "\n\nWARNING: file extension size discrepancy."
      "\nParameter file file extension size = 2048"
      "\n        Header file extension size = 1024"
      "\n\nUse parameter file value? (y or n)>> ";
  // The header claims 400-byte records and an extension of 1024, while the records themselves lie
  // 378 bytes apart, so accepting the parameter value is what makes them readable.
  write_file_bytes(dat(), data_file_image(records, 0, 400, 1024));
  std::remove(idx().c_str());
  // "maybe" and the empty line are each met with a new prompt, "yes" settles the record length and
  // "No" the extension size. Whole words and capitals count as answers.
  console.input = {"maybe", "", "yes", "No"};
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  // Both questions must come before the data file is touched, so the text is compared up to the
  // line that announces the rebuild.
  EXPECT_EQ(console.output.substr(0, console.output.find("\n\nRebuilding data file.")),
            examining() + warning_length + "Improper choice. Try again (y or n)>> " +
                "Improper choice. Try again (y or n)>> " + warning_extension);
  // Accepted: the walk used 378-byte slots and found the three records.
  EXPECT_NE(console.output.find("(1512 bytes / 3 active records)."), std::string::npos);
  const FileHeader h = data_header();
  EXPECT_EQ(h.record_length, 378);
  EXPECT_EQ(h.extension_size, 1024);  // declined
  EXPECT_EQ(index_header().entry_count, 3);
  EXPECT_TRUE(console.input.empty());
}

// No input is given, so both questions meet the end of input at once. Only the header values are
// checked, since 380-byte steps do not fit records laid out 378 bytes apart.
TEST_F(Rebuild, EndOfInputAnswersNoAndNeverSpins) {
  std::vector<RacelogRecord> records = {racelog_record(1.0), racelog_record(2.0), racelog_record(3.0)};
  write_file_bytes(dat(), data_file_image(records, 0, 380, 1024));
  std::remove(idx().c_str());
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  EXPECT_EQ(console.lines_asked, 2);  // one question each, no retries
  EXPECT_EQ(console.output.find("Improper choice"), std::string::npos);
  const FileHeader h = data_header();
  EXPECT_EQ(h.record_length, 380);  // the header kept its own values
  EXPECT_EQ(h.extension_size, 1024);
}

// The two rounds differ in what follows "Press RETURN": in one a line is waiting, in the other the
// input has ended. Both must ask once and then complete.
TEST_F(Rebuild, UniqueIndexRejectsEqualKeysAndWaitsForReturn) {
  static const KeySegmentDef segments[] = {{1, 8, 9}};
  static const IndexDef unique[] = {{8, 0, 0, 0, 0, 1, segments, "unique"}};
  set.indexes = unique;
  for (bool input_ends : {false, true}) {
    SCOPED_TRACE(input_ends);
    std::vector<RacelogRecord> records = {racelog_record(2.0), racelog_record(2.0), racelog_record(3.0)};
    // Both files are put back for each round, because the round before has rebuilt the data file
    // and left an index.
    write_file_bytes(dat(), data_file_image(records));
    std::remove(idx().c_str());
    console.output.clear();
    console.lines_asked = 0;
    console.input.clear();
    if (!input_ends) console.input = {"whatever"};
    ASSERT_EQ(RBLIFIL(layer(), set), 0);
    // The offset is in hexadecimal: 2f4 is 756, the second slot, so the later of the two equal
    // records is rejected and the first keeps its entry. The brackets hold the key of 2.0.
    EXPECT_NE(console.output.find("with Batch Size = 1141.\n"
                                  "\nDuplicate key rejected for record at offset 2f4x [c000000000000000]\n"
                                  " B1 "
                                  "\nWARNING: 1 record(s) contained rejected duplicate key values.\n"
                                  "\nPress RETURN to continue ..."
                                  "\nIndex file rebuild complete (2 entries)."),
              std::string::npos)
        << console.output;
    EXPECT_EQ(console.lines_asked, 1);
    EXPECT_TRUE(console.input.empty());
    EXPECT_EQ(index_header().entry_count, 2);
  }
}

// A batch whose first key equals the last key of the batch before it still
// arrived in ascending order: its nodes fill to six sevenths, not halves.
TEST_F(Rebuild, EqualKeysMeetingAtABatchBoundaryKeepTheAscendingSplit) {
  static const KeySegmentDef segments[] = {{1, 8, 9}};
  static const IndexDef unique[] = {{8, 0, 0, 0, 0, 1, segments, "unique"}};
  set.indexes = unique;
  const int batch = RebuildBatch::capacity_for(unique[0].key_length);
  std::vector<double> weights;
  for (int i = 0; i < batch; ++i) weights.push_back(i);
  // With batches of 1141 keys the first holds 0 to 1140 and the second 1140 to 2280. That makes
  // 2282 records with one key twice, hence 2281 entries.
  for (int i = batch - 1; i < 2 * batch - 1; ++i) weights.push_back(i);  // starts with the key before
  std::vector<RacelogRecord> records;
  for (double w : weights) records.push_back(racelog_record(w));
  write_file_bytes(dat(), data_file_image(records));
  std::remove(idx().c_str());
  // The rejected key leads to the "Press RETURN" question, which this empty line answers.
  console.input = {""};
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  // The rejection must follow " B1 ", which shows that the equal key came up while the second
  // batch was loaded and not within the first.
  EXPECT_NE(console.output.find(" B1 \nDuplicate key rejected"), std::string::npos) << console.output;
  EXPECT_EQ(index_header().entry_count, 2 * batch - 1);
  const int32_t end = index_header().logical_end;
  EXPECT_EQ(end, reference_index_end(weights, {kSplitAscending, kSplitAscending}, dir.path("reference.idx"),
                                     unique[0]));
  std::remove(dir.path("reference.idx").c_str());
  // The same keys with halves in the second batch must end elsewhere, or the match above would not
  // tell the two modes apart.
  EXPECT_NE(
      end, reference_index_end(weights, {kSplitAscending, kSplitHalf}, dir.path("reference.idx"), unique[0]));
  std::remove(dir.path("reference.idx").c_str());
}

TEST_F(Rebuild, InterruptedRebuildIsMetAgainAndCompletes) {
  ASSERT_NO_FATAL_FAILURE(make_set({1.0}));
  patch_file(dat(), 16, {0xFF});
  // The first write of the walk (after the header with the mark) fails.
  env.arm(FileOp::Write, env.calls(FileOp::Write) + 2);
  EXPECT_EQ(RBLIFIL(layer(), set), file_error::kShortWrite);
  EXPECT_EQ(layer().records.isam_error_code, file_error::kShortWrite);
  // File number 0 is the data file, so the error is laid to the file whose write failed.
  EXPECT_EQ(layer().records.isam_error_file, 0);
  EXPECT_EQ(set.current_data_file_number, -1);
  // The mark written at the start is still on disk. It is what makes OPNIFIL refuse the
  // half-rebuilt set and what the next rebuild reports as flag = -1.
  EXPECT_EQ(data_header().update_mark, 0xFF);
  EXPECT_EQ(env.live_handles(), 0);
  EXPECT_EQ(store.OPNIFIL(set), file_error::kInconsistent);

  console.output.clear();
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  EXPECT_NE(console.output.find("\nData File is corrupt (flag = -1)."), std::string::npos);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(store.OPNIFIL(set), 0);
}

// Whichever write fails, the next start finds a sound set or one it
// rebuilds (12 or 14), never an index that opens without all its keys, and
// no half-loaded index file is left.
TEST_F(Rebuild, FailureAtAnyWriteLeavesASetTheNextStartRebuilds) {
  ASSERT_NO_FATAL_FAILURE(make_set({1.0, 2.0, 3.0}));
  std::remove(idx().c_str());
  // The data file is as the program left it; what makes the set unusable is the missing index.
  const std::vector<uint8_t> damaged = file_bytes(dat());
  const long before = env.calls(FileOp::Write);
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  const long writes = env.calls(FileOp::Write) - before;
  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
    write_file_bytes(dat(), damaged);
    std::remove(idx().c_str());
    env.arm(FileOp::Write, env.calls(FileOp::Write) + n);
    const int rebuilt = RBLIFIL(layer(), set);
    // The fault is lifted before the set is opened, so that recovery is tested without it even if
    // it has not struck yet.
    env.disarm_all();
    EXPECT_EQ(env.live_handles(), 0);
    // A failed rebuild takes away the index file it began, whatever it held.
    if (rebuilt != 0) {
      EXPECT_FALSE(std::filesystem::exists(idx()));
    }
    // The set may open at once if the rebuild succeeded. Otherwise only a missing file or a left
    // mark may stop it, and one more rebuild must be enough to cure either.
    const int opened = store.OPNIFIL(set);
    if (opened != 0) {
      EXPECT_TRUE(opened == file_error::kCannotOpen || opened == file_error::kInconsistent) << opened;
      ASSERT_EQ(RBLIFIL(layer(), set), 0);
      ASSERT_EQ(store.OPNIFIL(set), 0);
    }
    EXPECT_EQ(problems(), std::vector<std::string>{});
    // OPNIFIL has left the set open, and a rebuild refuses file numbers in use, so each round ends
    // with a fresh layer.
    restart();
    ASSERT_EQ(init(), 0);
  }
}

TEST_F(Rebuild, MarksAndRefusals) {
  struct Case {
    const char* what;
    uint8_t mark;
    uint16_t length;
    int expected;
    const char* line;
  };
  // The mark 0x85 is 133 unsigned and 133 - 256 = -123 as a signed byte. The mark 'c' gets a
  // message of its own instead of a number.
  const Case cases[] = {
      {"compacted", 'c', kSlot, 0, "\nData File has been compacted. Associated indices must be rebuilt."},
      {"other mark printed signed", 0x85, kSlot, 0, "\nData File is corrupt (flag = -123)."},
      {"record length below 5 kept", 0, 4, file_error::kRecordTooShort, "Header data record length = 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes(dat(), data_file_image({racelog_record(1.0)}, c.mark, c.length));
    std::remove(idx().c_str());
    console.output.clear();
    // Meant for the third case: its length 4 differs from the 378 of the parameter file, and "n"
    // keeps the 4, which the rebuild then refuses as too short.
    console.input = {"n"};
    EXPECT_EQ(RBLIFIL(layer(), set), c.expected);
    EXPECT_NE(console.output.find(c.line), std::string::npos) << console.output;
    EXPECT_EQ(env.live_handles(), 0);
    if (c.expected == 0) {
      EXPECT_EQ(data_header().update_mark, 0);
      EXPECT_EQ(problems(), std::vector<std::string>{});
    }
  }
  // Missing data file, and file numbers in use.
  std::remove(dat().c_str());
  EXPECT_EQ(RBLIFIL(layer(), set), file_error::kCannotOpen);
  // The data file exists again, so the refusal below can come only from file number 1, which the
  // other data file now occupies.
  write_file_bytes(dat(), data_file_image({}));
  ASSERT_EQ(create_data_file(layer(), 1, dir.path("other.dat"), 10, 0, 0), 0);
  EXPECT_EQ(RBLIFIL(layer(), set), file_error::kInUse);
}

// A definition of variable-length records is refused; a fixed-length
// definition mends a header that claims variable-length records, and the
// fields a data file does not use, and says so.
TEST_F(Rebuild, VariableLengthModeMustAgree) {
  std::vector<uint8_t> image = data_file_image({racelog_record(1.0)});
  write_file_bytes(dat(), image);
  set.data_file_mode = kModeVariable;
  EXPECT_EQ(RBLIFIL(layer(), set), rebuild_error::kVariableModeDiffers);
  EXPECT_EQ(file_bytes(dat()), image);  // refused before anything was written
  EXPECT_EQ(env.live_handles(), 0);

  set.data_file_mode = 0;
  image[8] = kModeVariable;
  image[10] = 2;               // type: variable-length
  // The node size is stored low byte first: 0 + 4 * 256 = 1024.
  image[2] = 0, image[3] = 4;  // node size 1024
  image[58] = 65;              // key length 65
  write_file_bytes(dat(), image);
  console.output.clear();
  ASSERT_EQ(RBLIFIL(layer(), set), 0);
  // One line is expected for each replaced field. The type byte changed at offset 10 is not among
  // them; that the header is sound again is left to problems() and the opening of the set.
  for (const char* line :
       {"\nData file header: file mode 4 replaced by 0.", "\nData file header: node size 1024 replaced by 0.",
        "\nData file header: key length 65 replaced by 0."})
    EXPECT_NE(console.output.find(line), std::string::npos) << line << " in " << console.output;
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(store.OPNIFIL(set), 0);
}

}  // namespace
}  // namespace racelog::records
