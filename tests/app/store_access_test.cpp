// The store wrappers: the results they pass on, and the fatal report for
// every other result, which restores the terminal before its line.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "app/support/worksheet_harness.h"

namespace racelog::app::testing {
namespace {

void restore_marker() { std::fputs("[terminal restored]\n", stderr); }

class StoreAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.forms.init_forms());
    h.terminal.add_key('x');  // the "created" box
    h.sheet.open_file_sets();
  }
  ScratchDir dir;
  WorksheetHarness h{&restore_marker};
};

TEST_F(StoreAccess, ExpectedResultsArePassedOn) {
  WeightsRecord first;
  WeightsRecord read;
  EXPECT_EQ(h.sheet.dbm_FRSREC(0, read), 101);  // an empty set is no error
  first.set_weight(0, 4.0);
  EXPECT_EQ(h.sheet.dbm_ADDREC(0, first), 0);
  EXPECT_EQ(h.sheet.dbm_FRSREC(0, read), 0);
  EXPECT_EQ(read, first);
  WeightsRecord second = first;
  second.set_weight(0, 5.0);
  EXPECT_EQ(h.sheet.dbm_RWTREC(0, second), 0);
  EXPECT_EQ(h.sheet.dbm_FRSREC(0, read), 0);
  EXPECT_EQ(read.weight(0), 5.0);
}

TEST_F(StoreAccess, OtherResultsEndTheProgramWithTheReport) {
  WeightsRecord rec;
  // A rewrite before any read: no current record.
  EXPECT_EXIT(h.sheet.dbm_RWTREC(0, rec), ::testing::ExitedWithCode(1),
              "^\\[terminal restored\\]\nracelog: Store error: RWTREC\\(\\) in dbm_RWTREC\\(\\), code = 100 "
              "file = 0\n$");
  // File 1 is the index file, not a data file.
  EXPECT_EXIT(h.sheet.dbm_ADDREC(1, rec), ::testing::ExitedWithCode(1),
              "^\\[terminal restored\\]\nracelog: Store error: ADDREC\\(\\) in dbm_ADDREC\\(\\), code = 48 "
              "file = 1\n$");
  // File 4 was never opened.
  EXPECT_EXIT(
      h.sheet.dbm_FRSREC(4, rec), ::testing::ExitedWithCode(1),
      "^\\[terminal restored\\]\nracelog: Store error: FRSREC\\(\\) in dbm_FRSREC\\(\\), code = [0-9]+ "
      "file = 4\n$");
}

// A save the system refuses (here: the file size limit) keeps the report's
// first line and adds the system's reason on a second.
TEST_F(StoreAccess, AWriteTheSystemRefusesGivesItsReason) {
  WeightsRecord rec;
  rec.set_weight(0, 4.0);
  const auto add_past_the_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 378;  // the set as created: no byte more
    setrlimit(RLIMIT_FSIZE, &limit);
    h.sheet.dbm_ADDREC(0, rec);
  };
  EXPECT_EXIT(add_past_the_limit(), ::testing::ExitedWithCode(1),
              "^\\[terminal restored\\]\nracelog: Store error: ADDREC\\(\\) in dbm_ADDREC\\(\\), code = "
              "(37|105) file = [01]\n"
              "racelog: \\(File too large\\)\n$");
}

}  // namespace
}  // namespace racelog::app::testing
