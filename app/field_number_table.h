#pragma once
// The field numbers of the worksheet's cells by row and column, and of its
// totals by runner, looked up by name once before the form is run; -1 marks
// a name the form does not have (an update of it then fails quietly in the
// form services).

#include <cstdint>

#include "app/cell_values.h"
#include "app/message_box.h"
#include "forms/run/form_services.h"

namespace racelog::app {

class FieldNumberTable {
 public:
  // Looks up "n<row><column>" for every cell, rows and columns in order,
  // then "t1" to "t9"; a name not found is reported in a box and the
  // look-up goes on.
  void look_up(forms::FormServices& forms, forms::Form* form, MessageBox& box);

  int16_t cell(int row, int column) const { return cells_[row][column]; }
  int16_t total(int runner) const { return totals_[runner]; }

 private:
  int16_t cells_[kFactorCount][kColumns] = {};
  int16_t totals_[kRunners + 1] = {};  // [1] to [9]
};

}  // namespace racelog::app
