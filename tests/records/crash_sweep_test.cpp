// A program killed at any write of a creation, an ADDREC, an RWTREC, the
// undo of a failed operation or a rebuild must leave files that the next
// start repairs. Each case runs its operation once without a kill to count
// its changes (writes, creations, renames, removals), then once for every
// k, killed at the k-th change: that change and everything after it is
// dropped and the layer is abandoned without closing. A fresh layer then
// runs the start-up sequence on the files as they are (open, create or
// rebuild, open again); the set must come out sound and holding the records
// of before or of after the operation, open again without further repair,
// and take the next save.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "records/file_errors.h"
#include "records/rebuild.h"
#include "records/support/crashing_file_env.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace fs = std::filesystem;

using Records = std::vector<RacelogRecord>;

// The active records of a data file as the disk has them, sorted.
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
  std::sort(out.begin(), out.end());
  return out;
}

// The program's start-up sequence: open; create a set without a data file;
// rebuild a damaged set or one without its index, then open once more.
int start_up(RecordStore& store, FileSetDef& set, const std::string& dat) {
  int rc = store.OPNIFIL(set);
  if (rc == fe::kCannotOpen && !file_exists(dat)) return store.CREIFIL(set);
  if (rc != fe::kCannotOpen && rc != fe::kInconsistent) return rc;
  if (int rebuilt = RBLIFIL(store.layer(), set)) return rebuilt;
  return store.OPNIFIL(set);
}

// The files of a set and what a run sees of them.
struct Files {
  std::vector<uint8_t> dat, idx;
  bool has_dat = false, has_idx = false;
};

struct SweepCase {
  const char* what;
  // Makes the starting files with a normal layer (f is an empty set's
  // scratch fixture, not yet initialised).
  std::function<void(RecordFixture& f)> prepare;
  // The operation, on an initialised store whose set is closed; `faults`
  // sits between the store and the disk. Its result in a run without a
  // kill is checked against `result`.
  std::function<int(RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat)> run;
  int result = 0;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }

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

class CrashSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    RecordFixture f;
    GetParam().prepare(f);
    if (::testing::Test::HasFatalFailure()) return;
    f.store.close_all_files();
    start_.has_dat = file_exists(f.dat());
    start_.has_idx = file_exists(f.idx());
    start_.dat = file_bytes(f.dat());
    start_.idx = file_bytes(f.idx());
  }

  std::string dat() const { return dir_.path("racelog.dat"); }
  std::string idx() const { return dir_.path("racelog.idx"); }

  // The starting files, and nothing else, in the sweep's directory.
  void lay_out() {
    for (const auto& entry : fs::directory_iterator(dir_.dir())) fs::remove_all(entry.path());
    if (start_.has_dat) write_file_bytes(dat(), start_.dat);
    if (start_.has_idx) write_file_bytes(idx(), start_.idx);
  }

  FileSetDef set() const {
    FileSetDef s = racelog_file_set();
    s.base_name = base_name_.c_str();
    return s;
  }

  // The operation over an env that dies at change k (0: never); returns its
  // result and the changes it made.
  int run_once(long k, long* changes) {
    PosixFileEnv posix;
    CrashingFileEnv crash(posix);
    FaultyFileEnv faults(crash);
    ScriptedConsole console;
    RecordStore store(faults, console);
    FileSetDef s = set();
    EXPECT_EQ(store.INTISAM(10, 6, 4), 0);
    crash.die_at(k);
    const int rc = GetParam().run(store, s, faults, dat());
    if (changes) *changes = crash.changes();
    return rc;  // the store is dropped without a close of its own
  }

  ScratchDir dir_;
  std::string base_name_ = dir_.path("racelog");
  Files start_;
};

TEST_P(CrashSweep, EveryKillLeavesASetTheNextStartRepairs) {
  const SweepCase& c = GetParam();
  lay_out();
  const Records before = stored_records(dat());
  long changes = 0;
  ASSERT_EQ(run_once(0, &changes), c.result);
  const Records after = stored_records(dat());
  ASSERT_GT(changes, 0);

  for (long k = 1; k <= changes; ++k) {
    SCOPED_TRACE(::testing::Message() << "killed at change " << k << " of " << changes);
    lay_out();
    run_once(k, nullptr);

    PosixFileEnv posix;
    CrashingFileEnv quick(posix);  // never dies; flushes cost nothing
    ScriptedConsole console;
    console.input.assign(4, "y");  // whatever the rebuild asks
    FileSetDef s = set();
    {
      RecordStore store(quick, console);
      ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
      ASSERT_EQ(start_up(store, s, dat()), 0) << console.output;
      EXPECT_EQ(store.close_all_files(), 0);
    }
    const std::vector<std::string> problems = check_file_set(posix, s, "");
    ASSERT_TRUE(problems.empty()) << problems.front();
    const Records now = stored_records(dat());
    EXPECT_TRUE(now == before || now == after) << now.size() << " records; before " << before.size()
                                                << ", after " << after.size();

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
    if (::testing::Test::HasFailure()) break;  // one killed run's story is enough
  }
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

INSTANTIATE_TEST_SUITE_P(
    Operations, CrashSweep,
    ::testing::Values(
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
                  fe::kShortWrite},
        SweepCase{"undo of an RWTREC failing after its keys moved", kFullLeaf,
                  [](RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat) {
                    static const long writes = writes_of(kFullLeaf, open_and_rewrite);
                    return failing<open_and_rewrite>(store, set, faults, dat, writes);
                  },
                  fe::kShortWrite},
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
                  start_up_run}));

}  // namespace
}  // namespace racelog::records::testing
