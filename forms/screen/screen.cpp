/*
 * Holds the cells and records which of them took a new value since the flags were last cleared.
 * Single writes, text and fills all go through put, the one place that compares, stores and marks,
 * so the flags for cell, row and screen stay in step.
 */
#include "forms/screen/screen.h"

#include <algorithm>

namespace racelog::forms {

Screen::Screen() { mark_all_changed(); }

Cell Screen::cell(int row, int col) const {
  if (!contains(row, col)) return Cell{};
  return cells_[index(row)][index(col)];
}

void Screen::mark(int row, int col) {
  changed_[index(row)][index(col)] = true;
  row_changed_[index(row)] = true;
  any_changed_ = true;
}

void Screen::put(int row, int col, Cell cell) {
  if (!contains(row, col)) return;
  // Rewriting the same value marks nothing, but a cell changed and then changed back stays marked.
  if (cells_[index(row)][index(col)] == cell) return;
  cells_[index(row)][index(col)] = cell;
  mark(row, col);
}

void Screen::put_text(int row, int col, std::string_view cp437, uint8_t attr) {
  for (char c : cp437) put(row, col++, Cell{static_cast<uint8_t>(c), attr});
}

// A fill of 5 rows from row -2 covers rows 0 to 2; a rectangle wholly outside gives an empty range
// and writes nothing.
void Screen::fill(int row, int col, int rows, int cols, Cell cell) {
  int r0 = std::max(row, 0), r1 = std::min(row + rows, kScreenRows);
  int c0 = std::max(col, 0), c1 = std::min(col + cols, kScreenCols);
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) put(r, c, cell);
}

void Screen::set_cursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

void Screen::set_cursor_shape(CursorShape shape) { cursor_shape_ = shape; }

bool Screen::changed(int row, int col) const {
  return contains(row, col) && changed_[index(row)][index(col)];
}

void Screen::clear_changes() {
  for (auto& row : changed_) row.fill(false);
  row_changed_.fill(false);
  any_changed_ = false;
}

void Screen::mark_all_changed() {
  for (auto& row : changed_) row.fill(true);
  row_changed_.fill(true);
  any_changed_ = true;
}

}  // namespace racelog::forms
