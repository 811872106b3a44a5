// Two programs started at the same instant in an empty directory: both go
// through the start's open_or_recover at once. One creates the set and
// opens it; the other finds it in use or opens the set the winner made;
// neither ever ends with a failure of the creation, and the set is sound.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <latch>
#include <string>
#include <thread>

#include "records/file/file_env_wrapper.h"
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
      EXPECT_EQ(p.outcome.failures, 0)
          << "step " << static_cast<int>(p.outcome.failed_step) << ", code " << p.outcome.failed_code;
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

INSTANTIATE_TEST_SUITE_P(
    Creations, AnotherCreator,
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

// Another program's creation holds its temporaries; between this
// creation's probe of them and its lock it renames its data file into
// place. Its index temporary, not yet renamed, is its own: it stays, and
// this creation loses the race (the start then opens again).
TEST(CreationRace, AnIndexTemporaryWhoseDataFileWentIntoPlaceIsLeftAlone) {
  RecordFixture f;
  const std::string data_temporary = f.base + ".da~", index_temporary = f.base + ".id~";
  const std::vector<uint8_t> data_bytes = data_file_image({}), index_bytes(1024, 0x22);
  write_file_bytes(data_temporary, data_bytes);
  write_file_bytes(index_temporary, index_bytes);
  PosixFileEnv other;
  const int held = other.lock(data_temporary.c_str()).handle();
  ASSERT_GE(held, 0);
  bool renamed = false;
  f.env.before = [&](FileOp op, long) {
    if (op != FileOp::Lock || renamed) return;
    renamed = true;
    ASSERT_EQ(std::rename(data_temporary.c_str(), f.dat().c_str()), 0);
  };
  ASSERT_EQ(f.init(), 0);
  const int rc = f.store.CREIFIL(f.set);
  f.env.before = nullptr;
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(rc == file_error::kIndexExists || rc == file_error::kDataExists) << rc;
  EXPECT_EQ(file_bytes(index_temporary), index_bytes);
  EXPECT_EQ(file_bytes(f.dat()), data_bytes);
  EXPECT_FALSE(file_exists(data_temporary));
  EXPECT_EQ(f.env.live_handles(), 0);
  other.unlock(held);
}

// Runs a callback after each look for a name, with the name and the
// answer: what another program does just after this one looked.
class WatchedLooks final : public FileEnvWrapper {
 public:
  using FileEnvWrapper::FileEnvWrapper;
  bool exists(const char* name) override {
    const bool there = FileEnvWrapper::exists(name);
    if (after_look) after_look(name, there);
    return there;
  }
  std::function<void(const std::string& name, bool there)> after_look;
};

// Another program's creation comes between this creation's making of its
// temporary data file and the lock on it: it takes the file for a stale
// temporary (nobody holds it), removes it and makes its own under the
// name. This creation has lost its file: it must neither fail, nor lock
// or rename the other program's file as its own, nor remove it.
struct Taking {
  const char* what;
  // The other program's file comes only after this one's failed lock and
  // first look (else already before the lock).
  bool after_the_look;
  // The other program holds the lock on its file (it is creating the set).
  bool other_locks;
};

void PrintTo(const Taking& t, std::ostream* os) { *os << t.what; }

class TakenTemporary : public ::testing::TestWithParam<Taking> {};

TEST_P(TakenTemporary, TheCreationThatLostItsFileGoesOnAsARaceLost) {
  const Taking& taking = GetParam();
  RecordFixture f;
  const std::string data_temporary = f.base + ".da~";
  const std::vector<uint8_t> other_bytes = data_file_image({});
  PosixFileEnv other;
  int other_lock = -1;
  bool taken = false, made = false;
  const auto make_others = [&] {
    made = true;
    write_file_bytes(data_temporary, other_bytes);
    if (taking.other_locks) other_lock = other.lock(data_temporary.c_str()).handle();
  };
  // The other program, not holding its file yet, locks it at this
  // creation's next call: nothing of this creation may hold it.
  int other_try = -2;
  f.env.before = [&](FileOp op, long) {
    if (made && !taking.other_locks && other_try == -2 && op != FileOp::Lock) {
      other_try = other.lock(data_temporary.c_str()).handle();
      if (other_try >= 0) other.unlock(other_try);
    }
    if (op != FileOp::Lock || taken || !file_exists(data_temporary)) return;
    taken = true;
    std::remove(data_temporary.c_str());
    if (!taking.after_the_look) make_others();
  };
  WatchedLooks looks(f.env);
  looks.after_look = [&](const std::string& name, bool there) {
    if (taken && !made && taking.after_the_look && name == data_temporary && !there) make_others();
  };
  ScriptedConsole console;
  RecordStore store(looks, console);
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);

  Outcome outcome;
  const int rc = open_or_recover(store, f.set, outcome);
  f.env.before = nullptr;
  looks.after_look = nullptr;
  ASSERT_TRUE(taken && made);
  EXPECT_EQ(outcome.failures, 0) << "step " << static_cast<int>(outcome.failed_step) << ", code "
                                 << outcome.failed_code;
  if (taking.other_locks) {
    ASSERT_GE(other_lock, 0);
    EXPECT_EQ(rc, file_error::kSetInUse);
    EXPECT_EQ(outcome.in_use_count, 1);
    EXPECT_EQ(outcome.created_count, 0);
    EXPECT_EQ(file_bytes(data_temporary), other_bytes);
    EXPECT_FALSE(file_exists(f.dat()));
    EXPECT_FALSE(file_exists(f.idx()));
    other.unlock(other_lock);
  } else {
    // The other program then gave its file up: it is stale to the next
    // try, which makes the set. What is added goes into the set's own
    // data file.
    EXPECT_GE(other_try, 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(outcome.created_count, 1);
    EXPECT_EQ(store.ADDREC(f.set.current_data_file_number, racelog_record(2.5).data()), 0);
    store.close_all_files();
    EXPECT_EQ(f.keys().size(), 1u);
    EXPECT_EQ(f.problems(), std::vector<std::string>{});
  }
  EXPECT_EQ(f.env.live_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Creations, TakenTemporary,
    ::testing::Values(Taking{"another file comes after the failed lock's look, locked", true, true},
                      Taking{"another file comes after the failed lock's look, not locked", true, false},
                      Taking{"another file is there at the lock, locked", false, true},
                      Taking{"another file is there at the lock, not locked", false, false}));

}  // namespace
}  // namespace racelog::records::testing
