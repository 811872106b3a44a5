#include "app/worksheet_totals.h"

#include <cstring>
#include <string>

namespace racelog::app {

namespace {

// Row and column from a cell name: "n" + row + column, "n124" being row 12,
// column 4. False for any other shape.
bool parse_cell_name(const char* name, int& row, int& column) {
  const size_t len = std::strlen(name);
  if (name[0] != 'n' || (len != 3 && len != 4)) return false;
  for (size_t i = 1; i < len; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  column = name[len - 1] - '0';
  row = len == 3 ? name[1] - '0' : (name[1] - '0') * 10 + (name[2] - '0');
  return row < kFactorCount;
}

}  // namespace

int WorksheetTotals::cell_exit() {
  forms::Form* form = forms_.current_form();
  const int number = forms_.current_field();
  const char* name = forms_.f_numnam(number, form);
  int row = 0;
  int column = 0;
  if (!name || !parse_cell_name(name, row, column)) return 1;
  double value = 0.0;
  if (!forms_.fld_get(&value, number, form)) return 1;
  grid_.set(row, column, value);
  if (column == 0) {
    for (int k = 1; k <= kRunners; ++k) show_total(k);
  } else {
    show_total(column);
  }
  return 1;
}

void WorksheetTotals::show_total(int runner) {
  const double sum = grid_.total(runner);
  forms::Form* form = screen_.form();
  if (forms_.fld_upd(&sum, fields_.total(runner), form)) return;
  // The sum does not fit five columns: mark the total rather than leave an
  // earlier sum standing as if it were this one. The field itself keeps
  // its last value that fits; the next sum that fits replaces the mark.
  forms_.fld_stars(fields_.total(runner), form);
}

int WorksheetTotals::clear_ratings() {
  const int key = box_.show_message("\nClear all numeric fields to zero? (Y/N)\n");
  if (key != 'y' && key != 'Y') return 1;
  grid_.clear_ratings();
  forms::Form* form = screen_.form();
  const double zero = 0.0;
  for (int k = 1; k <= kRunners; ++k) {
    forms_.fld_upd(&zero, fields_.total(k), form);
    for (int i = 0; i < kFactorCount; ++i) forms_.fld_upd(&zero, fields_.cell(i, k), form);
  }
  return 1;
}

}  // namespace racelog::app
