#pragma once
// The screen model: the 25 x 80 text screen that windows and forms write and
// that a Terminal draws. It is the one meeting point between the form
// services and the terminal; nothing above it knows about escape sequences.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace racelog::forms {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// Terminals show the screen's rows from the top: 25 rows show it all, 24
// leave out the bottom row. A terminal of 23 rows (80 x 24 less a status
// line of tmux or GNU screen) leaves out row 22 as well, and shows row 23
// on its last row, one row up; the screen's layout keeps row 22 for what
// can go (the worksheet repeats its runner numbers there). Fewer rows are
// not enough.
inline constexpr int kFewestRows = 23;
inline constexpr int kRowLeftOutOfFewest = 22;

// The terminal row that shows screen row `row` when the terminal shows
// `shown_rows` rows; -1 when that row is not shown.
constexpr int terminal_row(int row, int shown_rows) {
  if (row < 0 || row >= kScreenRows) return -1;
  if (shown_rows <= kFewestRows) {
    if (row == kRowLeftOutOfFewest) return -1;
    if (row > kRowLeftOutOfFewest) --row;
  }
  return row < shown_rows ? row : -1;
}

// One character position: a code page 437 byte and a display attribute byte
// (background in the high four bits, foreground in the low four).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { Hidden, Normal, Block };

class Screen {
 public:
  // A blank screen (blanks in 0x07), every cell marked changed, the cursor
  // normal at 0,0.
  Screen();

  static bool contains(int row, int col) {
    return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
  }

  // Positions outside the screen read as a blank and ignore writes.
  Cell cell(int row, int col) const;
  void put(int row, int col, Cell cell);
  // Writes the bytes from `col` on, cut at the right edge.
  void put_text(int row, int col, std::string_view cp437, uint8_t attr);
  // Fills a rectangle, clipped to the screen.
  void fill(int row, int col, int rows, int cols, Cell cell);

  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  void set_cursor(int row, int col);
  void set_cursor_shape(CursorShape shape);

  // Change tracking. A cell is marked changed when a write gives it a new
  // value and stays marked until the terminal has drawn it (clear_changes).
  // Invariant: a row's flag is set whenever any of its cells is marked.
  bool changed(int row, int col) const;
  bool row_changed(int row) const { return row_changed_[index(row)]; }
  bool any_changed() const { return any_changed_; }
  void clear_changes();
  // Forces the next present to draw everything (after a resize, say).
  void mark_all_changed();

 private:
  // A row or column already known to lie on the screen, as an array index.
  static std::size_t index(int n) { return static_cast<std::size_t>(n); }
  void mark(int row, int col);

  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells_{};
  std::array<std::array<bool, kScreenCols>, kScreenRows> changed_{};
  std::array<bool, kScreenRows> row_changed_{};
  bool any_changed_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  CursorShape cursor_shape_ = CursorShape::Normal;
};

}  // namespace racelog::forms
