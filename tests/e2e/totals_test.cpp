// Totals and the clear question in a real terminal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

class WorksheetInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    start_first_run(s);
  }
  TmuxSession s;
  SheetView view;
};

TEST_F(WorksheetInTerminal, TotalsFollowTheCellsAndOverflowShowsAMark) {
  s.type("5");
  s.keys({"Tab"});
  view.ratings[0][0] = "  5.0";
  view.totals[0] = "  5.0";
  expect_worksheet(s, view);

  s.keys({"BTab", "BTab"});
  s.type("2");
  s.keys({"Tab"});
  view.weights[0] = "  2.0";
  view.totals[0] = " 10.0";
  expect_worksheet(s, view);

  // Weights and ratings of 10 on every factor: 1300 does not fit.
  s.keys({"Left"});
  for (int r = 0; r < 13; ++r) {
    s.type("10");
    s.keys({"Down"});
  }
  s.keys({"Home", "Tab", "Tab"});
  for (int r = 0; r < 13; ++r) {
    s.type("10");
    s.keys({"Down"});
  }
  for (int r = 0; r < 13; ++r) {
    view.weights[r] = " 10.0";
    view.ratings[r][0] = " 10.0";
  }
  view.totals[0] = "*****";
  expect_worksheet(s, view);

  // F1, then N: nothing changes, and the screen under the box comes back
  // exactly, attributes included.
  const PaneScreen before = s.screen();
  s.keys({"F1"});
  PaneScreen asked = s.wait_for_text("Clear all numeric fields to zero? (Y/N)");
  const Box box = box_at(asked);
  EXPECT_EQ(box.left, 17);
  EXPECT_EQ(box.right, 60);
  EXPECT_EQ(box.text, "Clear all numeric fields to zero? (Y/N)");
  EXPECT_EQ(asked.text(11, 17, 44), "╔" + repeat("═", 42) + "╗");
  EXPECT_EQ(asked.text(15, 17, 44), "╚" + repeat("═", 42) + "╝");
  EXPECT_EQ(asked.text(13, 19, 39), "Clear all numeric fields to zero? (Y/N)");
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (r < 11 || r > 15 || c < 17 || c > 60) {
        ASSERT_EQ(asked.at(r, c), before.at(r, c)) << "outside the box at " << r << "," << c;
      }
    }
  }
  s.type("n");
  const PaneScreen after =
      s.wait_for([&](const PaneScreen& now) { return now == before; }, "the screen as it was before F1");
  EXPECT_EQ(after.difference(before), "");

  // F1 as the other sequence terminals send for it, then Y: every rating
  // and total 0.0, the weights kept.
  s.bytes("\x1b[11~");
  s.wait_for_text("Clear all numeric fields to zero? (Y/N)");
  s.type("Y");
  for (int r = 0; r < 13; ++r) view.ratings[r][0] = "  0.0";
  view.totals[0] = "  0.0";
  expect_worksheet(s, view);

  end_run(s, "Escape");
}

}  // namespace
}  // namespace racelog::e2e
