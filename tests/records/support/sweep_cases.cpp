#include "records/support/sweep_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "records/file/file_errors.h"
#include "records/file/save_note.h"
#include "records/rebuild/rebuild.h"
#include "records/store/testing/store_layer.h"
#include "records/support/power_loss_file_env.h"

namespace racelog::records::testing {

namespace fe = file_error;

Records stored_records(const std::string& dat) {
  Records out;
  const std::vector<uint8_t> bytes = file_bytes(dat);
  if (bytes.size() < kHeaderSize) return out;
  FileHeader h;
  h.decode(bytes.data());
  for (int64_t at = first_record_position(h.record_length);
       at + kRacelogRecordLength - 1 <= h.logical_end && at + kRacelogRecordLength <= int64_t(bytes.size());
       at += kRacelogRecordLength) {
    if (bytes[at] == kDeleteMark) continue;
    RacelogRecord r;
    std::copy_n(bytes.begin() + at, kRacelogRecordLength, r.begin());
    out.push_back(r);
  }
  // Sorted through pointers: thousands of records are not swapped about.
  std::vector<const RacelogRecord*> order;
  for (const RacelogRecord& r : out) order.push_back(&r);
  std::sort(order.begin(), order.end(), [](const RacelogRecord* a, const RacelogRecord* b) {
    return std::memcmp(a->data(), b->data(), a->size()) < 0;
  });
  Records sorted;
  sorted.reserve(out.size());
  for (const RacelogRecord* r : order) sorted.push_back(*r);
  return sorted;
}

// The program's start-up sequence: open; create a set without a data file;
// rebuild a damaged set or one without its index, then open once more.
int start_up(RecordStore& store, FileSetDef& set, const std::string& dat) {
  int rc = store.OPNIFIL(set);
  if (rc == fe::kCannotOpen && !file_exists(dat)) return store.CREIFIL(set);
  if (rc != fe::kCannotOpen && rc != fe::kInconsistent) return rc;
  if (int rebuilt = RBLIFIL(layer_of(store), set)) return rebuilt;
  return store.OPNIFIL(set);
}

void lay_out(const ScratchDir& dir, const Files& start) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.dir()))
    std::filesystem::remove_all(entry.path());
  if (start.has_dat) write_file_bytes(dir.path("racelog.dat"), start.dat);
  if (start.has_idx) write_file_bytes(dir.path("racelog.idx"), start.idx);
}

Records intended_records(const SweepCase& c, const ScratchDir& dir, const Files& start) {
  lay_out(dir, start);
  const std::string base = dir.path("racelog");
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  PosixFileEnv posix;
  FaultyFileEnv faults(posix);
  ScriptedConsole console;
  console.input.assign(4, "y");
  RecordStore store(faults, console);
  EXPECT_EQ(store.INTISAM(10, 6, 4), 0);
  if (c.intended != nullptr) {
    EXPECT_EQ(c.intended(store, set, faults, base + ".dat"), 0);
  } else {
    EXPECT_EQ(c.run(store, set, faults, base + ".dat"), c.result);
  }
  store.close_all_files();
  return stored_records(base + ".dat");
}

void expect_next_start_repairs(FileSetDef s, const std::string& dat, const std::vector<Records>& accepted) {
  PosixFileEnv posix;
  PowerLossFileEnv quick(
      posix, std::filesystem::path(s.base_name).parent_path().string());  // never cut; flushes cost nothing
  ScriptedConsole console;
  console.input.assign(4, "y");  // whatever the rebuild asks
  {
    RecordStore store(quick, console);
    ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
    ASSERT_EQ(start_up(store, s, dat), 0) << console.output;
    EXPECT_EQ(store.close_all_files(), 0);
  }
  const std::vector<std::string> problems = check_file_set(posix, s, "");
  ASSERT_TRUE(problems.empty()) << problems.front() << "\n" << console.output;
  const Records now = stored_records(dat);
  EXPECT_TRUE(std::find(accepted.begin(), accepted.end(), now) != accepted.end())
      << now.size() << " records, not those of before or after the operation; the first accepted has "
      << accepted.front().size() << "\n"
      << console.output;

  // A second start finds nothing to repair, and the next save goes through.
  RecordStore store(quick, console);
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
  ASSERT_EQ(store.OPNIFIL(s), 0);
  RacelogRecord stored{};
  RacelogRecord saved = racelog_record(-2.5, "saved");
  const int read = store.FRSREC(0, stored.data());
  if (read == 0) {
    EXPECT_EQ(store.RWTREC(0, saved.data()), 0);
  } else {
    EXPECT_EQ(read, 101);
    EXPECT_EQ(store.ADDREC(0, saved.data()), 0);
  }
  EXPECT_EQ(store.close_all_files(), 0);
  const std::vector<std::string> after_save = check_file_set(posix, s, "");
  EXPECT_TRUE(after_save.empty()) << after_save.front();
}

namespace {

// A file's update mark as the disk has it; 0 for a file too short to hold
// one (which the checker then finds wrong).
uint8_t mark_on_disk(const std::vector<uint8_t>& bytes) { return bytes.size() > 16 ? bytes[16] : 0; }

}  // namespace

void expect_files_as_left_sound(FileSetDef s, const std::vector<Records>& accepted) {
  const std::string dat = std::string(s.base_name) + ".dat";
  const std::string idx = std::string(s.base_name) + ".idx";
  if (!file_exists(dat)) return;  // nothing in place yet: the next start creates the set
  const bool marked =
      !file_exists(idx) || mark_on_disk(file_bytes(dat)) != 0 || mark_on_disk(file_bytes(idx)) != 0;

  PosixFileEnv posix;
  ScriptedConsole console;
  if (marked) {
    // As the start meets it: the open answers the mark and changes nothing;
    // then the rebuild.
    PowerLossFileEnv quick(
        posix, std::filesystem::path(s.base_name).parent_path().string());  // never cut; flushes cost nothing
    FaultyFileEnv counted(quick);
    console.input.assign(4, "y");
    RecordStore store(counted, console);
    ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
    const int opened = store.OPNIFIL(s);
    EXPECT_TRUE(opened == fe::kInconsistent || opened == fe::kCannotOpen) << opened;
    for (FileOp op : {FileOp::Write, FileOp::Create, FileOp::Remove, FileOp::Rename})
      EXPECT_EQ(counted.calls(op), 0) << "the open of a marked set changed its files";
    EXPECT_EQ(RBLIFIL(layer_of(store), s), 0) << console.output;
    store.close_all_files();
  }
  const std::vector<std::string> problems = check_file_set(posix, s, "");
  EXPECT_TRUE(problems.empty()) << (marked ? "after the rebuild alone: " : "unmarked, as left: ")
                                << problems.front() << "\n"
                                << console.output;
  const Records now = stored_records(dat);
  EXPECT_TRUE(std::find(accepted.begin(), accepted.end(), now) != accepted.end())
      << (marked ? "after the rebuild alone, " : "unmarked, as left, ") << now.size()
      << " records, not those of before or after the operation";
}

namespace {

constexpr double kNewWeight = 1000.0;

RacelogRecord record_for(int i) { return racelog_record(i, "r" + std::to_string(i)); }

void make_set(RecordFixture& f, int records, bool ascending) {
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  std::mt19937 rng(5);
  for (int i = 1; i <= records; ++i) {
    RacelogRecord r = ascending ? record_for(i)
                                : racelog_record(std::uniform_real_distribution<double>(-900, 900)(rng),
                                                 "r" + std::to_string(i));
    ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
  }
  f.store.close_all_files();
  // Past 40 keys a leaf splits and the root becomes a branch node.
  if (records > 40) {
    ASSERT_GT(file_bytes(f.idx()).size(), 512u * 4);
  }
}

int open_and_add(RecordStore& store, FileSetDef& set, FaultyFileEnv&, const std::string&) {
  if (int rc = store.OPNIFIL(set)) return rc;
  RacelogRecord r = racelog_record(kNewWeight, "new");
  return store.ADDREC(0, r.data());
}

// The end of a worksheet run: the first record read, then rewritten with a
// new first weight, which moves its key to the end of the key order.
int open_and_rewrite(RecordStore& store, FileSetDef& set, FaultyFileEnv&, const std::string&) {
  if (int rc = store.OPNIFIL(set)) return rc;
  RacelogRecord stored{};
  if (int rc = store.FRSREC(0, stored.data())) return rc;
  return store.RWTREC(0, racelog_record(kNewWeight, "moved").data());
}

// The operation with one of its writes failing, so that its undo runs: the
// write in the middle of those a successful run makes.
template <int (*Op)(RecordStore&, FileSetDef&, FaultyFileEnv&, const std::string&)>
int failing(RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat,
            long writes_of_success) {
  faults.arm(FileOp::Write, faults.calls(FileOp::Write) + writes_of_success / 2 + 1);
  const int rc = Op(store, set, faults, dat);
  faults.disarm_all();
  return rc;
}

// Writes of a successful run of Op on files prepared as by Prepare: what
// the failing cases base their failing write on.
long writes_of(const std::function<void(RecordFixture&)>& prepare,
               int (*op)(RecordStore&, FileSetDef&, FaultyFileEnv&, const std::string&)) {
  RecordFixture f;
  prepare(f);
  f.store.close_all_files();
  PosixFileEnv posix;
  FaultyFileEnv faults(posix);
  ScriptedConsole console;
  RecordStore store(faults, console);
  FileSetDef s = f.set;
  store.INTISAM(10, 6, 4);
  const long before = faults.calls(FileOp::Write);
  EXPECT_EQ(op(store, s, faults, f.dat()), 0);
  return faults.calls(FileOp::Write) - before;
}

const auto kEmptySet = [](RecordFixture& f) { make_set(f, 0, true); };
const auto kOneRecord = [](RecordFixture& f) { make_set(f, 1, true); };
// 80 records in ascending key order: the rightmost leaf is full, so a key
// added at the end splits it.
const auto kFullLeaf = [](RecordFixture& f) { make_set(f, 80, true); };
// A few hundred records in random key order: a multi-level index.
const auto kMultiLevel = [](RecordFixture& f) { make_set(f, 300, false); };

int start_up_run(RecordStore& store, FileSetDef& set, FaultyFileEnv&, const std::string& dat) {
  return start_up(store, set, dat);
}

// The same key with other first and last names: the record alone is
// rewritten, and its slot's bytes change on both sides of the 512-byte
// boundary that it crosses (the first record's slot is 378 to 755).
int open_and_rename(RecordStore& store, FileSetDef& set, FaultyFileEnv&, const std::string&) {
  if (int rc = store.OPNIFIL(set)) return rc;
  RacelogRecord stored{};
  if (int rc = store.FRSREC(0, stored.data())) return rc;
  RacelogRecord renamed = stored;
  for (int row : {0, 12}) {
    auto name = renamed.begin() + kRacelogNameOffset + row * kRacelogNameSize;
    std::fill(name, name + kRacelogNameSize, 0);
    std::copy_n("Renamed Factor", 14, name);
  }
  return store.RWTREC(0, renamed.data());
}

// The rebuild of the multi-level set that lost its index, one of its
// writes failing half-way.
const auto kLostIndex = [](RecordFixture& f) {
  make_set(f, 300, false);
  std::remove(f.idx().c_str());
};

// A set as a save that the power cut while it rewrote the record leaves
// it: the update mark and the save's note on disk, the new record's copy
// in the index file, the slot torn at 512 bytes (old bytes, then new).
const auto kTornSave = [](RecordFixture& f) {
  make_set(f, 1, true);
  const RacelogRecord old_record = record_for(1);
  const RacelogRecord new_record = racelog_record(kNewWeight, "torn");
  std::vector<uint8_t> dat = file_bytes(f.dat());
  std::vector<uint8_t> idx = file_bytes(f.idx());
  SaveNote note;
  note.kind = SaveNote::kRewrite;
  note.record_length = kRacelogRecordLength;
  note.position = 378;
  FileHeader h;
  h.decode(dat.data());
  note.logical_end = h.logical_end;
  note.new_sum = crc_of(new_record.data(), new_record.size());
  note.old_sum = crc_of(old_record.data(), old_record.size());
  note.copy_in_index = true;
  note.copy_at = 64;
  dat[16] = kMarkUpdating;
  note.encode(dat.data() + kSaveNoteAt);
  std::copy(new_record.begin() + (512 - 378), new_record.end(), dat.begin() + 512);
  std::copy(new_record.begin(), new_record.end(), idx.begin() + 64);
  write_file_bytes(f.dat(), dat);
  write_file_bytes(f.idx(), idx);
};

// Three records, the middle slot free: the head of the free chain.
const auto kFreeSlotInTheMiddle = [](RecordFixture& f) {
  RacelogRecord freed = record_for(2);
  freed[0] = kDeleteMark;
  write_file_bytes(f.dat(), data_file_image({record_for(1), freed, record_for(3)}));
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.RBLIFIL(f.set), 0) << f.console.output;
};

// An add whose slot is not the one its note forecast: the header the note
// is made from names no free slot, and by the allocation the free slot in
// the middle is back at the head of the chain (as if the header had been
// read again in between). The note must be corrected, and on disk, before
// the record goes into that slot.
int add_off_the_forecast(RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string&) {
  if (int rc = store.OPNIFIL(set)) return rc;
  const auto d = static_cast<size_t>(set.current_data_file_number);
  FileHeader& h = layer_of(store).slots[d].header;
  const int32_t free_slot = h.free_chain_head;
  if (free_slot == 0) return -1;
  h.free_chain_head = 0;  // the forecast: a slot at the end
  bool put_back = false;
  faults.before = [&](FileOp op, long) {
    if (op != FileOp::Flush || put_back) return;
    put_back = true;  // the update mark's flush: the note is made
    h.free_chain_head = free_slot;
  };
  const int rc = store.ADDREC(0, racelog_record(kNewWeight, "off the forecast").data());
  faults.before = nullptr;
  if (rc != 0) return rc;
  return layer_of(store).records.data[d].current_position == free_slot ? 0 : -1;
}

// Pairs past the start's full-check bound (4 MiB), which the start trusts
// once they open: a data file of ascending keys written as bytes, its index
// made by the rebuild.
constexpr int kRecordsOverTheBound = 11100;  // 378 bytes each: 4.0 MiB of data alone

void make_set_over_the_bound(RecordFixture& f) {
  std::vector<RacelogRecord> records;
  for (int i = 1; i <= kRecordsOverTheBound; ++i)
    records.push_back(racelog_record(i / 100.0, "r" + std::to_string(i)));
  write_file_bytes(f.dat(), data_file_image(records));
  ASSERT_GT(file_bytes(f.dat()).size(), size_t{4} << 20);
  ASSERT_EQ(f.init(), 0);
  f.console.input.assign(4, "y");
  ASSERT_EQ(f.store.RBLIFIL(f.set), 0) << f.console.output;
}

// Adds records past the last key until the index file grows by a node:
// how many adds the last leaf takes before one splits it.
int adds_until_split(RecordFixture& f, int most) {
  for (int j = 1; j <= most; ++j) {
    const int32_t end = layer_of(f.store).slots[1].header.logical_end;
    if (f.store.ADDREC(0, racelog_record(200.0 + j, "a" + std::to_string(j)).data()) != 0) return -1;
    if (layer_of(f.store).slots[1].header.logical_end != end) return j;
  }
  return -1;
}

// The pair over the bound with its last leaf full, so that an add at the
// end of the key order splits it.
const auto kFullLeafOverTheBound = [](RecordFixture& f) {
  int split_at = -1;
  {
    RecordFixture probe;
    make_set_over_the_bound(probe);
    ASSERT_EQ(probe.store.OPNIFIL(probe.set), 0);
    split_at = adds_until_split(probe, 200);
  }
  ASSERT_GT(split_at, 0);
  make_set_over_the_bound(f);
  ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
  ASSERT_EQ(adds_until_split(f, split_at - 1), -1) << "no split before the sweep's own add";
  f.store.close_all_files();
};

}  // namespace

std::vector<SweepCase> sweep_cases_over_the_full_check_bound() {
  return {
      SweepCase{"ADDREC that splits the last leaf of a pair over 4 MiB", kFullLeafOverTheBound, open_and_add},
      SweepCase{"rebuild of a pair over 4 MiB that lost its index",
                [](RecordFixture& f) {
                  make_set_over_the_bound(f);
                  f.store.close_all_files();
                  std::remove(f.idx().c_str());
                },
                start_up_run},
  };
}

std::vector<SweepCase> sweep_cases() {
  return {
      SweepCase{"creation of the set", [](RecordFixture&) {}, start_up_run},
      SweepCase{"first ADDREC of a new set", kEmptySet, open_and_add},
      SweepCase{"ADDREC that splits a leaf", kFullLeaf, open_and_add},
      SweepCase{"RWTREC that moves the one key", kOneRecord, open_and_rewrite},
      SweepCase{"RWTREC that moves a key into a full leaf", kFullLeaf, open_and_rewrite},
      SweepCase{"undo of an ADDREC failing in its split", kFullLeaf,
                [](RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat) {
                  static const long writes = writes_of(kFullLeaf, open_and_add);
                  return failing<open_and_add>(store, set, faults, dat, writes);
                },
                fe::kShortWrite, open_and_add},
      SweepCase{"undo of an RWTREC failing after its keys moved", kFullLeaf,
                [](RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat) {
                  static const long writes = writes_of(kFullLeaf, open_and_rewrite);
                  return failing<open_and_rewrite>(store, set, faults, dat, writes);
                },
                fe::kShortWrite, open_and_rewrite},
      SweepCase{"rebuild of a multi-level set that lost its index",
                [](RecordFixture& f) {
                  make_set(f, 300, false);
                  std::remove(f.idx().c_str());
                },
                start_up_run},
      // As a save killed between its record and its key leaves it: the
      // data file marked, the index sound in itself but one key short.
      SweepCase{"rebuild of a marked multi-level set whose index lacks a key",
                [](RecordFixture& f) {
                  make_set(f, 300, false);
                  const std::vector<uint8_t> idx = file_bytes(f.idx());
                  ASSERT_EQ(f.init(), 0);
                  ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
                  ASSERT_EQ(f.store.ADDREC(0, racelog_record(1.5, "unkeyed").data()), 0);
                  f.store.close_all_files();
                  write_file_bytes(f.idx(), idx);
                  patch_file(f.dat(), 16, {kMarkUpdating});
                },
                start_up_run},
      SweepCase{"ADDREC whose slot differs from its note's forecast", kFreeSlotInTheMiddle,
                add_off_the_forecast},
      SweepCase{"RWTREC that keeps the key and renames the first and last factors", kOneRecord,
                open_and_rename},
      SweepCase{"start after a save whose record was torn", kTornSave, start_up_run, 0, nullptr, false},
      SweepCase{"rebuild failing half-way", kLostIndex,
                [](RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat) {
                  static const long writes = writes_of(kLostIndex, start_up_run);
                  return failing<start_up_run>(store, set, faults, dat, writes);
                },
                fe::kShortWrite},
  };
}

void SweepTest::SetUp() {
  RecordFixture f;
  GetParam().prepare(f);
  if (::testing::Test::HasFatalFailure()) return;
  f.store.close_all_files();
  start_.has_dat = file_exists(f.dat());
  start_.has_idx = file_exists(f.idx());
  start_.dat = file_bytes(f.dat());
  start_.idx = file_bytes(f.idx());
}

FileSetDef SweepTest::set() const {
  FileSetDef s = racelog_file_set();
  s.base_name = base_name_.c_str();
  return s;
}

}  // namespace racelog::records::testing
