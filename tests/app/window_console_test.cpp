// The rebuild's console on the screen: text as it comes, answer lines typed
// with echo, and the latest line in sight on a terminal of 24 rows.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;

class ConsoleInBaseWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.show_base_window()); }
  std::string row(int r) {
    std::string text = h.terminal.row_text(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  ScratchDir dir;
  WorksheetHarness h;
};

TEST_F(ConsoleInBaseWindow, WritesAtOnceAcrossLinesAndLongTexts) {
  const std::string long_text(150, 'w');  // more than one formatted write takes
  h.console.write("\nfirst\nsecond ");
  EXPECT_EQ(row(1), "first");  // drawn before write returns
  h.console.write("part\n" + long_text);
  EXPECT_EQ(row(2), "second part");
  EXPECT_EQ(row(3), std::string(80, 'w'));
  EXPECT_EQ(row(4), std::string(70, 'w'));
  EXPECT_EQ(h.attr(1, 0), colour(1));
}

// The rebuild's progress marks, a character a write: drawn with the next
// line or at most once a refresh interval, not once a mark; a key read
// draws whatever is still waiting. Every line with its new line is drawn
// at once.
TEST_F(ConsoleInBaseWindow, MarksWithoutANewLineAreDrawnOncePerRefreshNotPerMark) {
  const auto start = std::chrono::steady_clock::now();
  const long presents_before = h.terminal.presents();
  h.console.write("\nRebuilding\n");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(1), "Rebuilding");
  constexpr int kMarks = 1000;  // 12 full rows and a part, no scrolling
  for (int i = 0; i < kMarks; ++i) h.console.write("d");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const long presents = h.terminal.presents() - presents_before;
  // One for the line, one per refresh interval passed, and one more for
  // the interval that the marks began in.
  EXPECT_LE(presents, 2 + elapsed / WindowConsole::kRefreshInterval);
  h.terminal.add_key(key::kEnter);
  std::string line;
  EXPECT_TRUE(h.console.read_line(line));
  for (int r = 2; r < 2 + kMarks / 80; ++r) EXPECT_EQ(row(r), std::string(80, 'd')) << r;
}

TEST_F(ConsoleInBaseWindow, ReadsAnEchoedLineWithBackspace) {
  struct Case {
    std::vector<int> keys;
    bool got;
    std::string line;
    std::string echoed;
    int bells;
  };
  const std::vector<Case> cases = {
      {{'y', key::kEnter}, true, "y", "> y", 0},
      {{'n', 'o', key::kBackspace, key::kBackspace, 'Y', 'e', 's', key::kEnter}, true, "Yes", "> Yes", 0},
      {{key::kBackspace, key::kF1, key::kUp, key::kEsc, 'n', key::kEnter}, true, "n", "> n", 4},
      {{key::kEnter}, true, "", ">", 0},
      {{'y'}, false, "", "> y", 0},  // no more keys: the input has ended
  };
  for (const Case& c : cases) {
    h.console.write("\n> ");
    const int prompt_row = h.console.window().cursor_row;
    const int bells = h.terminal.bell_count();
    bool cursor_shown = false;
    h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) {
      cursor_shown = t.cursor_shape() != forms::CursorShape::Hidden;
    });
    for (int k : c.keys) h.terminal.add_key(k);
    std::string line = "stale";
    EXPECT_EQ(h.console.read_line(line), c.got);
    if (c.got) {
      EXPECT_EQ(line, c.line);
      EXPECT_EQ(h.console.window().cursor_row, prompt_row + 1);  // Enter ended the line
    }
    EXPECT_EQ(row(prompt_row), c.echoed);
    EXPECT_EQ(h.terminal.bell_count() - bells, c.bells);
    EXPECT_TRUE(cursor_shown);
    EXPECT_EQ(h.terminal.cursor_shape(), forms::CursorShape::Hidden);  // hidden again
  }
}

// A terminal of 24 rows does not show the screen's bottom row, and one of
// 23 rows not row 22 either: the talk scrolls above them, so that the line
// being written, a question among them, is always in sight.
TEST(ConsoleOnTheRowsShown, TheLatestLineStandsOnTheLastRowTheTerminalShows) {
  const std::string question = "Use parameter file value? (y or n)>> ";
  for (int shown : {25, 24, 23}) {
    // The last screen row that the terminal shows in its place.
    const int rows = shown == 23 ? 22 : shown;
    SCOPED_TRACE(shown);
    ScratchDir dir;
    WorksheetHarness h(nullptr, shown);
    ASSERT_TRUE(h.show_base_window());
    for (int i = 1; i <= 30; ++i) h.console.write("\nline " + std::to_string(i));
    h.console.write("\n" + question);
    auto row = [&](int r) {
      const std::string text = h.terminal.row_text(r);
      return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(row(rows - 2), "line 30");
    EXPECT_EQ(row(rows - 1) + " ", question);
    std::string answer_shown;
    h.terminal.set_key_hook([&](forms::HeadlessTerminal&, int key) {
      if (key == key::kEnter) answer_shown = row(rows - 1);
    });
    h.terminal.add_keys({'y', key::kEnter});
    std::string line;
    EXPECT_TRUE(h.console.read_line(line));
    EXPECT_EQ(answer_shown, question + "y");
  }
}

}  // namespace
}  // namespace racelog::app::testing
