// Weights and factor names kept from run to run in a real terminal: F10
// stores the edits, Esc keeps what the run began with, and the store always
// holds one record.

#include <gtest/gtest.h>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

// Edits the weight of "Post Position" and the name of "Early Speed" (row 6).
void edit(TmuxSession& s, const std::string& weight, const std::string& name) {
  s.keys({"Left"});  // from "n01" to its weight "n00"
  s.type(weight);
  s.keys({"Tab", "Home", "Down", "Down", "Down", "Down", "Down", "Down", "F5"});
  s.type(name);
  s.keys({"Tab"});
}

// The first run's worksheet with the weight of "Post Position" (as shown)
// and the name of row 6 edited.
SheetView with_edits(const std::string& weight, const std::string& name) {
  SheetView view;
  view.weights[0] = weight;
  view.names[6] = name;
  return view;
}

void expect_one_record(const TmuxSession& s, double weight0, const std::string& name6) {
  const StoredSet stored = read_store(s.dir());
  EXPECT_EQ(stored.active_records, 1);
  ASSERT_EQ(stored.first_record.size(), 378u);
  EXPECT_EQ(stored.first_record[0], 0);
  EXPECT_EQ(stored.weight(0), weight0);
  EXPECT_EQ(stored.name(6), name6);
  for (int r = 1; r < 13; ++r) EXPECT_EQ(stored.weight(r), 1.0);
  const CommandResult verify = verify_store(s.dir());
  EXPECT_EQ(verify.status, 0) << verify.output;
}

TEST(WeightsKept, F10StoresTheEditsEscKeepsTheOldOnes) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  const SheetView saved = with_edits("  2.5", "Pace Figure");

  start_first_run(s);
  edit(s, "2.5", "Pace Figure");
  expect_worksheet(s, saved);
  end_run(s, "F10");
  expect_one_record(s, 2.5, "Pace Figure");

  // The next start shows what F10 stored.
  s.start();
  expect_worksheet(s, saved);
  edit(s, "7", "Other");
  expect_worksheet(s, with_edits("  7.0", "Other"));
  end_run(s, "Escape");
  expect_one_record(s, 2.5, "Pace Figure");

  s.start();
  expect_worksheet(s, saved);
  end_run(s, "F10");
  expect_one_record(s, 2.5, "Pace Figure");
}

}  // namespace
}  // namespace racelog::e2e
