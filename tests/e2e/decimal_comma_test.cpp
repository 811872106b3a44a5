// A decimal comma in the worksheet: typed into a weight and a rating cell
// in a real terminal, it is the decimal point, as shown, in the total and
// in what F10 stores.

#include <gtest/gtest.h>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

TEST(DecimalComma, IsThePointInWeightsAndRatings) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  start_first_run(s);
  s.keys({"Left"});  // from "n01" to its weight "n00"
  s.type("2,5");
  s.keys({"Tab"});
  s.type("4,2");
  s.keys({"Tab"});
  SheetView view;
  view.weights[0] = "  2.5";
  view.ratings[0][0] = "  4.2";
  view.totals[0] = " 10.5";
  expect_worksheet(s, view);
  end_run(s, "F10");

  const StoredSet stored = read_store(s.dir());
  EXPECT_EQ(stored.active_records, 1);
  EXPECT_EQ(stored.weight(0), 2.5);

  s.start();
  SheetView next;
  next.weights[0] = "  2.5";
  expect_worksheet(s, next);
  end_run(s, "Escape");
}

}  // namespace
}  // namespace racelog::e2e
