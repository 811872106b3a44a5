// The worksheet's run and its arithmetic: the field-number look-up, F1 bound
// to the clear question, and the totals that follow every cell the cursor
// leaves. The callbacks run inside the form services' run and read a cell's
// text as shown (fld_get): the bound values change only at F10.

#include <cstdio>
#include <cstring>
#include <string>

#include "app/worksheet.h"
#include "forms/screen/key_codes.h"

namespace racelog::app {

namespace {

constexpr int kStartField = 2;  // "n01", the first runner's rating of the first factor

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

int Worksheet::run_worksheet() {
  char name[8];
  for (int r = 0; r < kFactorCount; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      std::snprintf(name, sizeof name, "n%d%d", r, c);
      cell_fields_[r][c] = static_cast<int16_t>(forms_.f_namnum(name, form_));
      if (cell_fields_[r][c] == -1) show_message("\nUnable to read field <%s>\n", name);
    }
  }
  for (int k = 1; k <= kRunners; ++k) {
    std::snprintf(name, sizeof name, "t%d", k);
    total_fields_[k] = static_cast<int16_t>(forms_.f_namnum(name, form_));
    if (total_fields_[k] == -1) show_message("\nUnable to read field <%s>\n", name);
  }

  // F1 asks the clear question instead of showing the form services' help.
  forms_._cpfitbl(forms::key::kF1, nullptr, forms_.key_table());
  forms_._cpfitbl(forms::key::kF1, [this] { return clear_ratings(); }, forms_.key_table());

  return forms_.fm_proc(kStartField, form_);
}

int Worksheet::cell_exit() {
  forms::Form* form = forms_.current_form();
  const int number = forms_.current_field();
  const char* name = forms_.f_numnam(number, form);
  int row = 0;
  int column = 0;
  if (!name || !parse_cell_name(name, row, column)) return 1;
  double value = 0.0;
  if (!forms_.fld_get(&value, number, form)) return 1;
  grid_[row][column] = value;
  if (column == 0) {
    for (int k = 1; k <= kRunners; ++k) show_total(k);
  } else {
    show_total(column);
  }
  return 1;
}

void Worksheet::show_total(int runner) {
  double sum = 0.0;
  for (int i = 0; i < kFactorCount; ++i) sum += grid_[i][0] * grid_[i][runner];
  if (forms_.fld_upd(&sum, total_fields_[runner], form_)) return;
  // The sum does not fit five columns: mark the total rather than leave an
  // earlier sum standing as if it were this one. The field itself keeps
  // its last value that fits; the next sum that fits replaces the mark.
  const forms::Field* field = form_ ? form_->field(total_fields_[runner]) : nullptr;
  if (!field || !form_->shown) return;
  forms_.display().put_text(form_->screen_row(*field), form_->screen_col(*field),
                            std::string(static_cast<size_t>(field->width()), '*'),
                            field->normal_attr);
}

int Worksheet::clear_ratings() {
  const int key = show_message("\nClear all numeric fields to zero? (Y/N)\n");
  if (key != 'y' && key != 'Y') return 1;
  const double zero = 0.0;
  for (int k = 1; k <= kRunners; ++k) {
    forms_.fld_upd(&zero, total_fields_[k], form_);
    for (int i = 0; i < kFactorCount; ++i) {
      grid_[i][k] = 0.0;
      forms_.fld_upd(&zero, cell_fields_[i][k], form_);
    }
  }
  return 1;
}

}  // namespace racelog::app
