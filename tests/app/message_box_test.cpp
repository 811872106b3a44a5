// The message box: its size and place from the message, its border and
// attribute, the screen beneath it restored, and the key codes it returns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;

// Shows message boxes over a screen full of text and compares the screen before, during and after.
// The picture of the box has to come from the key hook, which runs while the box waits for its
// key; once show_message() returns, the box is gone. The geometry test works out each of the 2000
// cells from the edges and lines of its case. The key test puts the same key to show_message() and
// to get_key() and holds both to one expected number.
class MessageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.show_base_window());
    // Something under the box to be restored.
    h.forms.v_printf(h.forms.base_window(), "%s", std::string(2000, 'u').c_str());
    // The text is 2000 characters, 25 rows of 80, so every cell has something to lose. present()
    // brings it to the terminal, which is where snapshot() reads.
    h.forms.display().present();
  }
  // Declared before the harness, so the directory is made first and outlives it: members are
  // destroyed in reverse order.
  ScratchDir dir;
  WorksheetHarness h;
};

// The edges are inclusive and count the border. In these cases the width is the longest line plus
// 5 and the height the number of line ends plus 3. The question of 39 characters with two line
// ends gives 44 columns, 17 to 60, and 5 rows, 11 to 15.
struct BoxCase {
  std::string message;  // as formatted
  int top, bottom, left, right;
  std::vector<std::string> lines;  // interior rows from the first, text from the second column
};

// PrintToString() quotes the message and escapes its line ends, so a failing case is named on one
// line.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.message); }

class BoxGeometry : public MessageBox, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxGeometry, BoxFitsTheMessageCentredAndRestoresTheScreen) {
  const BoxCase& c = GetParam();
  const std::vector<forms::Cell> before = snapshot(h.terminal);
  std::vector<forms::Cell> during;
  h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) { during = snapshot(t); });
  h.terminal.add_key('k');
  // The message goes in as an argument, not as the format, so a percent sign in it would be shown
  // as it stands. Getting 'k' back shows that the box took the queued key.
  EXPECT_EQ(h.sheet.show_message("%s", c.message.c_str()), 'k');
  h.forms.display().present();
  EXPECT_EQ(snapshot(h.terminal), before);
  // Without a picture the look-ups below would index an empty vector, so this has to end the test.
  ASSERT_FALSE(during.empty());

  auto at = [&](int r, int col) { return during[r * 80 + col]; };
  for (int r = 0; r < 25; ++r) {
    for (int col = 0; col < 80; ++col) {
      const bool in_box = r >= c.top && r <= c.bottom && col >= c.left && col <= c.right;
      if (!in_box) {
        // Fatal, unlike the checks inside the box: a misplaced box would otherwise fail at a great
        // many cells.
        ASSERT_EQ(at(r, col), before[r * 80 + col]) << "outside the box at " << r << "," << col;
        continue;
      }
      EXPECT_EQ(at(r, col).attr, colour(6)) << r << "," << col;
      const bool top_or_bottom = r == c.top || r == c.bottom;
      const bool side = col == c.left || col == c.right;
      // Corners are settled first, because a corner cell lies on a horizontal edge and on a side
      // as well. The codes are the double-line characters of code page 437.
      uint8_t expected;
      if (top_or_bottom && side)
        expected = r == c.top ? (col == c.left ? 0xC9 : 0xBB) : (col == c.left ? 0xC8 : 0xBC);
      else if (top_or_bottom)
        expected = 0xCD;
      else if (side)
        expected = 0xBA;
      else {
        const int line = r - c.top - 1;
        // With the left edge at column 17 the text starts at column 19, position 0; column 18
        // gives -1 and must be blank.
        const int pos = col - c.left - 2;  // border, then one column of margin
        // Interior rows beyond the listed lines count as empty and so are expected blank. The
        // conditional yields a temporary string, which this reference keeps alive to the end of
        // the block.
        const std::string& text = line < static_cast<int>(c.lines.size()) ? c.lines[line] : "";
        expected = pos >= 0 && pos < static_cast<int>(text.size()) ? text[pos] : ' ';
      }
      EXPECT_EQ(at(r, col).ch, expected) << r << "," << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BoxGeometry,
    ::testing::Values(BoxCase{"\nClear all numeric fields to zero? (Y/N)\n",
                              11,
                              15,
                              17,
                              60,
                              {"", "Clear all numeric fields to zero? (Y/N)"}},
                      BoxCase{"\n1 database(s) created. Press a key\n",
                              11,
                              15,
                              20,
                              58,
                              {"", "1 database(s) created. Press a key"}},
                      BoxCase{"\n1 database(s) rebuilt.  Press a key\n",
                              11,
                              15,
                              19,
                              58,
                              {"", "1 database(s) rebuilt.  Press a key"}},
                      BoxCase{"\nCREIFIL() failure 18 on file <racelog>, press a key\n",
                              11,
                              15,
                              11,
                              66,
                              {"", "CREIFIL() failure 18 on file <racelog>, press a key"}},
                      BoxCase{"\nOPNIFIL() error 15 on file <racelog>\n",
                              11,
                              15,
                              19,
                              59,
                              {"", "OPNIFIL() error 15 on file <racelog>"}},
                      BoxCase{"\nfirst\nsecond line\n", 10, 15, 31, 46, {"", "first", "second line"}},
                      // Text after the last line end is neither counted nor measured.
                      BoxCase{"\nabcd\nxy", 11, 15, 35, 43, {"", "abcd", "xy"}}));

TEST_F(MessageBox, ReturnsTheClosingKeyAsGetKeyCodes) {
  struct KeyCase {
    int forms_code;
    int expected;
  };
  // Characters keep their code, and 0xE9 must not turn negative, as it would through a signed char
  // (-23). Function and cursor keys have a zero low byte, F1 being 59 * 256 = 15104, so they
  // cannot be confused with a character.
  const KeyCase cases[] = {
      {'a', 'a'},        {key::kEsc, 27},         {key::kEnter, 13}, {key::kF1, 15104}, {key::kF10, 17408},
      {key::kUp, 18432}, {key::kCtrlPgUp, 33792}, {0xE9, 0xE9},      {key::kNone, 0},
  };
  for (const KeyCase& c : cases) {
    h.terminal.add_key(c.forms_code);
    EXPECT_EQ(h.sheet.show_message("\nPress a key\n"), c.expected) << c.forms_code;
    // The box has used up the first key, so get_key() needs one of its own. For kNone none is
    // added, and get_key() must answer 0 with nothing new queued.
    if (c.forms_code != key::kNone) h.terminal.add_key(c.forms_code);
    EXPECT_EQ(h.sheet.get_key(), c.expected) << c.forms_code;
  }
}

}  // namespace
}  // namespace racelog::app::testing
