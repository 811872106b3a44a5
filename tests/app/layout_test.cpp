// The worksheet form as built and as first shown: every text, field and
// blank cell at its place and in its attribute, and the fields' names,
// numbers, options and bindings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/screen/cp437.h"
#include "forms/screen/key_codes.h"

namespace racelog::app::testing {
namespace {

using forms::Cell;

// Checks the worksheet against a second description of it written out here, once as drawn and once
// as defined. first_run_screen() paints the expected texts into an ExpectedScreen, and the first
// test compares that, cell by cell, with a picture taken from a key hook while the worksheet waits
// for input. The second test walks the form's fields in definition order beside a list built row
// by row. Expected attributes are logical numbers; for the screen they go through colour() before
// they are compared.
std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The screen of a first run, row by row in UTF-8, and the logical attribute
// of every cell, built from the layout's description.
struct ExpectedScreen {
  // One char32_t for each cell, so an index is a column. Cells that no put() reaches are expected
  // to be blanks in attribute 0.
  std::vector<std::u32string> rows =
      std::vector<std::u32string>(forms::kScreenRows, std::u32string(80, U' '));
  std::vector<std::vector<int>> attrs =
      std::vector<std::vector<int>>(forms::kScreenRows, std::vector<int>(80, 0));

  // Counts columns in characters, not bytes: "═" is three bytes in UTF-8 but fills one cell. A
  // later call overwrites an earlier one, and the text must end by column 79.
  void put(int row, int col, const std::string& utf8, int attr) {
    std::u32string text = decode(utf8);
    for (size_t i = 0; i < text.size(); ++i) {
      rows[row][col + i] = text[i];
      attrs[row][col + i] = attr;
    }
  }
  // Expects well-formed UTF-8. The lead byte gives the length n and, under the mask 0xFF >> (n +
  // 1), its own bits; each following byte adds six. For "═", bytes E2 95 90, n is 3 and the mask
  // 0x0F: 0x2, then 0x95, then 0x2550.
  static std::u32string decode(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
      unsigned char c = utf8[i];
      int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
      for (int k = 1; k < n; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
      out += cp;
      i += n;
    }
    return out;
  }
};

// The title is handed in because its notice is read from the screen under test; here only its
// place and attribute are settled, not its wording.
ExpectedScreen first_run_screen(const std::string& title) {
  ExpectedScreen e;
  e.put(0, 0, "╔" + rep("═", 78) + "╗", 38);
  e.put(1, 0, "║ ", 38);
  e.put(1, 2, title, 41);
  e.put(1, 78, " ║", 38);
  e.put(2, 0, "╚" + rep("═", 78) + "╝", 38);
  // The four pieces of this row meet without a gap: 27, 8, 26 and 19 characters make up the 80
  // columns.
  e.put(4, 0, "Handicapping        Factor ", 41);
  e.put(4, 27, rep("═", 7) + " ", 38);
  e.put(4, 35, "  Horse # (Maximum of 9)  ", 41);
  e.put(4, 61, rep("═", 19), 38);
  e.put(5, 0, "Factors             Weight   1     2     3     4     5     6     7     8     9  ", 41);
  e.put(6, 0, rep("═", 20) + rep(" " + rep("═", 5), 10), 38);
  // The blanks of the underline row belong to the rule's text.
  for (int col = 20; col <= 74; col += 6) e.attrs[6][col] = 38;
  e.put(20, 0, rep("═", 80), 38);
  e.put(21, 0, "Totals", 41);
  for (int k = 1; k <= 8; ++k) e.put(22, 24 + 6 * k, std::to_string(k), 0);
  e.put(22, 78, "9 ", 0);
  e.put(23, 0, "Use Cursor Keys or Tab to Move, press F1 to Clear, or F10 to Quit              ", 41);
  const char* names[] = {"Post Position",      "Box Preference", "Average Time", "Best Time",
                         "Recent Ability",     "Break",          "Early Speed",  "Middle Speed",
                         "Late Speed",         "Comments",       "Grade Rise",   "Grade Drop",
                         "Collision Avoidance"};
  for (int r = 0; r < 13; ++r) {
    std::string name = names[r];
    // Padded to the field's full width, because the blanks after a short name carry the field's
    // attribute too.
    name.resize(20, ' ');
    e.put(7 + r, 0, name, 37);
    e.put(7 + r, 21, "  1.0", 41);
    for (int c = 1; c <= 9; ++c) e.put(7 + r, 21 + 6 * c, "  0.0", 0);
  }
  // Must follow the loop above, which painted this cell in attribute 0 like its neighbours.
  e.put(7, 27, "  0.0", 41);  // "n01", the current field
  for (int k = 1; k <= 9; ++k) e.put(21, 21 + 6 * k, "  0.0", 41);
  // Row 24 lies below the 24-row form, in the base window.
  e.attrs[24] = std::vector<int>(80, 1);
  return e;
}

TEST(WorksheetLayout, FirstRunShowsEveryTextFieldAndBlankInPlace) {
  ScratchDir dir;
  WorksheetHarness h;
  h.terminal.add_key('x');  // closes the "created" box
  h.start();
  std::vector<Cell> shown;
  int cursor_row = -1, cursor_col = -1;
  forms::CursorShape shape = forms::CursorShape::Hidden;
  h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) {
    // The hook may be called again for later keys; only the first picture is kept, before any key
    // of the run has had an effect.
    if (!shown.empty()) return;
    shown = snapshot(t);
    cursor_row = t.cursor_row();
    cursor_col = t.cursor_col();
    shape = t.cursor_shape();
  });
  h.run({forms::key::kEsc});
  ASSERT_FALSE(shown.empty());

  // The title: the fixed start, then the maker's notice, within columns 2 to 77.
  std::string title_row;
  // Row 1 starts at cell 80. The cells hold code page 437 bytes, so they are gathered as they are
  // and converted together.
  for (int c = 0; c < 80; ++c) title_row += static_cast<char>(shown[80 + c].ch);
  const std::string title = forms::cp437_to_utf8(title_row.substr(2, 76));
  ASSERT_EQ(title.rfind("RACELOG version 2.0 *** ", 0), 0u) << title;
  // The fixed start is 24 characters long; what follows it, without the padding, is the notice.
  // Its text is left open and only has to be there.
  const std::string notice = title.substr(24, title.find_last_not_of(' ') + 1 - 24);
  EXPECT_FALSE(notice.empty());

  const ExpectedScreen e = first_run_screen(title.substr(0, title.find_last_not_of(' ') + 1));
  // Stops at ten differences, since one shifted row would otherwise report nearly all its cells.
  int differences = 0;
  for (int r = 0; r < forms::kScreenRows && differences < 10; ++r) {
    for (int c = 0; c < forms::kScreenCols && differences < 10; ++c) {
      const Cell cell = shown[r * 80 + c];
      const char32_t got =
          ExpectedScreen::decode(forms::cp437_to_utf8(std::string(1, static_cast<char>(cell.ch))))[0];
      if (got == e.rows[r][c] && cell.attr == colour(e.attrs[r][c])) continue;
      ++differences;
      ADD_FAILURE() << "row " << r << ", column " << c << ": character U+" << std::hex
                    << static_cast<uint32_t>(got) << " attribute 0x" << int{cell.attr} << ", expected U+"
                    << static_cast<uint32_t>(e.rows[r][c]) << " attribute 0x" << int{colour(e.attrs[r][c])};
    }
  }
  EXPECT_EQ(cursor_row, 7);
  EXPECT_EQ(cursor_col, 31);  // right-entry: the last position of "n01"
  EXPECT_NE(shape, forms::CursorShape::Hidden);
}

TEST(WorksheetLayout, FieldsInDefinitionOrderWithNamesOptionsAndBindings) {
  ScratchDir dir;
  WorksheetHarness h;
  h.terminal.add_key('x');
  h.start();
  forms::Form* form = h.sheet.form();
  // Thirteen rows of eleven fields, a name, a weight and nine cells, make 143; the nine totals
  // bring it to 152.
  ASSERT_EQ(form->field_count(), 152);
  EXPECT_EQ(form->options, 0x01C0);

  struct Expect {
    std::string name;
    int row, col, options, normal, current;
    bool exit_fn;
    // Null means that the binding is not compared, as for the totals.
    void* var;
  };
  std::vector<Expect> expected;
  for (int r = 0; r < 13; ++r) {
    // The order of these pushes is the expected field numbering, so name, weight and cells must
    // stay in this order within each row.
    expected.push_back({"", 7 + r, 0, 0x0004, 37, 9, false, h.sheet.record().name_field(r)});
    expected.push_back(
        {"n" + std::to_string(r) + "0", 7 + r, 21, 0x0825, 41, 9, true, &h.sheet.cell_value(r, 0)});
    for (int c = 1; c <= 9; ++c)
      expected.push_back({"n" + std::to_string(r) + std::to_string(c), 7 + r, 21 + 6 * c, 0x0825, 0, 41, true,
                          &h.sheet.cell_value(r, c)});
  }
  for (int k = 1; k <= 9; ++k)
    expected.push_back({"t" + std::to_string(k), 21, 21 + 6 * k, 0x0204, 41, 9, false, nullptr});

  for (int n = 0; n < 152; ++n) {
    SCOPED_TRACE("field " + std::to_string(n));
    const forms::Field& f = *form->field(n);
    const Expect& e = expected[n];
    EXPECT_EQ(f.name, e.name);
    EXPECT_EQ(f.row, e.row);
    EXPECT_EQ(f.col, e.col);
    // These two bits record what has happened to a field since it was defined, so they are masked
    // out and only the options it was given are compared.
    EXPECT_EQ(f.options & ~(forms::kFieldChanged | forms::kFieldValidated), e.options);
    EXPECT_EQ(f.normal_attr, e.normal);
    EXPECT_EQ(f.current_attr, e.current);
    EXPECT_EQ(static_cast<bool>(f.exit_fn), e.exit_fn);
    EXPECT_FALSE(static_cast<bool>(f.entry_fn));
    // An empty name marks the fields of the first column, which hold 20 characters of text; every
    // named field is numeric.
    EXPECT_EQ(f.picture, e.name.empty() ? std::string(20, 'X') : "###@#");
    EXPECT_EQ(f.type, e.name.empty() ? forms::kFieldTypeString : forms::kFieldTypeDouble);
    if (e.var) {
      EXPECT_EQ(f.var, e.var);
    }
  }

  // Names that differ only in length, and the numbers the run relies on.
  EXPECT_EQ(h.forms.f_namnum("n100", form), 111);
  // Names join row and column without a separator, so "n10" is row 1, column 0 and "n100" is row
  // 10, column 0. The number is 11 * row + 1 + column: 12 and 111 for these two, 142 for "n129",
  // the last before the totals.
  EXPECT_EQ(h.forms.f_namnum("n10", form), 12);
  EXPECT_STREQ(h.forms.f_numnam(2, form), "n01");
  EXPECT_STREQ(h.forms.f_numnam(143, form), "t1");
  EXPECT_STREQ(h.forms.f_numnam(142, form), "n129");
}

}  // namespace
}  // namespace racelog::app::testing
