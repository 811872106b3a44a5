/*
 * Fills the table by building each field's name from its indices and asking the form services for
 * its number.
 */
#include "app/field_number_table.h"

#include <cstdio>

namespace racelog::app {

void FieldNumberTable::look_up(forms::FormServices& forms, forms::Form* form, MessageBox& box) {
  char name[8];
  for (int r = 0; r < kFactorCount; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      // The column stays below 10, so the last digit is the column: n110 is row 11, column 0.
      std::snprintf(name, sizeof name, "n%d%d", r, c);
      cells_[r][c] = static_cast<int16_t>(forms.f_namnum(name, form));
      if (cells_[r][c] == -1) box.show_message("\nUnable to read field <%s>\n", name);
    }
  }
  for (int k = 1; k <= kRunners; ++k) {
    std::snprintf(name, sizeof name, "t%d", k);
    totals_[k] = static_cast<int16_t>(forms.f_namnum(name, form));
    if (totals_[k] == -1) box.show_message("\nUnable to read field <%s>\n", name);
  }
}

}  // namespace racelog::app
