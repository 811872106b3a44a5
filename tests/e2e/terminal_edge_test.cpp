// The worksheet at the terminal's edge: the keys that stand in for F10 and
// F1, Ctrl-S as a plain key, a window made too small and large again, and
// the screen left behind where there is no alternate screen.

#include <gtest/gtest.h>

#include <string>

#include "e2e/support/pane_control.h"
#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

class TerminalEdge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
};

// In "n01", the first rating cell: 5 and Tab, and the worksheet shows it.
void rate_first_cell(TmuxSession& s) {
  s.type("5");
  s.keys({"Tab"});
  SheetView rated;
  rated.ratings[0][0] = "  5.0";
  rated.totals[0] = "  5.0";
  expect_worksheet(s, rated);
}

bool has_mode(const std::string& modes, const std::string& mode) {
  return modes.find(" " + mode + " ") != std::string::npos;
}

// Terminals that keep F1 and F10 for themselves leave Ctrl-R and Ctrl-X.
TEST_F(TerminalEdge, CtrlRClearsTheRatingsAndCtrlXSavesAndQuits) {
  TmuxSession s;
  start_first_run(s);
  s.wait_for_cursor(7, 31);  // in "n01"
  rate_first_cell(s);

  s.keys({"C-r"});
  s.wait_for_text("Clear all numeric fields to zero? (Y/N)");
  s.type("y");
  expect_worksheet(s, SheetView{});

  s.keys({"BTab", "BTab"});  // back to the weight of the first factor
  s.wait_for_cursor(7, 25);
  s.type("2");
  s.keys({"C-x"});
  EXPECT_EQ(s.exit_status(), 0);
  s.expect_terminal_restored();
  EXPECT_EQ(read_store(s.dir()).weight(0), 2.0);
}

// With flow control on, Ctrl-S would stop the output while the keys after it
// still act unseen.
TEST_F(TerminalEdge, CtrlSFreezesNothingAndFlowControlComesBackAfterTheRun) {
  TmuxSession s;
  start_first_run(s);
  s.wait_for_cursor(7, 31);
  const std::string during = stty_now(s);
  EXPECT_TRUE(has_mode(during, "-ixon")) << during;
  s.keys({"C-s"});
  rate_first_cell(s);
  end_run(s, "Escape");
  EXPECT_TRUE(has_mode(" " + s.stty_after() + " ", "ixon")) << s.stty_after();
}

TEST_F(TerminalEdge, AWindowTooSmallShowsTheNoticeTakesNoKeysAndTheWorksheetComesBackWhole) {
  TmuxSession s;
  start_first_run(s);
  s.wait_for_cursor(7, 31);
  resize_pane(s, 60, 20);
  s.wait_for(
      [](const PaneScreen& now) {
        return now.text(0).rfind("The terminal has 60 columns and 20 rows; this program needs", 0) == 0 &&
               now.text(1).rfind("at least 80 columns and 23 rows.", 0) == 0;
      },
      "the size notice");
  // A 5 typed blind would land in a cell nobody can see.
  s.type("5");
  s.keys({"Tab"});
  ASSERT_TRUE(wait_input_read(s));
  resize_pane(s, kPaneCols, kPaneRows);
  expect_worksheet(s, SheetView{});
  s.wait_for_cursor(7, 31);  // still in "n01"

  rate_first_cell(s);

  // Esc still ends the run while the window is small.
  resize_pane(s, 70, 24);
  s.wait_for_text("The terminal has 70 columns and 24 rows;");
  end_run(s, "Escape");
}

// Without an alternate screen (GNU screen as Debian sets it up) the last
// screen stays in view: it must be cleared in the terminal's own colours, not
// painted black.
TEST_F(TerminalEdge, WithoutAnAlternateScreenTheExitLeavesTheTerminalsOwnColours) {
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  alternate_screen_off(s);
  s.start();
  expect_worksheet(s, SheetView{});
  const std::string recorded = (s.dir().parent_path() / "exit-output").string();
  record_output(s, recorded);
  end_run(s, "Escape");
  const PaneScreen after = s.screen();
  for (int r = 0; r < after.rows(); ++r)
    for (int c = 0; c < after.cols(); ++c)
      ASSERT_EQ(after.at(r, c).look.bg, -1) << "row " << r << ", column " << c << "\n" << after.dump();
  // The pane keeps no colour for cells that were erased rather than
  // written, so the erase itself is looked at: the last erase of the
  // screen, which leaves what the user sees, is made in the default
  // background.
  std::string output;
  s.wait_for(
      [&](const PaneScreen&) {
        output = run_command("cat " + shell_quote(recorded) + " 2>/dev/null").output;
        return output.find("terminal-probe") != std::string::npos;  // echoed after the run
      },
      "the recorded output up to the end of the run");
  EXPECT_EQ(background_at_last_erase(output), -1) << output;
}

}  // namespace
}  // namespace racelog::e2e
