// A first run in a real terminal: no files, the created box, the worksheet
// as laid out with the defaults, Esc, and the files it leaves.

#include <gtest/gtest.h>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

TEST(FirstRun, CreatesTheSetShowsTheDefaultsAndStoresThemOnEsc) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  s.start();

  PaneScreen screen = s.wait_for_text("1 database(s) created. Press a key");
  const Box box = box_at(screen);
  EXPECT_EQ(box.text, "1 database(s) created. Press a key");
  EXPECT_EQ(screen.text(11, 20, 39), "╔" + repeat("═", 37) + "╗");
  EXPECT_EQ(screen.at(15, 20).ch, "╚");
  EXPECT_EQ(screen.at(15, 58).ch, "╝");
  EXPECT_EQ(screen.text(10).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(screen.text(16).find_first_not_of(' '), std::string::npos);

  s.keys({"Enter"});
  screen = expect_worksheet(s, SheetView{});
  s.wait_for_cursor(7, 31);  // in "n01", on its last position
  // "n01" stands out as the current cell; the other ratings look alike.
  EXPECT_NE(screen.at(7, 29).look, screen.at(7, 35).look);
  EXPECT_EQ(screen.at(7, 35).look, screen.at(8, 29).look);
  EXPECT_NE(screen.at(0, 10).look, screen.at(5, 10).look);  // rules and headings differ

  end_run(s, "Escape");

  const StoredSet stored = read_store(s.dir());
  ASSERT_TRUE(stored.present);
  EXPECT_EQ(stored.active_records, 1);
  ASSERT_EQ(stored.first_record.size(), 378u);
  std::vector<uint8_t> expected(378, 0);
  for (int r = 0; r < 13; ++r) {
    const uint8_t one[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
    std::copy(one, one + 8, expected.begin() + 1 + 8 * r);
    std::copy(kDefaultNames[r].begin(), kDefaultNames[r].end(), expected.begin() + 105 + 21 * r);
  }
  EXPECT_EQ(stored.first_record, expected);
  const CommandResult verify = verify_store(s.dir());
  EXPECT_EQ(verify.status, 0) << verify.output;
}

}  // namespace
}  // namespace racelog::e2e
