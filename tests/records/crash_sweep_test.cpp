// A program killed at any change of a creation, an ADDREC, an RWTREC, the
// undo of a failed operation or a rebuild must leave files that the next
// start repairs (the cases: support/sweep_cases.h). Each case runs its
// operation once without a kill to count its changes (writes, flushes,
// creations, renames, removals, directory flushes), then once for every k,
// killed at the k-th change: that change and everything after it is
// dropped and the layer is abandoned without closing. A kill loses nothing
// that the system already has, flushed or not: the files are laid out as
// the power-loss env keeps them when everything reaches the disk.
// Unmarked files must be sound as the kill left them, marked ones put
// right by the rebuild alone. A fresh layer then
// runs the start-up sequence on the files as they are (open, create or
// rebuild, open again); the set must come out sound and holding the records
// of before or of after the operation (or, for an operation made to fail,
// those it meant to store), open again without further repair, and take
// the next save.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "records/support/power_loss_file_env.h"
#include "records/support/record_fixture.h"
#include "records/support/sweep_cases.h"

namespace racelog::records::testing {
namespace {

class CrashSweep : public SweepTest {
 protected:
  std::string idx() const { return dir_.path("racelog.idx"); }

  // The starting files, and nothing else, in the sweep's directory.
  void lay_out() { testing::lay_out(dir_, start_); }

  // The operation over an env killed at change k (0: never), the files then
  // laid out as a kill leaves them; returns its result and the changes it
  // made.
  int run_once(long k, long* changes) {
    PosixFileEnv posix;
    PowerLossFileEnv kill(posix, dir_.dir());
    FaultyFileEnv faults(kill);
    ScriptedConsole console;
    int rc;
    {
      RecordStore store(faults, console);
      FileSetDef s = set();
      EXPECT_EQ(store.INTISAM(10, 6, 4), 0);
      kill.cut_at(k);
      rc = GetParam().run(store, s, faults, dat());
      if (changes) *changes = kill.changes();
    }  // the store is dropped without a close of its own
    if (k > 0) kill.settle(PowerLoss::kEverythingKept, 0);
    return rc;
  }
};

TEST_P(CrashSweep, EveryKillLeavesASetTheNextStartRepairs) {
  const SweepCase& c = GetParam();
  lay_out();
  const Records before = stored_records(dat());
  long changes = 0;
  ASSERT_EQ(run_once(0, &changes), c.result);
  const Records after = stored_records(dat());
  ASSERT_GT(changes, 0);
  const Records intended = intended_records(c, dir_, start_);
  std::vector<Records> accepted = {after, intended};
  if (c.before_accepted) accepted.push_back(before);

  for (long k = 1; k <= changes; ++k) {
    SCOPED_TRACE(::testing::Message() << "killed at change " << k << " of " << changes);
    lay_out();
    run_once(k, nullptr);

    expect_files_as_left_sound(set(), accepted);
    expect_next_start_repairs(set(), dat(), accepted);
    if (::testing::Test::HasFailure()) break;  // one killed run's story is enough
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashSweep, ::testing::ValuesIn(sweep_cases()));
INSTANTIATE_TEST_SUITE_P(OverTheFullCheckBound, CrashSweep,
                         ::testing::ValuesIn(sweep_cases_over_the_full_check_bound()));

}  // namespace
}  // namespace racelog::records::testing
