// The lock never fails open. Another program's work is put in at the seam,
// as a delay there would let it happen: the data file vanishes just before
// the lock is taken, or the name is given to another file between the lock
// and the open. The open then never goes on unlocked: it answers the file
// missing, opens (and locks) the file now under the name, or answers that
// the set is in use.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "records/file/file_errors.h"
#include "records/store/open_or_recover.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace fs = std::filesystem;

class LockGap : public ::testing::Test, protected RecordFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(store.CREIFIL(set), 0);
    ASSERT_EQ(store.ADDREC(0, racelog_record(1.0).data()), 0);
    restart();
    ASSERT_EQ(init(), 0);
    copy = dir.path("copy.dat");
    fs::copy_file(dat(), copy);
  }
  // Whether a second program now finds the set in use.
  int second_program_opens() {
    PosixFileEnv other_env;
    ScriptedConsole other_console;
    RecordStore other(other_env, other_console);
    other.INTISAM(10, 6, 4);
    FileSetDef other_set = set;
    return other.OPNIFIL(other_set);
  }
  // Gives the data file's name to a fresh copy of the file: what another
  // program's rebuild or creation does.
  void replace_data_file() {
    const std::string fresh = dir.path("fresh.dat");
    fs::copy_file(copy, fresh, fs::copy_options::overwrite_existing);
    fs::rename(fresh, dat());
  }
  std::string copy;
};

TEST_F(LockGap, ADataFileThatVanishesBeforeTheLockIsMissing) {
  env.before = [&](FileOp op, long) {
    if (op == FileOp::Lock) fs::remove(dat());
  };
  EXPECT_EQ(store.OPNIFIL(set), fe::kCannotOpen);
  env.before = nullptr;
  EXPECT_EQ(env.live_handles(), 0);
  EXPECT_EQ(set.current_data_file_number, -1);
}

// The lock's own open fails (the name was away for that instant) while the
// file is there for the open: the lock is taken again, never skipped.
TEST_F(LockGap, ALockWhoseOpenFailedIsTakenAgain) {
  env.arm_next(FileOp::Lock);
  ASSERT_EQ(store.OPNIFIL(set), 0);
  EXPECT_EQ(second_program_opens(), fe::kSetInUse);
}

TEST_F(LockGap, ADataFileReplacedBetweenTheLockAndTheOpenIsLockedAgain) {
  long opens = 0;
  env.before = [&](FileOp op, long) {
    if (op == FileOp::Open && ++opens == 1) replace_data_file();
  };
  ASSERT_EQ(store.OPNIFIL(set), 0);
  env.before = nullptr;
  // The file open is the file locked: a second program is kept out.
  EXPECT_EQ(second_program_opens(), fe::kSetInUse);
  RacelogRecord r{};
  EXPECT_EQ(store.FRSREC(0, r.data()), 0);
  EXPECT_EQ(store.RWTREC(0, racelog_record(2.0).data()), 0);
  restart();
  EXPECT_TRUE(problems().empty());
}

TEST_F(LockGap, ADataFileReplacedAtEveryTryIsInUse) {
  env.before = [&](FileOp op, long) {
    if (op == FileOp::Open) replace_data_file();
  };
  EXPECT_EQ(store.OPNIFIL(set), fe::kSetInUse);
  env.before = nullptr;
  EXPECT_EQ(env.live_handles(), 0);
  EXPECT_EQ(set.current_data_file_number, -1);
  EXPECT_EQ(store.OPNIFIL(set), 0);
}

// A store that holds its sets keeps the lock from the first open to
// close_all_files: through a close, a failed open, a rebuild (at each of
// its file calls) and a creation's renames.
TEST_F(LockGap, AHeldSetIsNeverAnotherProgramsBetweenTheStepsOfARescue) {
  store.hold_set_locks();
  ASSERT_EQ(store.OPNIFIL(set), 0);
  ASSERT_EQ(store.close_file_set(set), 0);
  EXPECT_EQ(second_program_opens(), fe::kSetInUse) << "after the close";

  patch_file(dat(), 16, {'u'});  // the update mark of a save cut short
  ASSERT_EQ(store.OPNIFIL(set), fe::kInconsistent);
  EXPECT_EQ(second_program_opens(), fe::kSetInUse) << "after the failed open";
  int tries = 0, got = 0;
  env.before = [&](FileOp, long) {
    ++tries;
    if (second_program_opens() != fe::kSetInUse) ++got;
  };
  console.input.assign(8, "y");
  ASSERT_EQ(store.RBLIFIL(set), 0);
  ASSERT_EQ(store.OPNIFIL(set), 0);
  env.before = nullptr;
  EXPECT_GT(tries, 10);
  EXPECT_EQ(got, 0) << "of " << tries << " file calls of the rebuild and the open after it";

  // Another file given the name while the set was closed: the kept lock is
  // on the old one, so the rebuild locks the file it finds there.
  ASSERT_EQ(store.close_file_set(set), 0);
  replace_data_file();
  tries = got = 0;
  bool relocked = false;
  env.before = [&](FileOp op, long) {
    // From the call after its lock of the new file on.
    if (relocked) {
      ++tries;
      if (second_program_opens() != fe::kSetInUse) ++got;
    }
    relocked = relocked || op == FileOp::Lock;
  };
  ASSERT_EQ(store.RBLIFIL(set), 0);
  env.before = nullptr;
  EXPECT_GT(tries, 10) << "the rebuild never locked the file now under the name";
  EXPECT_EQ(got, 0) << "of " << tries << " file calls of the rebuild of the file now under the name";
  ASSERT_EQ(store.OPNIFIL(set), 0);

  // A set made afresh: its lock is taken on the temporary name and goes
  // with the file into place.
  store.close_all_files();
  EXPECT_EQ(second_program_opens(), 0) << "after close_all_files";
  fs::remove(dat());
  fs::remove(idx());
  ASSERT_EQ(init(), 0);
  store.hold_set_locks();
  ASSERT_EQ(store.CREIFIL(set), 0);
  ASSERT_EQ(store.close_file_set(set), 0);
  EXPECT_EQ(second_program_opens(), fe::kSetInUse) << "after the creation's close";
  EXPECT_EQ(store.OPNIFIL(set), 0);
}

// A lock that fails for another reason than another holder (no lock
// available, an I/O error) on files that open fine: every operation that
// takes the set's lock is refused, as for a file that cannot be opened,
// and leaves the directory as it was; none goes on unlocked.
struct LockFailure {
  const char* what;
  bool set_there;
  int (*op)(RecordStore& store, FileSetDef& set);
};

void PrintTo(const LockFailure& c, std::ostream* os) { *os << c.what; }

struct NoRecovery final : RecoveryObserver {
  void created(const FileSetDef&) override { ADD_FAILURE() << "created"; }
  void rebuilt(const FileSetDef&) override { ADD_FAILURE() << "rebuilt"; }
  void failed(const FileSetDef&, RecoveryStep, const StoreResult&) override {}
  void in_use(const FileSetDef&) override { ADD_FAILURE() << "in use"; }
};

class LockFails : public ::testing::TestWithParam<LockFailure>, protected RecordFixture {
 protected:
  std::map<std::string, std::vector<uint8_t>> directory() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(dir.dir()))
      files[entry.path().string()] = file_bytes(entry.path());
    return files;
  }
};

TEST_P(LockFails, TheOperationIsRefusedAndNothingChanges) {
  ASSERT_EQ(init(), 0);
  if (GetParam().set_there) {
    ASSERT_EQ(store.CREIFIL(set), 0);
    ASSERT_EQ(store.ADDREC(0, racelog_record(1.0).data()), 0);
    restart();
    ASSERT_EQ(init(), 0);
  }
  const auto before = directory();
  env.arm_next(FileOp::Lock, Fault::Fail, -1);
  console.input.assign(4, "y");
  EXPECT_EQ(GetParam().op(store, set), fe::kCannotOpenExisting);
  env.disarm_all();
  EXPECT_EQ(set.current_data_file_number, -1);
  EXPECT_EQ(env.live_handles(), 0);
  EXPECT_EQ(directory(), before);
  EXPECT_EQ(console.output.find("Rebuilding"), std::string::npos) << console.output;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LockFails,
    ::testing::Values(
        LockFailure{"OPNIFIL", true, [](RecordStore& s, FileSetDef& d) -> int { return s.OPNIFIL(d); }},
        LockFailure{"RBLIFIL", true, [](RecordStore& s, FileSetDef& d) -> int { return s.RBLIFIL(d); }},
        LockFailure{"CREIFIL", false, [](RecordStore& s, FileSetDef& d) -> int { return s.CREIFIL(d); }},
        LockFailure{"the start on a set", true,
                    [](RecordStore& s, FileSetDef& d) -> int {
                      NoRecovery observer;
                      return open_or_recover(s, d, observer);
                    }},
        LockFailure{"the start without a set", false, [](RecordStore& s, FileSetDef& d) -> int {
                      NoRecovery observer;
                      return open_or_recover(s, d, observer);
                    }}));

}  // namespace
}  // namespace racelog::records::testing
