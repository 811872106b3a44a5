// The worksheet in a terminal of 24 rows, as many terminals open: the form
// fills it, and the message line borrows the key guide's row while it is up.

#include <gtest/gtest.h>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

TEST(ShortTerminal, TheWorksheetFillsTwentyFourRowsAndAMessageLendsTheLastBack) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s(24);
  start_first_run(s);
  s.wait_for_cursor(7, 31);
  const PaneScreen before = s.screen();

  // Five digits do not fit "n01": the message stands over the key guide.
  s.type("12345");
  const PaneScreen refused = s.wait_for_text("Field value is too large");
  EXPECT_EQ(refused.text(23).rfind("Field value is too large", 0), 0u) << refused.dump();
  EXPECT_EQ(refused.text(7, 27, 5), "12345");

  // The next key takes the message away, the key guide comes back as it
  // was, and the key still acts.
  s.keys({"BSpace"});
  s.wait_for([&](const PaneScreen& now) { return now.text(7, 27, 5) == " 1234"; }, "\" 1234\" in n01");
  const PaneScreen after = s.screen();
  for (int c = 0; c < 80; ++c) EXPECT_EQ(after.at(23, c), before.at(23, c)) << "row 23, column " << c;

  s.keys({"BSpace", "BSpace", "BSpace", "BSpace"});
  s.type("6");
  s.keys({"Tab"});
  SheetView view;
  view.ratings[0][0] = "  6.0";
  view.totals[0] = "  6.0";
  expect_worksheet(s, view);

  end_run(s, "Escape");
}

}  // namespace
}  // namespace racelog::e2e
