/*
 * Adds up weight times rating for a runner: weights 2.0 and 0.5 with ratings 3.0 and 4.0, all
 * other products zero, total 8.0.
 */
#include "app/worksheet_grid.h"

namespace racelog::app {

void WorksheetGrid::take_weights(const CellValues& values) {
  for (int r = 0; r < kFactorCount; ++r) grid_[r][0] = values.weight(r);
}

double WorksheetGrid::total(int runner) const {
  double sum = 0.0;
  for (int i = 0; i < kFactorCount; ++i) sum += grid_[i][0] * grid_[i][runner];
  return sum;
}

void WorksheetGrid::clear_ratings() {
  for (int r = 0; r < kFactorCount; ++r)
    for (int c = 1; c < kColumns; ++c) grid_[r][c] = 0.0;
}

}  // namespace racelog::app
