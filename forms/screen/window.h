#pragma once
// A window: a rectangle of the screen with an optional border, a text area
// inside it, and optionally a copy of the cells it covers (save-under) so
// that removing it brings them back. The caller owns the Window; Display
// defines, shows and removes it (defs_wn, set_wn, unset_wn).

#include <vector>

#include "forms/screen/screen.h"

namespace racelog::forms {

enum class Border { None, Single, Double };

struct Window {
  // Definition (set by defs_wn, then the caller sets attributes and flag).
  // row, col, rows and cols are the outer rectangle, border included. With a
  // border the text area is one row and one column in from each edge, plus a
  // margin of `margin` columns on the left and on the right.
  int row = 0;
  int col = 0;
  int rows = 0;
  int cols = 0;
  Border border = Border::None;
  int margin = 0;
  int attr = 0;         // logical attribute of the text area
  int border_attr = 0;  // logical attribute of the border
  bool save_under = false;
  bool defined = false;

  // State. The cursor is in text-area coordinates, 0 <= cursor_row <
  // text_rows(), 0 <= cursor_col <= text_cols() (at text_cols() the next
  // character goes to the next line). `saved` holds rows * cols cells, row by
  // row, while the window is shown with save_under, and is empty otherwise.
  bool shown = false;
  int cursor_row = 0;
  int cursor_col = 0;
  std::vector<Cell> saved;

  int frame() const { return border == Border::None ? 0 : 1; }
  int text_row() const { return row + frame(); }
  int text_col() const { return col + frame() + margin; }
  int text_rows() const { return rows - 2 * frame(); }
  int text_cols() const { return cols - 2 * (frame() + margin); }
};

}  // namespace racelog::forms
