#pragma once
// The doubles that the worksheet's numeric fields are bound to: a weight
// and nine ratings per factor row, and the nine totals.
//
// A weight cell's double is where that factor's weight lives: load_weights
// puts the loaded or default weight here, the form services store an edit
// here only when F10 ends the run, and save_weights writes the record from
// here. Everything else reads it: the grid takes its weight column from
// here before the run, and the record's weight bytes are filled from here
// only for the save. (During the run the grid's weight column follows each
// weight cell left; after Esc it differs from here on purpose, since the
// abandoned edits counted for the totals but are not stored.)
//
// The rating and total doubles exist because every numeric field needs its
// bound value; the form stores ratings into them at F10, and nothing reads
// them. The factor names live in the record's name fields (weights_record.h).
//
// The form keeps the addresses: the object must outlive the form and never
// move. All values start at 0.0.

#include "app/shared/weights_record.h"

namespace racelog::app {

inline constexpr int kColumns = 10;  // column 0 the weight, 1 to 9 the runners
inline constexpr int kRunners = 9;

class CellValues {
 public:
  CellValues() = default;
  CellValues(const CellValues&) = delete;
  CellValues& operator=(const CellValues&) = delete;

  double& cell(int row, int column) { return cells_[row][column]; }
  double weight(int row) const { return cells_[row][0]; }
  void set_weight(int row, double weight) { cells_[row][0] = weight; }
  double& total(int runner) { return totals_[runner]; }  // runner 1 to 9

 private:
  double cells_[kFactorCount][kColumns] = {};
  double totals_[kRunners + 1] = {};  // [1] to [9]
};

}  // namespace racelog::app
