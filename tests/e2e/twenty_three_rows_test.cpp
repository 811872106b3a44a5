// The worksheet in a terminal of 80 x 23, as tmux leaves of 80 x 24 with
// its status line: the runner numbers under the totals are left out and the
// message line takes their place; everything else is where it always is.

#include <gtest/gtest.h>

#include <string>

#include "e2e/support/pane_control.h"
#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

std::string rtrim(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// Whether the pane's first `shown` rows are the view's layout for that many
// rows, and the rest blank (the pane was made with more rows than it has now).
bool shows(const PaneScreen& screen, const SheetView& view, int shown) {
  const std::vector<std::string> expected = view.rows(shown);
  for (int r = 0; r < screen.rows(); ++r) {
    const std::string got = rtrim(screen.text(r));
    if (r >= shown) {
      if (!got.empty()) return false;
    } else if (r == 1) {
      if (got.rfind(expected[1], 0) != 0) return false;
    } else if (got != rtrim(expected[r])) {
      return false;
    }
  }
  return true;
}

PaneScreen wait_for_layout(TmuxSession& s, const SheetView& view, int shown) {
  const PaneScreen screen = s.wait_for([&](const PaneScreen& now) { return shows(now, view, shown); },
                                       "the worksheet in " + std::to_string(shown) + " rows");
  const std::vector<std::string> expected = view.rows(shown);
  for (int r = 0; r < shown; ++r) {
    if (r == 1) continue;
    EXPECT_EQ(rtrim(screen.text(r)), rtrim(expected[r])) << "row " << r;
  }
  return screen;
}

TEST(TwentyThreeRows, TheWorksheetRunsTotalsAndStoresInEightyByTwentyThree) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s(23);
  s.start();
  s.wait_for_text("1 database(s) created. Press a key");
  s.keys({"Enter"});
  wait_for_layout(s, SheetView{}, 23);
  s.wait_for_cursor(7, 31);

  // A rating and a weight typed, the totals follow.
  s.type("7");
  s.keys({"Left"});  // from "n01" to its weight "n00"
  s.type("2.5");
  s.keys({"Tab"});
  SheetView view;
  view.weights[0] = "  2.5";
  view.ratings[0][0] = "  7.0";
  view.totals[0] = " 17.5";
  wait_for_layout(s, view, 23);

  // A refused entry in "n02": the message shows on the last row, over the
  // key guide, and goes with the next key.
  s.keys({"Tab"});
  s.type("12345");
  const PaneScreen refused = s.wait_for_text("Field value is too large");
  EXPECT_EQ(refused.text(22).rfind("Field value is too large", 0), 0u) << refused.dump();
  EXPECT_EQ(rtrim(refused.text(21)), rtrim(view.rows(23)[21]));
  s.keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  s.type("3");
  s.keys({"Tab"});
  view.ratings[0][1] = "  3.0";
  view.totals[1] = "  7.5";
  wait_for_layout(s, view, 23);

  end_run(s, "F10");
  const StoredSet stored = read_store(s.dir());
  EXPECT_EQ(stored.active_records, 1);
  EXPECT_EQ(stored.weight(0), 2.5);
  EXPECT_EQ(stored.name(12), "Collision Avoidance");
}

TEST(TwentyThreeRows, AWindowThatShrinksToTwentyThreeRowsAndGrowsBackLosesNothing) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s(25);
  start_first_run(s);
  s.wait_for_cursor(7, 31);
  s.type("4");
  s.keys({"Tab"});
  SheetView view;
  view.ratings[0][0] = "  4.0";
  view.totals[0] = "  4.0";
  expect_worksheet(s, view);
  s.wait_for_cursor(7, 37);

  resize_pane(s, 80, 23);
  wait_for_layout(s, view, 23);
  s.wait_for_cursor(7, 37);  // the cursor stays in its cell
  // A message while the window is short, on its last row.
  s.type("12345");
  const PaneScreen refused = s.wait_for_text("Field value is too large");
  EXPECT_EQ(refused.text(22).rfind("Field value is too large", 0), 0u) << refused.dump();
  s.keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  s.type("5");
  s.keys({"Tab"});
  view.ratings[0][1] = "  5.0";
  view.totals[1] = "  5.0";
  wait_for_layout(s, view, 23);

  // 24 rows and then 25: the runner numbers and the key guide in their rows.
  resize_pane(s, 80, 24);
  wait_for_layout(s, view, 24);
  resize_pane(s, 80, 25);
  expect_worksheet(s, view);
  s.wait_for_cursor(7, 43);
  end_run(s, "F10");
  EXPECT_EQ(read_store(s.dir()).active_records, 1);
}

}  // namespace
}  // namespace racelog::e2e
