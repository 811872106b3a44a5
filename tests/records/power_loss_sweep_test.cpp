// A power cut at any change of a creation, an ADDREC, an RWTREC, the undo
// of a failed operation or a rebuild must leave files that the next start
// repairs, whatever part of the unflushed writes and directory changes
// reached the disk (support/power_loss_file_env.h has the models). Each
// case runs once without a cut to count its changes; then, for every k up
// to one past the last change, for every model and a few seeds, the power
// goes at the k-th change and the files are laid out as the disk has them.
// Before any repair, a set whose update marks are clear must be sound as
// the cut left it, and a marked one must be put right by the rebuild alone.
// Then a fresh layer runs the start-up sequence on them: the set must come out
// sound, holding exactly the records of before or of after the operation
// (or, for an operation made to fail, those it meant to store), never a
// record torn or mixed or one that was never stored; it must open again
// without repair and take the next save.

#include <gtest/gtest.h>

#include "records/file/file_errors.h"
#include "records/index/index_node.h"
#include "records/support/power_loss_file_env.h"
#include "records/support/record_fixture.h"
#include "records/support/sweep_cases.h"

namespace racelog::records::testing {
namespace {

constexpr uint32_t kSeeds = 3;

class PowerLossSweep : public SweepTest {
 protected:
  // Every cut under every model that does not draw; under each model that
  // draws, `seeds` draws at every cut, or (0) one draw at each cut, the
  // models taking turns from cut to cut.
  void sweep(uint32_t seeds);

  // The operation with the power going at change k (0: never), the files
  // then laid out by model; returns its result and the changes it made.
  int run_once(long k, PowerLoss model, uint32_t seed, long* changes) {
    lay_out(dir_, start_);
    PosixFileEnv posix;
    PowerLossFileEnv power(posix, dir_.dir());
    FaultyFileEnv faults(power);
    ScriptedConsole console;
    console.input.assign(4, "y");
    int rc;
    {
      RecordStore store(faults, console);
      FileSetDef s = set();
      EXPECT_EQ(store.INTISAM(10, 6, 4), 0);
      power.cut_at(k);
      rc = GetParam().run(store, s, faults, dat());
      if (changes) *changes = power.changes();
      if (k == 0) {
        store.close_all_files();
        return rc;
      }
      power.cut_now();  // a cut after the last change leaves its writes unflushed
    }                   // the store is dropped without a close of its own: the power is gone
    power.settle(model, seed);
    return rc;
  }
};

void PowerLossSweep::sweep(uint32_t seeds) {
  const SweepCase& c = GetParam();
  lay_out(dir_, start_);
  const Records before = stored_records(dat());
  long changes = 0;
  ASSERT_EQ(run_once(0, PowerLoss::kEverythingKept, 0, &changes), c.result);
  const Records after = stored_records(dat());
  ASSERT_GT(changes, 0);
  const Records intended = intended_records(c, dir_, start_);
  std::vector<Records> accepted = {after, intended};
  if (c.before_accepted) accepted.push_back(before);

  for (long k = 1; k <= changes + 1; ++k) {
    long drawing = 0;  // models that draw, met so far at this cut
    for (PowerLoss model : kEveryPowerLoss) {
      if (seeds == 0 && is_random(model) && drawing++ % 6 != (k - 1) % 6) continue;
      const uint32_t draws = seeds == 0 ? static_cast<uint32_t>(k) : seeds;
      for (uint32_t seed = seeds == 0 ? draws : 1; seed <= (is_random(model) ? draws : 1); ++seed) {
        SCOPED_TRACE(::testing::Message() << "power cut at change " << k << " of " << changes << ", "
                                          << name_of(model) << ", seed " << seed);
        run_once(k, model, seed, nullptr);
        expect_files_as_left_sound(set(), accepted);
        expect_next_start_repairs(set(), dat(), accepted);
        if (::testing::Test::HasFailure()) return;  // one cut's story is enough
      }
    }
  }
}

TEST_P(PowerLossSweep, EveryCutLeavesTheOldOrTheNewRecords) { sweep(kSeeds); }

INSTANTIATE_TEST_SUITE_P(Operations, PowerLossSweep, ::testing::ValuesIn(sweep_cases()));

// Pairs of 4 MiB and more, whose every run moves megabytes: one draw at
// each cut.
class PowerLossSweepOverTheBound : public PowerLossSweep {};

TEST_P(PowerLossSweepOverTheBound, EveryCutLeavesTheOldOrTheNewRecords) { sweep(0); }

INSTANTIATE_TEST_SUITE_P(Operations, PowerLossSweepOverTheBound,
                         ::testing::ValuesIn(sweep_cases_over_the_full_check_bound()));

// A read that finds the index naming a free slot marks the set as damaged,
// and the mark is on disk when the read returns: whatever a power cut
// then loses, the next start rebuilds instead of opening the set as sound.
TEST(PowerLoss, DamageFoundByAReadIsMarkedOnDisk) {
  ScratchDir dir;
  Files start;
  {
    RecordFixture f;
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.store.CREIFIL(f.set), 0);
    ASSERT_EQ(f.store.ADDREC(0, racelog_record(1.0).data()), 0);
    f.store.close_all_files();
    patch_file(f.dat(), 378, {kDeleteMark});  // the one key now names a free slot
    start = Files{file_bytes(f.dat()), file_bytes(f.idx()), true, true};
  }
  const std::string base = dir.path("racelog");
  for (PowerLoss model : kEveryPowerLoss) {
    for (uint32_t seed = 1; seed <= (is_random(model) ? kSeeds : 1); ++seed) {
      SCOPED_TRACE(::testing::Message() << name_of(model) << ", seed " << seed);
      lay_out(dir, start);
      PosixFileEnv posix;
      PowerLossFileEnv power(posix, dir.dir());
      ScriptedConsole console;
      FileSetDef set = racelog_file_set();
      set.base_name = base.c_str();
      {
        RecordStore store(power, console);
        ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
        ASSERT_EQ(store.OPNIFIL(set), 0);
        RacelogRecord r{};
        ASSERT_EQ(store.FRSREC(1, r.data()), 114);
        power.cut_now();
      }
      power.settle(model, seed);
      RecordStore store(posix, console);
      ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
      EXPECT_EQ(store.OPNIFIL(set), file_error::kInconsistent);
      store.close_all_files();
    }
  }
}

}  // namespace
}  // namespace racelog::records::testing
