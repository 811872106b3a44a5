// The cursor shows in every kind of cell. Where its colour can be set and
// put back, it is light yellow on the black rating cells and navy on the
// cyan of the current name or weight; where it cannot (rxvt-unicode, which
// reports no colour), it keeps the terminal's colour as an underline on a
// cell drawn in the terminal's own colours.

#include <gtest/gtest.h>

#include <string>

#include "e2e/support/pane_screen.h"
#include "e2e/support/tmux_session.h"

namespace racelog::e2e {
namespace {

using test_support::TmuxPane;

constexpr const char* kYellow = "\x1b]12;#ffff5f\a";
constexpr const char* kNavy = "\x1b]12;#00005f\a";

// racelog as `term` in an 80 x 25 pane, past the created box, at "n01".
void start_at_worksheet(TmuxPane& pane, const std::string& term) {
  ASSERT_EQ(pane.start("env -u VTE_VERSION TERM=" + term + " LC_ALL=C.UTF-8 " +
                       TmuxPane::quote(TmuxSession::racelog_binary()))
                .status,
            0);
  ASSERT_TRUE(pane.wait_for_text("1 database(s) created. Press a key")) << pane.capture();
  pane.send_keys("Enter");
  ASSERT_TRUE(pane.wait_cursor(7, 31)) << pane.capture();
}

PaneScreen screen_of(const TmuxPane& pane) { return PaneScreen::parse(pane.capture_cells(), 25, 80); }

TEST(CursorShows, LightOnTheBlackCellsDarkOnTheCyanOnes) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane(80, 25);
  start_at_worksheet(pane, "xterm-256color");
  pane.record_output();
  struct Step {
    const char* key;
    int row, col;
    const char* colour;                  // sent on the way there
  } steps[] = {{"Left", 7, 25, kNavy},   // the weight of "Post Position"
               {"BTab", 7, 0, nullptr},  // its name: cyan as well, nothing to send
               {"Tab", 7, 25, nullptr},
               {"Tab", 7, 31, kYellow},  // back in "n01"
               {"Up", 7, 31, nullptr}};
  size_t seen = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    pane.send_keys(s.key);
    ASSERT_TRUE(pane.wait_cursor(s.row, s.col)) << pane.capture();
    if (s.colour) {
      ASSERT_TRUE(pane.wait_for([&] { return pane.output().find(s.colour, seen) != std::string::npos; }))
          << ::testing::PrintToString(pane.output().substr(seen));
      seen = pane.output().find(s.colour, seen) + 1;
    }
  }
  // No colour was sent but those the moves needed.
  const std::string out = pane.output();
  EXPECT_EQ(out.find(kNavy, out.find(kNavy) + 1), std::string::npos) << ::testing::PrintToString(out);
  EXPECT_EQ(out.find(kYellow, out.find(kYellow) + 1), std::string::npos) << ::testing::PrintToString(out);
  pane.send_keys("Escape");
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  EXPECT_EQ(pane.exit_status(), 0);
}

TEST(CursorShows, WhereTheColourCannotBePutBackTheCellUnderItTakesTheTerminalsColours) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane(80, 25);
  start_at_worksheet(pane, "rxvt-unicode-256color");
  const Look terminals_own{};
  struct Step {
    const char* key;
    int row, col;            // where the cursor goes
    int left_row, left_col;  // the cell it left, in its own look again
  } steps[] = {{"Left", 7, 25, 7, 31}, {"Down", 8, 25, 7, 25}, {"Tab", 8, 31, 8, 25}};
  PaneScreen before = screen_of(pane);
  EXPECT_EQ(before.at(7, 31).look, terminals_own);
  const Look current_rating = before.at(7, 30).look;
  EXPECT_NE(current_rating, terminals_own);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    pane.send_keys(s.key);
    ASSERT_TRUE(pane.wait_cursor(s.row, s.col)) << pane.capture();
    ASSERT_TRUE(pane.wait_for([&] {
      const PaneScreen now = screen_of(pane);
      return now.at(s.row, s.col).look == terminals_own &&
             now.at(s.left_row, s.left_col).look != terminals_own;
    })) << pane.capture(true);
    const PaneScreen now = screen_of(pane);
    // The rest of the cell keeps the field's look.
    EXPECT_NE(now.at(s.row, s.col - 1).look, terminals_own);
  }
  // An underline, put back to the terminal's own at the end.
  pane.record_output();
  pane.send_keys("Escape");
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  EXPECT_EQ(pane.exit_status(), 0);
  EXPECT_TRUE(pane.wait_for([&] { return pane.output().find("\x1b[0 q") != std::string::npos; }));
}

}  // namespace
}  // namespace racelog::e2e
