// Two programs started at the same instant in an empty directory: both go
// through the start's open_or_recover at once. One creates the set and
// opens it; the other finds it in use or opens the set the winner made;
// neither ever ends with a failure of the creation, and the set is sound.

#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <thread>

#include "records/file/file_errors.h"
#include "records/store/open_or_recover.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

struct Outcome final : RecoveryObserver {
  int created_count = 0, in_use_count = 0, failures = 0, failed_code = 0;
  RecoveryStep failed_step = RecoveryStep::kOpen;
  void created(const FileSetDef&) override { ++created_count; }
  void failed(const FileSetDef&, RecoveryStep step, const StoreResult& result) override {
    ++failures;
    failed_step = step;
    failed_code = result.code;
  }
  void in_use(const FileSetDef&) override { ++in_use_count; }
};

TEST(CreationRace, TheLoserIsToldTheSetIsInUseOrOpensTheWinnersSet) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    ScratchDir dir;
    const std::string base = dir.path("racelog");
    struct Program {
      PosixFileEnv env;
      ScriptedConsole console;
      RecordStore store{env, console};
      FileSetDef set = racelog_file_set();
      Outcome outcome;
      int result = -1;
    } programs[2];
    for (Program& p : programs) {
      p.set.base_name = base.c_str();
      ASSERT_EQ(p.store.INTISAM(10, 6, 4), 0);
    }
    std::latch start(2);
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      threads[i] = std::thread([&, i] {
        start.arrive_and_wait();
        programs[i].result = open_or_recover(programs[i].store, programs[i].set, programs[i].outcome);
      });
    }
    for (std::thread& t : threads) t.join();
    int opened = 0;
    for (const Program& p : programs) {
      EXPECT_EQ(p.outcome.failures, 0) << "step " << static_cast<int>(p.outcome.failed_step) << ", code "
                                       << p.outcome.failed_code;
      EXPECT_TRUE(p.result == 0 || p.result == file_error::kSetInUse) << p.result;
      if (p.result == 0) ++opened;
    }
    EXPECT_GE(opened, 1);
    EXPECT_EQ(programs[0].outcome.created_count + programs[1].outcome.created_count, 1);
    for (Program& p : programs) p.store.close_all_files();
    FileSetDef set = racelog_file_set();
    set.base_name = base.c_str();
    PosixFileEnv env;
    EXPECT_EQ(check_file_set(env, set, ""), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) return;
  }
}

// Another program is creating the set: it holds the lock on its temporary
// data file, beside its temporary index file. A creation here (alone, or
// from the start) answers that the set is in use and leaves both of the
// other program's files as they are.
struct Creating {
  const char* what;
  int (*op)(RecordStore& store, FileSetDef& set, Outcome& outcome);
};

void PrintTo(const Creating& c, std::ostream* os) { *os << c.what; }

class AnotherCreator : public ::testing::TestWithParam<Creating> {};

TEST_P(AnotherCreator, HoldsItsTemporariesAndTheSetIsInUse) {
  RecordFixture f;
  const std::string data_temporary = f.base + ".da~", index_temporary = f.base + ".id~";
  const std::vector<uint8_t> data_bytes(378, 0x11), index_bytes(1024, 0x22);
  write_file_bytes(data_temporary, data_bytes);
  write_file_bytes(index_temporary, index_bytes);
  PosixFileEnv other;
  const int held = other.lock(data_temporary.c_str()).handle();
  ASSERT_GE(held, 0);

  ASSERT_EQ(f.init(), 0);
  Outcome outcome;
  EXPECT_EQ(GetParam().op(f.store, f.set, outcome), file_error::kSetInUse);
  EXPECT_EQ(outcome.created_count, 0);
  EXPECT_EQ(file_bytes(data_temporary), data_bytes);
  EXPECT_EQ(file_bytes(index_temporary), index_bytes);
  EXPECT_FALSE(file_exists(f.dat()));
  EXPECT_FALSE(file_exists(f.idx()));
  EXPECT_EQ(f.env.live_handles(), 0);
  other.unlock(held);
}

INSTANTIATE_TEST_SUITE_P(Creations, AnotherCreator,
                         ::testing::Values(Creating{"CREIFIL",
                                                    [](RecordStore& s, FileSetDef& d, Outcome&) -> int { return s.CREIFIL(d); }},
                                           Creating{"the start", [](RecordStore& s, FileSetDef& d, Outcome& o) -> int {
                                                      const int rc = open_or_recover(s, d, o);
                                                      EXPECT_EQ(o.in_use_count, 1);
                                                      EXPECT_EQ(o.failures, 0);
                                                      return rc;
                                                    }}));

// Another program's creation renames its temporary data file into place
// between this creation's look for stale temporaries and its probe of the
// one it saw: the temporary gone is no refusal, and the creation goes on
// (here it finds no set there yet and makes its own).
TEST(CreationRace, ATemporaryThatGoesBeforeItsProbeIsNoRefusal) {
  RecordFixture f;
  const std::string data_temporary = f.base + ".da~";
  write_file_bytes(data_temporary, std::vector<uint8_t>(378, 0x11));
  f.env.before = [&](FileOp op, long) {
    if (op == FileOp::Open && file_exists(data_temporary)) std::remove(data_temporary.c_str());
  };
  ASSERT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.CREIFIL(f.set), 0);
  f.env.before = nullptr;
  f.restart();
  EXPECT_EQ(f.problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace racelog::records::testing
