// Crafted damage of every kind, on the worksheet's one-record set and on a
// set of 300 records: byte flips, truncations, extensions, edits of each
// header field of both files, links turned into cycles. Each damaged set
// gets two runs as the program makes them: the start's open_or_recover
// (every question answered yes), the read of the first record, and a save
// of an edited record (rebuilt and saved again when the save meets damage).
// Each run must end with a set that the checker calls sound holding the
// record just saved, or, for a data file shorter than its header, with the
// open failing on that file (the plain-words box). Never stuck, never still
// damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "records/base/endian.h"
#include "records/file/file_errors.h"
#include "records/index/index_errors.h"
#include "records/record/record_errors.h"
#include "records/store/open_or_recover.h"
#include "records/support/record_fixture.h"
#include "records/support/sweep_cases.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace fs = std::filesystem;

// Takes one intact pair of files and replays a list of damages on fresh copies of it. mutations_of
// turns the sizes of the intact files into closures that later alter a copy by path. The test
// applies each closure once and then calls run_program twice, so the second run starts from what
// the first left on disk. Quiet keeps the step and code of the last failure, from which
// run_program tells an unreadable data file from a stuck run.
struct Quiet final : RecoveryObserver {
  int failed_code = 0;
  RecoveryStep step = RecoveryStep::kOpen;
  void failed(const FileSetDef&, RecoveryStep s, const StoreResult& result) override {
    step = s;
    failed_code = result.code;
  }
  void in_use(const FileSetDef&) override { failed_code = fe::kSetInUse; }
};

// Picks the codes after which run_program closes the set, recovers it and saves once more. A code
// not listed here is not retried and ends the run as kStuck.
bool means_damage(int code) {
  return code == index_error::kDamagedIndex || code == index_error::kNoSuchKey ||
         code == index_error::kOtherPosition || code == fe::kChainBroken ||
         code == record_error::kDeleteMarked || code == record_error::kUndoFailed;
}

enum class RunEnd { kSaved, kBeyondRepair, kStuck };

// One run of the program on the set in dir: 0 and the saved record, or how
// it ended otherwise.
RunEnd run_program(const std::string& base, const RacelogRecord& edited, std::string& story) {
  PosixFileEnv env;
  ScriptedConsole console;
  console.input.assign(16, "y");
  RecordStore store(env, console);
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  if (store.INTISAM(10, 6, 4) != 0) return RunEnd::kStuck;
  Quiet observer;
  if (open_or_recover(store, set, observer) != 0) {
    story = "start failed, step " + std::to_string(static_cast<int>(observer.step)) + " code " +
            std::to_string(observer.failed_code) + " file " + std::to_string(store.isam_error_file()) + "\n" +
            console.output;
    // Only an open that ends in a short read or a failed seek on file 0, the data file, counts as
    // beyond repair. The same codes on another file, or a failure in a later step, make the run
    // kStuck.
    const bool short_data =
        observer.step == RecoveryStep::kOpen &&
        (observer.failed_code == fe::kShortRead || observer.failed_code == fe::kSeekFailed) &&
        store.isam_error_file() == 0;
    return short_data ? RunEnd::kBeyondRepair : RunEnd::kStuck;
  }
  RacelogRecord scratch{};
  RacelogRecord record = edited;
  // RWTREC gets no position, so the read before it has to pick the record to replace. A set that
  // recovery left empty answers kNoRecord, and the record is added instead. After a rebuild both
  // steps are done again.
  const auto save = [&]() -> int {
    const int read = store.FRSREC(0, scratch.data());
    if (read == record_error::kNoRecord) return store.ADDREC(0, record.data());
    if (read != 0) return read;
    return store.RWTREC(0, record.data());
  };
  int code = save();
  // Damage met in the save gets one recovery and one more try; a second damage code falls through
  // to kStuck. The set is closed first because open_or_recover opens it itself.
  if (code != 0 && means_damage(code)) {
    store.close_file_set(set);
    if (open_or_recover(store, set, observer) != 0) {
      story = "rebuild in the save failed, code " + std::to_string(observer.failed_code);
      return RunEnd::kStuck;
    }
    code = save();
  }
  if (code != 0) {
    story = "save failed, code " + std::to_string(code) + " file " + std::to_string(store.isam_error_file()) +
            "\n" + console.output;
    return RunEnd::kStuck;
  }
  return RunEnd::kSaved;
}

struct Mutation {
  std::string what;
  std::function<void(const std::string& dat, const std::string& idx)> apply;
};

// Bytes that would pass the end of the file are dropped as a whole, so poke never lengthens a
// file. It may also leave the file unchanged, when the bytes already held these values.
void poke(const std::string& path, size_t at, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> b = file_bytes(path);
  if (at + bytes.size() > b.size()) return;
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
  write_file_bytes(path, b);
}

void poke_i32(const std::string& path, size_t at, int32_t v) {
  uint8_t b[4];
  put_i32(b, v);
  poke(path, at, {b[0], b[1], b[2], b[3]});
}

// Offsets come from the sizes of the intact files, so the closures expect a copy of the same
// lengths. They capture by value because they run after this function's locals are gone.
std::vector<Mutation> mutations_of(const std::string& dat_path, const std::string& idx_path, uint32_t seed) {
  std::vector<Mutation> out;
  std::mt19937 rng(seed);
  const size_t dat_size = fs::file_size(dat_path), idx_size = fs::file_size(idx_path);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // Byte flips anywhere in either file, some in the headers.
  for (int i = 0; i < 40; ++i) {
    const bool in_dat = i % 2 == 0;
    const size_t size = in_dat ? dat_size : idx_size;
    // The remainder of i by 4 deals out four kinds in turn: 0 and 1 hit the first 64 bytes of the
    // data and index file, 2 and 3 any byte of them, ten flips of each kind.
    const size_t at = i % 4 < 2 ? pick(64) : pick(size);
    const uint8_t bit = static_cast<uint8_t>(1u << pick(8));
    out.push_back({std::string(in_dat ? "dat" : "idx") + " flip at " + std::to_string(at),
                   [=](const std::string& d, const std::string& x) {
                     const std::string& p = in_dat ? d : x;
                     std::vector<uint8_t> b = file_bytes(p);
                     b[at] ^= bit;
                     write_file_bytes(p, b);
                   }});
  }
  // Truncations and extensions.
  for (size_t cut : {size_t{0}, size_t{40}, size_t{64}, size_t{100}, size_t{377}, size_t{600}, dat_size / 2,
                     dat_size - 1}) {
    // Cuts to 0 and 40 leave less than the 64 bytes that the test demands for kBeyondRepair; 377
    // stops one byte before the first record at 378. The size check matters because resize_file
    // would lengthen a file shorter than cut.
    out.push_back({"dat cut to " + std::to_string(cut), [=](const std::string& d, const std::string&) {
                     if (cut < fs::file_size(d)) fs::resize_file(d, cut);
                   }});
  }
  for (size_t cut : {size_t{0}, size_t{30}, size_t{64}, size_t{511}, size_t{700}, idx_size - 1}) {
    out.push_back({"idx cut to " + std::to_string(cut), [=](const std::string&, const std::string& x) {
                     if (cut < fs::file_size(x)) fs::resize_file(x, cut);
                   }});
  }
  // A record slot is 378 bytes, so these add a stray byte, one byte less than a slot, exactly one
  // slot, and many. Zero bytes carry no 0xFF delete mark.
  for (size_t more : {size_t{1}, size_t{377}, size_t{378}, size_t{5000}}) {
    out.push_back(
        {"dat extended by " + std::to_string(more) + " zero bytes",
         [=](const std::string& d, const std::string&) { fs::resize_file(d, fs::file_size(d) + more); }});
    out.push_back(
        {"idx extended by " + std::to_string(more) + " zero bytes",
         [=](const std::string&, const std::string& x) { fs::resize_file(x, fs::file_size(x) + more); }});
  }
  // Each header field of both files: zero, all ones, and a value out of range.
  const size_t fields[] = {0,  2,  4,  6,  8,  10, 12, 16, 17, 18, 19, 20, 24,
                           28, 32, 36, 40, 44, 48, 50, 52, 54, 56, 58, 60, 62};
  // Two neighbouring bytes are set, so a two-byte field reads 0, 0xFFFF or 0x4141, while a wider
  // one changes only in part. 26 offsets, 3 values and 2 files give 156 cases.
  for (size_t field : fields) {
    for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x41}}) {
      for (bool in_dat : {true, false}) {
        out.push_back({std::string(in_dat ? "dat" : "idx") + " header byte " + std::to_string(field) + " = " +
                           std::to_string(value),
                       [=](const std::string& d, const std::string& x) {
                         poke(in_dat ? d : x, field, {value});
                         poke(in_dat ? d : x, field + 1, {value});
                       }});
      }
    }
  }
  // Links turned into cycles or sent astray.
  out.push_back({"leaf links to itself", [](const std::string&, const std::string& x) {
                   // Both links at the start of the node at 512 now name 512, so a walk along
                   // either comes back to the same node.
                   poke_i32(x, 512, 512);
                   poke_i32(x, 516, 512);
                 }});
  out.push_back(
      {"root names the header area", [](const std::string&, const std::string& x) { poke_i32(x, 40, 64); }});
  out.push_back(
      {"root past the file", [](const std::string&, const std::string& x) { poke_i32(x, 40, 1 << 20); }});
  // Offset 24 of the data header holds the free chain head. Position 378 is the first slot, which
  // is in use here.
  out.push_back({"free chain head names a record",
                 [](const std::string& d, const std::string&) { poke_i32(d, 24, 378); }});
  out.push_back({"free chain head past the file",
                 [](const std::string& d, const std::string&) { poke_i32(d, 24, 1 << 24); }});
  // 500 - 378 = 122 is not a multiple of 378, so the head points inside the first record.
  out.push_back({"free chain head off the slot grid",
                 [](const std::string& d, const std::string&) { poke_i32(d, 24, 500); }});
  out.push_back({"a node's entry count", [](const std::string&, const std::string& x) {
                   poke(x, 512 + 8, {0x7F, 0});
                 }});
  out.push_back({"a node's bytes used", [](const std::string&, const std::string& x) {
                   poke(x, 512 + 10, {0xFF, 0x7F});
                 }});
  // Only the mark byte changes: the slot joins no free chain and the index file is untouched, so
  // the two files now disagree about this record.
  out.push_back({"the first record marked free",
                 [](const std::string& d, const std::string&) { poke(d, 378, {0xFF}); }});
  return out;
}

struct CraftedSet {
  const char* what;
  int records;
};

void PrintTo(const CraftedSet& c, std::ostream* os) { *os << c.what; }

class CraftedSets : public ::testing::TestWithParam<CraftedSet> {};

TEST_P(CraftedSets, TwoRunsEachEndSoundWithTheSaveOrWithThePlainBox) {
  ScratchDir made;
  Files start;
  {
    RecordFixture f;
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.store.CREIFIL(f.set), 0);
    std::mt19937 rng(11);
    for (int i = 0; i < GetParam().records; ++i) {
      const double w = GetParam().records == 1 ? 1.0 : std::uniform_real_distribution<double>(-900, 900)(rng);
      ASSERT_EQ(f.store.ADDREC(0, racelog_record(w, "r" + std::to_string(i)).data()), 0);
    }
    f.store.close_all_files();
    start = Files{file_bytes(f.dat()), file_bytes(f.idx()), true, true};
    write_file_bytes(made.path("racelog.dat"), start.dat);
    write_file_bytes(made.path("racelog.idx"), start.idx);
  }
  const std::vector<Mutation> mutations = mutations_of(made.path("racelog.dat"), made.path("racelog.idx"),
                                                       7 + static_cast<uint32_t>(GetParam().records));
  ScratchDir dir;
  const std::string base = dir.path("racelog");
  int beyond_repair = 0, saved = 0;
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.what);
    // Laid out once per mutation, outside the run loop, since run 2 must cope with what run 1
    // left.
    lay_out(dir, start);
    m.apply(dir.path("racelog.dat"), dir.path("racelog.idx"));
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(::testing::Message() << "run " << run);
      // Run 1 saves 10.5 and run 2 saves 21, so a record left from run 1 cannot pass for the
      // second save.
      const RacelogRecord edited = racelog_record(run * 10.5, "saved" + std::to_string(run));
      std::string story;
      const RunEnd end = run_program(base, edited, story);
      ASSERT_NE(end, RunEnd::kStuck) << story;
      if (end == RunEnd::kBeyondRepair) {
        ++beyond_repair;
        // The data file must still be under 64 bytes after the failed start. The loop then goes on
        // to run 2, which may not end as kStuck either.
        EXPECT_LT(fs::file_size(dir.path("racelog.dat")), 64u) << story;
        continue;
      }
      ++saved;
      FileSetDef set = racelog_file_set();
      set.base_name = base.c_str();
      PosixFileEnv env;
      const std::vector<std::string> problems = check_file_set(env, set, "");
      ASSERT_TRUE(problems.empty()) << problems.front();
      // The save is what the next read finds.
      ScriptedConsole quiet;
      RecordStore store(env, quiet);
      ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
      // Plain OPNIFIL instead of open_or_recover: the set has to open without a repair.
      ASSERT_EQ(store.OPNIFIL(set), 0);
      RacelogRecord first{};
      ASSERT_EQ(store.FRSREC(0, first.data()), 0);
      // With one record, the first read can only give the saved one. Among 300 the edited record
      // need not come first, so only the success of the read is required.
      if (GetParam().records == 1) {
        EXPECT_EQ(first, edited);
      }
      store.close_all_files();
    }
  }
  std::printf("%s: %zu mutations, %d runs saved and sound, %d ended with the plain-words box\n",
              GetParam().what, mutations.size(), saved, beyond_repair);
}

INSTANTIATE_TEST_SUITE_P(Sets, CraftedSets,
                         ::testing::Values(CraftedSet{"the one-record set", 1},
                                           CraftedSet{"a 300-record set", 300}));

}  // namespace
}  // namespace racelog::records::testing
