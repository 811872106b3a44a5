/*
 * Builds the sample form in one pass and reads back where the terminal shows its fields and
 * cursor. The constructor defines fields in the order the header's number helpers assume, binding
 * each to an array of the object, and leaves `form` null if any definition is refused. During a
 * run the cells' exit function logs the value and recomputes the totals through the form services.
 * The readers at the end dereference `form`, so they need a construction that succeeded.
 */
#include "sample_form.h"

#include <cstring>

namespace racelog::forms::testing {

namespace {

std::string cell_name(char kind, int a, int b = -1) {
  char name[16];
  if (b < 0) {
    std::snprintf(name, sizeof name, "%c%d", kind, a);
  } else {
    // Row 1, runner 2 gives "n12"; a weight passes 0 for the runner, giving "n10". Without b a
    // total is just "t1".
    std::snprintf(name, sizeof name, "%c%d%d", kind, a, b);
  }
  return name;
}

}  // namespace

SampleForm::SampleForm(OptionWord form_on, OptionWord form_off) {
  const char* defaults[kFactors] = {"Post Position", "Box Preference", "Average Time"};
  for (int r = 0; r < kFactors; ++r) {
    std::strcpy(names[r], defaults[r]);
    weights[r] = 1.0;
  }
  Form* f = screen_form();
  if (!f) return;
  // On goes before off, so an option named in both words ends up off.
  fs.sfm_opt(form_on, 1, f);
  fs.sfm_opt(form_off, 0, f);

  // Like the worksheet's cell_exit: records the cell's value as shown and
  // shows each runner's total.
  auto cell_exit = [this]() {
    Form* cf = fs.current_form();
    const int number = fs.current_field();
    double value = -1;
    fs.fld_get(&value, number, cf);
    char line[64];
    std::snprintf(line, sizeof line, "%s=%.1f", fs.f_numnam(number, cf), value);
    exits.push_back(line);
    // Totals are redone in full on each exit: weights of 1.0 with ratings 2, 3 and 4 show 9.
    for (int runner = 1; runner <= kRunners; ++runner) {
      double sum = 0, w = 0, v = 0;
      for (int r = 0; r < kFactors; ++r) {
        fs.fld_get(&w, weight_field(r), cf);
        fs.fld_get(&v, rating_field(r, runner), cf);
        sum += w * v;
      }
      fs.fld_upd(&sum, total_field(runner), cf);
    }
    return 1;
  };

  // Definition order sets the field numbers: row 1 holds name 4, weight 5 and ratings 6 and 7; the
  // totals follow as 12 and 13.
  for (int r = 0; r < kFactors; ++r) {
    const int row = kFirstRow + r;
    Field* name = fs.fld_def(row, 0, nullptr, 0, fs.def_pic('X', 20), kFieldTypeString, names[r], f);
    if (!name) return;
    name->normal_attr = 37;
    name->current_attr = 9;
    fs.sf_opt(kNameOptionsOff, 0, name);

    Field* weight = fs.fld_def(row, 21, nullptr, 21, "###@#", kFieldTypeDouble, &weights[r], f);
    if (!weight) return;
    weight->normal_attr = 41;
    weight->current_attr = 9;
    fs.sf_opt(kWeightOptionsOn, 1, weight);
    fs.sf_opt(kWeightOptionsOff, 0, weight);
    weight->exit_fn = cell_exit;
    weight->name = cell_name('n', r, 0);

    const Field* templ = weight;
    for (int runner = 1; runner <= kRunners; ++runner) {
      const int col = 21 + 6 * runner;
      Field* cell =
          fs.fld_tdef(templ, row, col, nullptr, col, "###@#", kFieldTypeDouble, &ratings[r][runner - 1], f);
      if (!cell) return;
      // Set before this cell becomes the template for the next runner's.
      if (runner == 1) {
        cell->normal_attr = 0;
        cell->current_attr = 41;
      }
      cell->name = cell_name('n', r, runner);
      templ = cell;
    }
  }
  const Field* templ = nullptr;
  for (int runner = 1; runner <= kRunners; ++runner) {
    const int col = 21 + 6 * runner;
    Field* total =
        templ ? fs.fld_tdef(templ, kTotalsRow, col, nullptr, col, "###@#", kFieldTypeDouble,
                            &totals[runner - 1], f)
              : fs.fld_def(kTotalsRow, col, nullptr, col, "###@#", kFieldTypeDouble, &totals[runner - 1], f);
    if (!total) return;
    if (!templ) {
      total->normal_attr = 41;
      total->current_attr = 9;
      fs.sf_opt(kTotalOptionsOn, 1, total);
      fs.sf_opt(kTotalOptionsOff, 0, total);
    }
    total->name = cell_name('t', runner);
    templ = total;
  }
  if (!fs.ftxt_def(21, 0, "Totals", 41, f)) return;
  // Last, so that an early return above leaves `form` null.
  form = f;
}

uint8_t SampleForm::shown_attr(int number) const {
  const Field* f = form->field(number);
  return term.attr(form->screen_row(*f), form->screen_col(*f));
}

int SampleForm::cursor_field() const {
  for (int n = 0; n < form->field_count(); ++n) {
    const Field* f = form->field(n);
    const int col = form->screen_col(*f);
    // The end column is exclusive: a field at 27 of width 5 covers 27 to 31.
    if (form->screen_row(*f) == term.cursor_row() && term.cursor_col() >= col &&
        term.cursor_col() < col + f->width())
      return n;
  }
  return -1;
}

int SampleForm::cursor_pos() const {
  const int n = cursor_field();
  return n < 0 ? -1 : term.cursor_col() - form->screen_col(*form->field(n));
}

}  // namespace racelog::forms::testing
