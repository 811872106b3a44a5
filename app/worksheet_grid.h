#pragma once
// The worksheet's arithmetic: 13 factor rows of 10 doubles, the weight in
// column 0 and the ratings of runners 1 to 9 in columns 1 to 9. It is the
// only source of the totals. Its weight column is taken from the weight
// cells' values once they are loaded (cell_values.h) and then follows each
// cell left; its ratings start at 0.0. Nothing here touches the screen.

#include "app/cell_values.h"

namespace racelog::app {

class WorksheetGrid {
 public:
  double at(int row, int column) const { return grid_[row][column]; }
  void set(int row, int column, double value) { grid_[row][column] = value; }

  // The weight column from the weight cells' values.
  void take_weights(const CellValues& values);
  // Runner k's total: the sum over the rows, in row order, of weight times
  // rating, the running sum a double after each row.
  double total(int runner) const;
  // Every rating to 0.0; the weights stay.
  void clear_ratings();

 private:
  double grid_[kFactorCount][kColumns] = {};
};

}  // namespace racelog::app
