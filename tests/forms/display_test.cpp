/*
 * Drives a Display over a headless terminal and checks it at two levels: the cells of the
 * display's own screen model, read with cell(), and the characters, attributes and cursor that
 * reach the terminal. Drawing changes the model, and present() or read_key() passes it on, so
 * tests that look at the terminal's contents call one of these first. Fixture tests start with the
 * base window shown; the plain TESTs build their own terminal and display. Attributes are given as
 * small numbers and read back as screen bytes, for example 9 as 0x30 in colour.
 */
#include "forms/screen/display.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "forms/screen/cp437.h"
#include "forms/terminal/headless_terminal.h"

namespace racelog::forms {
namespace {

// Repeats a string, not a char, because a frame character such as "═" takes several bytes in UTF-8
// and std::string(n, c) repeats a single byte.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each test gets a fresh terminal and display with the base window shown, its blank cells in 0x17.
// A fatal failure in SetUp keeps the test body from running.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.init());
    ASSERT_TRUE(display.set_wn(display.base_window()));
  }

  // Every cell a different byte and attribute, so a misplaced restore shows.
  void fill_with_pattern() {
    // Writes to the model directly, not through a window. Each step right moves one letter on and
    // each step down seven: (0,0) holds 'A' with 0, (1,2) holds 'J' with 23. Only letters are
    // used, so a test can take a blank as proof that a cell was cleared.
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        display.screen().put(
            r, c,
            {static_cast<uint8_t>('A' + (r * 7 + c) % 26), static_cast<uint8_t>((r * 13 + c * 5) % 256)});
  }

  // Copies the model row by row, so two snapshots are equal only if every cell kept its byte and
  // its attribute.
  std::vector<Cell> snapshot() const {
    std::vector<Cell> cells;
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) cells.push_back(display.cell(r, c));
    return cells;
  }

  // The bytes of a screen row stretch, from the model.
  std::string text(int row, int col, int count) const {
    // The result holds one code page 437 byte per column, so frames have to go through
    // cp437_to_utf8 before they are compared with UTF-8 literals.
    std::string s;
    for (int c = col; c < col + count; ++c) s += static_cast<char>(display.cell(row, c).ch);
    return s;
  }

  // Must stay declared before display, which is constructed from it: members are built in
  // declaration order and destroyed in reverse.
  HeadlessTerminal term;
  Display display{term};
};

// A row or column of -1 centres the window, rounding down: 5 x 44 gives (25 - 5) / 2 = 10 and (80
// - 44) / 2 = 18, and 4 x 41 gives 10 and 19. A border costs one row above and below, and two
// columns on each side, the line and a margin, so 5 x 44 leaves 3 x 40 for text. -2 is refused.
TEST_F(DisplayTest, DefsWnGeometry) {
  struct Case {
    int row, col, rows, cols;
    Border border;
    bool ok;
    int want_row = 0, want_col = 0, text_row = 0, text_col = 0, text_rows = 0, text_cols = 0;
  } cases[] = {
      // The clear question's box: rows 11-15, columns 17-60, text from column 19.
      {11, 17, 5, 44, Border::Double, true, 11, 17, 12, 19, 3, 40},
      {-1, -1, 5, 44, Border::Double, true, 10, 18, 11, 20, 3, 40},
      {-1, -1, 4, 41, Border::Single, true, 10, 19, 11, 21, 2, 37},
      {-1, 3, 3, 10, Border::None, true, 11, 3, 11, 3, 3, 10},
      {0, 0, 25, 80, Border::None, true, 0, 0, 0, 0, 25, 80},
      {0, 0, 3, 5, Border::Double, true, 0, 0, 1, 2, 1, 1},
      {0, 0, 2, 10, Border::Double, false},  // no text row inside the border
      {0, 0, 5, 4, Border::Single, false},   // the margins leave no column
      {24, 0, 2, 80, Border::None, false},   // below the screen
      {0, 75, 1, 6, Border::None, false},    // right of the screen
      {0, 0, 26, 80, Border::None, false},
      {-2, 0, 3, 3, Border::None, false},
  };
  for (const Case& c : cases) {
    Window w;
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col << " " << c.rows << "x" << c.cols);
    ASSERT_EQ(display.defs_wn(w, c.row, c.col, c.rows, c.cols, c.border), c.ok);
    EXPECT_EQ(w.defined, c.ok);
    if (!c.ok) {
      // A window whose definition failed cannot be shown. Its geometry is not compared, so the
      // want_ values of these rows are unused.
      EXPECT_FALSE(display.set_wn(w));
      continue;
    }
    EXPECT_EQ(w.row, c.want_row);
    EXPECT_EQ(w.col, c.want_col);
    EXPECT_EQ(w.text_row(), c.text_row);
    EXPECT_EQ(w.text_col(), c.text_col);
    EXPECT_EQ(w.text_rows(), c.text_rows);
    EXPECT_EQ(w.text_cols(), c.text_cols);
  }
}

TEST_F(DisplayTest, SetWnClearsToItsAttributeAndDrawsTheBorder) {
  struct Case {
    Border border;
    std::string top, middle, bottom;  // UTF-8 of the whole rows of the window
  } cases[] = {
      {Border::Double, "╔════╗", "║    ║", "╚════╝"},
      {Border::Single, "┌────┐", "│    │", "└────┘"},
      {Border::None, "      ", "      ", "      "},
  };
  for (const Case& c : cases) {
    Window w;
    ASSERT_TRUE(display.defs_wn(w, 3, 10, 3, 6, c.border));
    w.attr = 9;
    w.border_attr = 38;
    ASSERT_TRUE(display.set_wn(w));
    EXPECT_EQ(cp437_to_utf8(text(3, 10, 6)), c.top);
    EXPECT_EQ(cp437_to_utf8(text(4, 10, 6)), c.middle);
    EXPECT_EQ(cp437_to_utf8(text(5, 10, 6)), c.bottom);
    // The two corners checked below are (3,10) and (3 + 3 - 1, 10 + 6 - 1) = (5,15). Without a
    // border they belong to the text area and take attr 9, 0x30; with one they take border_attr
    // 38, 0x0C.
    uint8_t frame_attr = c.border == Border::None ? 0x30 : 0x0C;
    EXPECT_EQ(display.cell(3, 10).attr, frame_attr);
    EXPECT_EQ(display.cell(5, 15).attr, frame_attr);
    EXPECT_EQ(display.cell(4, 11).attr, 0x30);  // the margin takes the text attribute
    EXPECT_EQ(display.cell(4, 14).attr, 0x30);
    // Outside the window the base window is untouched.
    EXPECT_EQ(display.cell(4, 9), (Cell{' ', 0x17}));
    // Column 10 + 6 = 16 and row 3 + 3 = 6 are the first ones past the window.
    EXPECT_EQ(display.cell(4, 16), (Cell{' ', 0x17}));
    EXPECT_EQ(display.cell(6, 12), (Cell{' ', 0x17}));
    // With no save_under this leaves the area in attribute 0, not as the base window had it. The
    // next case covers the same cells, so its checks are not disturbed.
    display.unset_wn(w);
  }
}

TEST_F(DisplayTest, SaveUnderRestoresTheScreenExactly) {
  fill_with_pattern();
  const std::vector<Cell> before = snapshot();
  Window outer, inner;
  ASSERT_TRUE(display.defs_wn(outer, 11, 17, 5, 44, Border::Double));
  outer.attr = outer.border_attr = 6;
  outer.save_under = true;
  // Rows 9 to 16 and columns 30 to 49 reach above and below the outer box, so the cells saved
  // under inner are partly pattern and partly box.
  ASSERT_TRUE(display.defs_wn(inner, 9, 30, 8, 20, Border::Single));
  inner.attr = 41;
  inner.save_under = true;

  ASSERT_TRUE(display.set_wn(outer));
  display.v_printf(outer, "%s", "\nClear all numeric fields to zero? (Y/N)\n");
  const std::vector<Cell> with_outer = snapshot();
  // Guards the comparisons that follow: if nothing had been drawn, they would pass without proving
  // a restore.
  ASSERT_NE(with_outer, before);
  ASSERT_TRUE(display.set_wn(inner));
  display.v_printf(inner, "over it");
  // Windows come off in the reverse order of showing. What was saved for inner includes parts of
  // outer, so inner has to go while outer is still up.
  ASSERT_TRUE(display.unset_wn(inner));
  EXPECT_EQ(snapshot(), with_outer);
  ASSERT_TRUE(display.unset_wn(outer));
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(display.unset_wn(outer));  // not shown any more
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DisplayTest, ShowingAShownWindowAgainKeepsWhatWasBeneath) {
  fill_with_pattern();
  const std::vector<Cell> before = snapshot();
  Window w;
  ASSERT_TRUE(display.defs_wn(w, 2, 2, 4, 12, Border::Double));
  w.save_under = true;
  ASSERT_TRUE(display.set_wn(w));
  // The second call must not save the cells again: by now they hold the window itself, and
  // unset_wn would then bring back the window instead of the pattern.
  ASSERT_TRUE(display.set_wn(w));
  ASSERT_TRUE(display.unset_wn(w));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DisplayTest, UnsetWithoutSaveClearsToAttributeZero) {
  for (bool mono : {false, true}) {
    term.set_monochrome(mono);
    ASSERT_TRUE(display.init());
    fill_with_pattern();
    Window w;
    ASSERT_TRUE(display.defs_wn(w, 4, 5, 3, 7, Border::Single));
    w.attr = 9;
    ASSERT_TRUE(display.set_wn(w));
    ASSERT_TRUE(display.unset_wn(w));
    // The loops run one cell past the window on each side: it covers rows 4 to 6 and columns 5 to
    // 11, and rows 3 to 7 and columns 4 to 12 are checked.
    for (int r = 3; r <= 7; ++r)
      for (int c = 4; c <= 12; ++c) {
        bool inside = r >= 4 && r <= 6 && c >= 5 && c <= 11;
        Cell cell = display.cell(r, c);
        if (inside)
          EXPECT_EQ(cell, (Cell{' ', display_attribute(0, mono)})) << r << "," << c;
        else
          EXPECT_NE(cell.ch, ' ') << r << "," << c;  // the pattern is still there
      }
  }
}

TEST_F(DisplayTest, RemovingTheBaseWindowClearsTheScreen) {
  display.put_text(0, 0, "RACELOG", 41);
  // The base window has nothing beneath it to bring back: the whole screen goes to blanks in
  // attribute 0, which is 0x07, and not to its own 0x17.
  ASSERT_TRUE(display.unset_wn(display.base_window()));
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) ASSERT_EQ(display.cell(r, c), (Cell{' ', 0x07}));
}

TEST_F(DisplayTest, ClWnBlanksTheTextAreaAndHomesTheCursor) {
  Window w;
  ASSERT_TRUE(display.defs_wn(w, 5, 5, 4, 12, Border::Double));
  w.attr = 6;
  w.border_attr = 38;
  ASSERT_TRUE(display.set_wn(w));
  // The text area is rows 6 and 7, columns 7 to 14, so these two lines of eight fill it completely
  // and any cell that cl_wn missed would show.
  display.v_printf(w, "12345678\nabcdefgh");
  ASSERT_TRUE(display.cl_wn(w));
  // Shows where cl_wn left the cursor: the X must land in the first text cell, (6,7).
  display.v_printf(w, "X");
  EXPECT_EQ(cp437_to_utf8(text(5, 5, 12)), "╔══════════╗");
  EXPECT_EQ(cp437_to_utf8(text(6, 5, 12)), "║ X        ║");
  EXPECT_EQ(cp437_to_utf8(text(7, 5, 12)), "║          ║");
  EXPECT_EQ(display.cell(7, 7).attr, 0x04);
  EXPECT_EQ(display.cell(7, 5).attr, 0x0C);
  Window hidden;
  ASSERT_TRUE(display.defs_wn(hidden, 0, 0, 3, 3, Border::None));
  // A window that is defined but not shown cannot be cleared.
  EXPECT_FALSE(display.cl_wn(hidden));
}

TEST_F(DisplayTest, VPrintfWritesAtTheCursorAndWraps) {
  struct Case {
    std::vector<std::string> calls;  // written one v_printf after another
    std::string row0, row1, row2;
  } cases[] = {
      {{"ab\ncd"}, "ab        ", "cd        ", "          "},
      {{"0123456789AB"}, "0123456789", "AB        ", "          "},
      // A full line and then a line end make one line, not two.
      {{"0123456789\nX"}, "0123456789", "X         ", "          "},
      {{"ab", "cd\n", "e"}, "abcd      ", "e         ", "          "},
      {{"abc\rX"}, "Xbc       ", "          ", "          "},
      // Writing below the last line scrolls the text area up.
      {{"a\nb\nc\nd"}, "b         ", "c         ", "d         "},
      {{"\n\n\nlast"}, "          ", "          ", "last      "},
  };
  for (const Case& c : cases) {
    Window w;
    ASSERT_TRUE(display.defs_wn(w, 5, 5, 3, 10, Border::None));
    w.attr = 41;
    ASSERT_TRUE(display.set_wn(w));
    // The cursor stays where the last call left it, which is why "ab" and then "cd\n" give "abcd".
    // A carriage return goes back to the line's start without erasing, so "abc\rX" gives "Xbc".
    // Going through "%s" keeps the table's text from being read as a format.
    for (const std::string& s : c.calls) display.v_printf(w, "%s", s.c_str());
    SCOPED_TRACE(c.calls[0]);
    EXPECT_EQ(text(5, 5, 10), c.row0);
    EXPECT_EQ(text(6, 5, 10), c.row1);
    EXPECT_EQ(text(7, 5, 10), c.row2);
    EXPECT_EQ(display.cell(4, 5), (Cell{' ', 0x17}));   // nothing above
    EXPECT_EQ(display.cell(5, 15), (Cell{' ', 0x17}));  // nor to the right
    EXPECT_EQ(display.cell(8, 5), (Cell{' ', 0x17}));   // nor below
    display.unset_wn(w);
  }
}

TEST_F(DisplayTest, VPrintfFormatsAndStopsAt132Characters) {
  Window w;
  ASSERT_TRUE(display.defs_wn(w, 0, 0, 3, 80, Border::None));
  ASSERT_TRUE(display.set_wn(w));
  // The return value counts the characters written, with "%%" as one: "42-x %" makes 6.
  EXPECT_EQ(display.v_printf(w, "%d-%s %%", 42, "x"), 6);
  EXPECT_EQ(text(0, 0, 7), "42-x % ");

  ASSERT_TRUE(display.cl_wn(w));
  std::string long_text(200, 'x');
  // Returns the length after the cut, not the 200 characters that the format would have produced.
  EXPECT_EQ(display.v_printf(w, "%s", long_text.c_str()), Display::kMaxPrintf);
  int written = 0;
  // Counts over the whole window, so characters written past the limit would be noticed wherever
  // they landed.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 80; ++c) written += display.cell(r, c).ch == 'x';
  EXPECT_EQ(written, Display::kMaxPrintf);
  // 132 characters fill row 0 with 80 and leave 52 for row 1, columns 0 to 51.
  EXPECT_EQ(display.cell(1, 51).ch, 'x');
  EXPECT_EQ(display.cell(1, 52).ch, ' ');

  // The argument is text, not a format.
  ASSERT_TRUE(display.cl_wn(w));
  display.v_printf(w, "%s", "100%s%n");
  EXPECT_EQ(text(0, 0, 7), "100%s%n");

  Window hidden;
  ASSERT_TRUE(display.defs_wn(hidden, 10, 0, 1, 10, Border::None));
  // Printing to a window that is not shown returns -1 and leaves the screen as it was.
  EXPECT_EQ(display.v_printf(hidden, "nothing"), -1);
  EXPECT_EQ(display.cell(10, 0).ch, ' ');
}

TEST_F(DisplayTest, MessageBoxTextLandsOnItsMiddleRow) {
  Window box;
  ASSERT_TRUE(display.defs_wn(box, 11, 17, 5, 44, Border::Double));
  box.attr = box.border_attr = 6;
  box.save_under = true;
  ASSERT_TRUE(display.set_wn(box));
  // The first line end skips text row 12, so the question lands on row 13, the middle of the box;
  // the last one moves to row 14, still inside, so nothing scrolls. The 39 characters fit the 40
  // text columns without wrapping.
  display.v_printf(box, "%s", "\nClear all numeric fields to zero? (Y/N)\n");
  display.present();
  EXPECT_EQ(term.row_text(11, 17, 44), "╔" + repeat("═", 42) + "╗");
  EXPECT_EQ(term.row_text(12, 17, 44), "║" + std::string(42, ' ') + "║");
  EXPECT_EQ(term.row_text(13, 17, 44), "║ Clear all numeric fields to zero? (Y/N)  ║");
  EXPECT_EQ(term.row_text(15, 17, 1), "╚");
  EXPECT_EQ(term.row_text(15, 60, 1), "╝");
  EXPECT_EQ(term.attr(13, 19), 0x04);
  // Columns 16 and 61 are the neighbours of the box, which covers 17 to 60, and must keep the base
  // window's attribute.
  EXPECT_EQ(term.attr(13, 16), 0x17);
  EXPECT_EQ(term.attr(13, 61), 0x17);
}

// The message line is the lowest screen row that the terminal can show: row 24 of 25, row 23 of
// 24.
TEST(MessageLine, SavesAndRestoresTheRowBeneath) {
  struct Case {
    int terminal_rows, message_row;
  } cases[] = {{25, 24}, {24, 23}};
  for (const Case& c : cases) {
    HeadlessTerminal term(c.terminal_rows);
    Display display(term);
    ASSERT_TRUE(display.init());
    ASSERT_TRUE(display.set_wn(display.base_window()));
    EXPECT_EQ(display.message_line_row(), c.message_row);
    display.put_text(c.message_row, 0, "Use Cursor Keys or Tab to Move", 41);
    display.put_text(c.message_row - 1, 0, "above", 41);
    std::vector<Cell> before;
    for (int col = 0; col < kScreenCols; ++col) before.push_back(display.cell(c.message_row, col));

    EXPECT_FALSE(display.message_line_shown());
    display.show_message_line("Field value is too large");
    EXPECT_TRUE(display.message_line_shown());
    display.present();
    // The message is padded to the full 80 columns, 24 + 56, so nothing of the guide text beneath
    // shows after it.
    EXPECT_EQ(term.row_text(c.message_row), "Field value is too large" + std::string(56, ' '));
    for (int col = 0; col < kScreenCols; ++col) ASSERT_EQ(term.attr(c.message_row, col), 0x04);
    EXPECT_EQ(term.row_text(c.message_row - 1, 0, 5), "above");

    // A second message replaces the first on a cleared line.
    display.show_message_line("No choices available");
    display.present();
    EXPECT_EQ(term.row_text(c.message_row), "No choices available" + std::string(60, ' '));

    // Two messages have been shown by now, yet the row must return as it was before the first. The
    // second call therefore must not save the first message as the row beneath.
    display.clear_message_line();
    EXPECT_FALSE(display.message_line_shown());
    for (int col = 0; col < kScreenCols; ++col)
      ASSERT_EQ(display.cell(c.message_row, col), before[static_cast<std::size_t>(col)]) << col;
    display.clear_message_line();  // nothing showing: no change
    for (int col = 0; col < kScreenCols; ++col)
      ASSERT_EQ(display.cell(c.message_row, col), before[static_cast<std::size_t>(col)]) << col;
  }
}

TEST(MessageLine, MonochromeIsReverseAndLongTextIsCut) {
  HeadlessTerminal term;
  term.set_monochrome(true);
  Display display(term);
  ASSERT_TRUE(display.init());
  // 102 characters go in and 80 fit; the last column must still be an 'm'. No window has been
  // shown here, so the message line needs just init().
  display.show_message_line(std::string(100, 'm') + "%d");
  EXPECT_EQ(display.cell(24, 0), (Cell{'m', 0x70}));
  EXPECT_EQ(display.cell(24, 79), (Cell{'m', 0x70}));
}

TEST(DisplayInit, RefusesATerminalOfFewerThan23Rows) {
  // One row below the smallest height accepted, which is the 23 used in the next test.
  HeadlessTerminal term(22);
  Display display(term);
  EXPECT_FALSE(display.init());
}

// 23 rows: screen row 22 is left out, rows 0 to 21 keep their places and
// row 23, where the message line is, shows on the last row.
TEST(DisplayInit, ATerminalOf23RowsLeavesOutRow22) {
  for (int shown : {25, 24, 23}) {
    SCOPED_TRACE(shown);
    for (int r = 0; r < kScreenRows; ++r) {
      int expected = r < shown ? r : -1;
      // With 23 rows, screen row 23 moves up to terminal row 22, while screen rows 22 and 24 have
      // no place and give -1.
      if (shown == 23) expected = r < 22 ? r : r == 23 ? 22 : -1;
      EXPECT_EQ(terminal_row(r, shown), expected) << r;
    }
  }
  HeadlessTerminal term(23);
  Display display(term);
  ASSERT_TRUE(display.init());
  ASSERT_TRUE(display.set_wn(display.base_window()));
  // The answer is a screen row, not a terminal row, so it is 23 although the terminal shows that
  // line on its row 22.
  EXPECT_EQ(display.message_line_row(), 23);
  display.put_text(21, 0, "totals", 41);
  display.put_text(22, 0, "left out", 41);
  display.put_text(23, 0, "key guide", 41);
  display.present();
  EXPECT_EQ(term.row_text(21, 0, 6), "totals");
  // Row 22 was written to the model, but the terminal never gets it. row_text is asked by screen
  // row here too, which is why the key guide is found under 23.
  EXPECT_EQ(term.row_text(22, 0, 8), "        ");
  EXPECT_EQ(term.row_text(23, 0, 9), "key guide");
  display.show_message_line("Field value is too large");
  display.present();
  EXPECT_EQ(term.row_text(23, 0, 24), "Field value is too large");
  display.clear_message_line();
  display.present();
  EXPECT_EQ(term.row_text(23, 0, 9), "key guide");
}

TEST(Rendering, TextsInTheirAttributesReachTheTerminal) {
  struct Case {
    bool mono;
    uint8_t rule, title, name, current;
  } cases[] = {{false, 0x0C, 0x0F, 0x0B, 0x30}, {true, 0x0F, 0x0F, 0x0F, 0x70}};
  // Monochrome folds the rule, title and name attributes into one bright 0x0F, and marks the
  // current field by reverse, 0x70.
  for (const Case& c : cases) {
    HeadlessTerminal term;
    term.set_monochrome(c.mono);
    Display display(term);
    ASSERT_TRUE(display.init());
    display.set_wn(display.base_window());
    std::string top = "\xC9" + std::string(78, '\xCD') + "\xBB";
    display.put_text(0, 0, top, 38);
    display.put_text(1, 0, "\xBA ", 38);
    display.put_text(1, 2, "RACELOG version 2.0 *** ", 41);
    display.put_text(7, 0, "Post Position", 37);
    display.put_text(7, 21, "  1.0", 9);
    display.put_text(1, 79, "\x01\x1B", 41);  // the second byte falls off the edge
    display.present();

    EXPECT_EQ(term.row_text(0), "╔" + repeat("═", 78) + "╗");
    EXPECT_EQ(term.row_text(1, 0, 26), "║ RACELOG version 2.0 *** ");
    // Byte 0x01 must arrive as its code page 437 glyph, not as a control character.
    EXPECT_EQ(term.row_text(1, 79, 1), "☺");
    // The name ends at column 12 and the value starts at 21 with two blanks, so 8 + 2 = 10 blanks
    // stand between the name and "1.0".
    EXPECT_EQ(term.row_text(7, 0, 26), "Post Position" + std::string(10, ' ') + "1.0");
    EXPECT_EQ(term.attr(0, 40), c.rule);
    EXPECT_EQ(term.attr(1, 2), c.title);
    EXPECT_EQ(term.attr(7, 12), c.name);
    EXPECT_EQ(term.attr(7, 23), c.current);
    // Column 20 is the last one before the value and still has the base window's attribute.
    EXPECT_EQ(term.attr(7, 20), display_attribute(1, c.mono));
  }
}

TEST(Rendering, OnlyChangedCellsAreDrawnAgain) {
  HeadlessTerminal term;
  Display display(term);
  ASSERT_TRUE(display.init());
  display.set_wn(display.base_window());
  display.present();
  EXPECT_EQ(term.cells_drawn(), kScreenRows * kScreenCols);

  // The count runs on over the terminal's whole life, so each step compares it with the value
  // noted before.
  long before = term.cells_drawn();
  display.put_text(7, 29, "7", 41);
  display.put_text(7, 30, " ", 1);  // same as what is there: not a change
  display.present();
  EXPECT_EQ(term.cells_drawn() - before, 1);
  EXPECT_EQ(term.row_text(7, 29, 1), "7");

  before = term.cells_drawn();
  display.present();
  EXPECT_EQ(term.cells_drawn(), before);

  display.screen().mark_all_changed();
  display.present();
  // before is still valid here, because the present() that followed it drew nothing. Marking all
  // cells makes the next present() send the whole screen although no cell differs.
  EXPECT_EQ(term.cells_drawn() - before, kScreenRows * kScreenCols);
}

TEST(Cursor, HideShowAndTheFormCursor) {
  HeadlessTerminal term;
  Display display(term);
  ASSERT_TRUE(display.init());
  display.csr_hide();
  display.present();
  EXPECT_EQ(term.cursor_shape(), CursorShape::Hidden);

  // A form run shows its cursor in the current field whatever csr_hide said.
  display.set_form_cursor(7, 25, CursorShape::Normal);
  display.present();
  EXPECT_EQ(term.cursor_shape(), CursorShape::Normal);
  EXPECT_EQ(term.cursor_row(), 7);
  EXPECT_EQ(term.cursor_col(), 25);
  display.set_form_cursor(8, 3, CursorShape::Block);
  display.present();
  EXPECT_EQ(term.cursor_shape(), CursorShape::Block);
  EXPECT_EQ(term.cursor_row(), 8);
  EXPECT_EQ(term.cursor_col(), 3);

  // Ending the form cursor brings back the state from before it: the csr_hide at the start still
  // holds until csr_show is called.
  display.end_form_cursor();
  display.present();
  EXPECT_EQ(term.cursor_shape(), CursorShape::Hidden);
  display.csr_show();
  display.present();
  EXPECT_EQ(term.cursor_shape(), CursorShape::Normal);

  // Outside form runs the cursor follows what v_printf wrote.
  Window w;
  ASSERT_TRUE(display.defs_wn(w, 11, 17, 5, 44, Border::Double));
  ASSERT_TRUE(display.set_wn(w));
  display.v_printf(w, "\nabc");
  display.present();
  // The text starts at row 12, column 19; the line end leads to row 13, and three letters move the
  // cursor to column 19 + 3 = 22.
  EXPECT_EQ(term.cursor_row(), 13);
  EXPECT_EQ(term.cursor_col(), 22);
}

TEST(ReadKey, PresentsTheScreenBeforeWaiting) {
  HeadlessTerminal term;
  Display display(term);
  ASSERT_TRUE(display.init());
  std::vector<std::string> seen;
  // The hook notes each key together with what the terminal shows at that moment. The test itself
  // does not call present(), so "first" and "again" can be there only if read_key() sent the
  // screen before it took the key.
  term.set_key_hook(
      [&](HeadlessTerminal& t, int key) { seen.push_back(std::to_string(key) + ":" + t.row_text(0, 0, 5)); });
  term.add_keys({key::kF1, 'y'});
  display.put_text(0, 0, "first", 0);
  EXPECT_EQ(display.read_key(), key::kF1);
  display.put_text(0, 0, "again", 0);
  EXPECT_EQ(display.read_key(), 'y');
  // Once the keys are used up, read_key() returns 0, and does so again on a further call. The hook
  // does not run for these, so seen keeps two entries.
  EXPECT_EQ(display.read_key(), 0);
  EXPECT_EQ(display.read_key(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"-59:first", "121:again"}));
}

}  // namespace
}  // namespace racelog::forms
