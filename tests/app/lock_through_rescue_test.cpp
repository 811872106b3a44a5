// The set's lock is held from the open to the exit: at every file call of a
// start that rebuilds and of a save that meets damage (the seams between
// their steps: the close for the rebuild, the rebuild's own steps, the open
// after it), another program trying the set is told it is in use, and the
// first program's edit is stored.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"
#include "records/check/file_set_check.h"
#include "records/file/file_errors.h"
#include "records/record/file_set_def.h"
#include "records/store/testing/store_layer.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;

struct Quiet final : records::Console {
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

// Another program's open of the set, at each seam while armed.
struct OtherProgram {
  int tries = 0;
  std::vector<int> got;  // what each try that was not refused answered

  void try_the_set() {
    ++tries;
    records::PosixFileEnv env;
    Quiet quiet;
    records::RecordStore other(env, quiet);
    records::FileSetDef set = records::racelog_file_set();
    if (other.INTISAM(10, 6, 4) != 0) return;
    const int rc = other.OPNIFIL(set);
    if (rc != records::file_error::kSetInUse) got.push_back(rc);
    other.close_all_files();
  }
};

void damage_leaf(const ScratchDir& dir) {
  std::vector<uint8_t> idx = dir.read("racelog.idx");
  idx.at(512 + 13) = 1;  // the leaf names another member
  dir.write("racelog.idx", idx);
}

TEST(LockThroughRescue, ASaveThatRebuildsNeverLetsTheSetGo) {
  ScratchDir dir;
  store_first_run();
  WorksheetHarness h;
  h.start();
  damage_leaf(dir);
  h.terminal.add_keys({key::kHome, key::kTab});
  h.terminal.add_text("7.5");
  h.terminal.add_key(key::kTab);
  h.run({key::kF10});
  h.terminal.add_key(key::kEnter);  // the "database(s) rebuilt" box
  OtherProgram other;
  h.seams.at_seam = [&] { other.try_the_set(); };
  h.sheet.save_weights();
  h.seams.at_seam = nullptr;
  EXPECT_EQ(h.sheet.sets_rebuilt(), 1);
  EXPECT_GT(other.tries, 20);  // the rescue's steps were all tried
  EXPECT_TRUE(other.got.empty()) << other.got.size() << " tries got the set, the first answered "
                                 << other.got.front();
  h.store.close_all_files();

  records::PosixFileEnv env;
  EXPECT_TRUE(records::check_file_set(env, records::racelog_file_set(), dir.path().string()).empty());
  WorksheetHarness next;
  next.start();
  EXPECT_EQ(next.sheet.cell_value(0, 0), 7.5);
}

TEST(LockThroughRescue, AStartThatRebuildsNeverLetsTheSetGo) {
  ScratchDir dir;
  store_first_run();
  damage_leaf(dir);  // found by the start's whole check: closed, rebuilt, opened
  WorksheetHarness h;
  h.terminal.add_key(key::kEnter);  // the "database(s) rebuilt" box
  OtherProgram other;
  bool locked = false;
  h.seams.at_seam = [&] {
    // From the first lock on: before it the set is nobody's.
    locked = locked || layer_of(h.store).records.data[0].lock_handle >= 0;
    if (locked) other.try_the_set();
  };
  h.start();
  h.seams.at_seam = nullptr;
  EXPECT_EQ(h.sheet.sets_rebuilt(), 1);
  EXPECT_GT(other.tries, 20);
  EXPECT_TRUE(other.got.empty()) << other.got.size() << " tries got the set, the first answered "
                                 << other.got.front();
}

}  // namespace
}  // namespace racelog::app::testing
