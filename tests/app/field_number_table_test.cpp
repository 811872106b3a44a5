// The field-number look-up on a form that lacks most of the worksheet's
// names: what it finds keeps its number, every name missing is -1 and gets
// its box, in look-up order, and the look-up goes on after each.

#include "app/field_number_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/message_box.h"
#include "app/support/worksheet_harness.h"

namespace racelog::app::testing {
namespace {

// The name in the box's text row ("Unable to read field <n01>" gives n01),
// or the row itself when it holds no such text.
std::string boxed_name(const forms::HeadlessTerminal& terminal) {
  const std::string row = terminal.row_text(13);
  const std::string lead = "Unable to read field <";
  const size_t at = row.find(lead);
  if (at == std::string::npos) return row;
  const size_t from = at + lead.size();
  return row.substr(from, row.find('>', from) - from);
}

TEST(FieldNumberTable, MissingNamesAreMinusOneEachWithItsBoxInOrder) {
  ScratchDir dir;
  WorksheetHarness h;
  ASSERT_TRUE(h.show_base_window());
  forms::Form* form = h.forms.fm_def(0, 0, 24, 80, 0, forms::Border::None);
  ASSERT_NE(form, nullptr);
  // Three of the worksheet's names, out of their usual order and places.
  double values[3] = {};
  const char* present[3] = {"t9", "n129", "n00"};
  for (int i = 0; i < 3; ++i) {
    forms::Field* field =
        h.forms.fld_def(i, 0, nullptr, 0, "###@#", forms::kFieldTypeDouble, &values[i], form);
    ASSERT_NE(field, nullptr);
    field->name = present[i];
  }

  std::vector<std::string> expected;
  char name[8];
  for (int r = 0; r < kFactorCount; ++r)
    for (int c = 0; c < kColumns; ++c) {
      std::snprintf(name, sizeof name, "n%d%d", r, c);
      if (std::string(name) != "n129" && std::string(name) != "n00") expected.push_back(name);
    }
  for (int k = 1; k < kRunners; ++k) expected.push_back("t" + std::to_string(k));

  std::vector<std::string> boxed;
  h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) { boxed.push_back(boxed_name(t)); });
  for (size_t i = 0; i < expected.size(); ++i) h.terminal.add_key('x');

  MessageBox box(h.forms);
  FieldNumberTable table;
  table.look_up(h.forms, form, box);

  EXPECT_EQ(boxed, expected);
  EXPECT_EQ(h.terminal.keys_left(), 0u);
  EXPECT_EQ(table.total(9), 0);
  EXPECT_EQ(table.cell(12, 9), 1);
  EXPECT_EQ(table.cell(0, 0), 2);
  for (int r = 0; r < kFactorCount; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if ((r == 0 && c == 0) || (r == 12 && c == 9)) continue;
      EXPECT_EQ(table.cell(r, c), -1) << r << c;
    }
  }
  for (int k = 1; k < kRunners; ++k) EXPECT_EQ(table.total(k), -1) << k;
}

}  // namespace
}  // namespace racelog::app::testing
