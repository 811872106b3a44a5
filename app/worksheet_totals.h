#pragma once
// The grid and the totals that follow it on the form: the field-exit
// function of every weight and rating cell copies the cell's value as shown
// into the grid and shows the totals that depend on it; F1 clears every
// rating and total after asking. Both run inside the form services' run and
// read a cell's text as shown (fld_get): the bound values change only at
// F10.

#include "app/field_number_table.h"
#include "app/message_box.h"
#include "app/worksheet_grid.h"
#include "app/worksheet_screen.h"
#include "forms/run/form_services.h"

namespace racelog::app {

class WorksheetTotals {
 public:
  // `fields` is filled before the form is run; `screen` holds the form.
  WorksheetTotals(forms::FormServices& forms, const WorksheetScreen& screen, const FieldNumberTable& fields,
                  MessageBox& box)
      : forms_(forms), screen_(screen), fields_(fields), box_(box) {}
  WorksheetTotals(const WorksheetTotals&) = delete;
  WorksheetTotals& operator=(const WorksheetTotals&) = delete;

  WorksheetGrid& grid() { return grid_; }
  const WorksheetGrid& grid() const { return grid_; }

  // The field-exit function of the weight and rating cells and the key
  // function bound to F1. Both return 1 (go on).
  int cell_exit();
  int clear_ratings();
  // Recomputes runner k's total and shows it; a sum too wide for its five
  // columns shows as stars.
  void show_total(int runner);

 private:
  forms::FormServices& forms_;
  const WorksheetScreen& screen_;
  const FieldNumberTable& fields_;
  MessageBox& box_;
  WorksheetGrid grid_;
};

}  // namespace racelog::app
