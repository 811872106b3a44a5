#pragma once
// A terminal without a terminal, for tests: keys come from a script, and what
// the form services drew is kept as cells that a test can read.

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "forms/screen/screen.h"
#include "forms/screen/terminal.h"

namespace racelog::forms {

class HeadlessTerminal : public Terminal {
 public:
  // Called with the terminal and the key just before read_key returns it, so a
  // test can look at the screen as the user saw it when pressing that key.
  using KeyHook = std::function<void(HeadlessTerminal&, int key)>;

  explicit HeadlessTerminal(int rows = kScreenRows);

  // The script of keys, read in order; read_key returns 0 once it is used up.
  void add_key(int key);
  void add_keys(std::initializer_list<int> keys);
  // Every byte of `text` as a character key.
  void add_text(std::string_view text);
  size_t keys_left() const { return keys_.size(); }
  void set_key_hook(KeyHook hook) { hook_ = std::move(hook); }

  void set_monochrome(bool on) { monochrome_ = on; }

  // Terminal
  void present(Screen& screen) override;
  int read_key() override;
  void bell() override { ++bells_; }
  bool monochrome() const override { return monochrome_; }
  int rows() const override { return rows_; }
  int cols() const override { return kScreenCols; }

  // What has been drawn (as of the last present), by screen row; a row the
  // terminal does not show (terminal_row) reads as blanks.
  Cell cell(int row, int col) const;
  uint8_t ch(int row, int col) const { return cell(row, col).ch; }
  uint8_t attr(int row, int col) const { return cell(row, col).attr; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  // A row as UTF-8 (through the code page 437 table) or as its raw bytes;
  // `col` and `count` pick a stretch of it.
  std::string row_text(int row, int col = 0, int count = kScreenCols) const;
  std::string row_cp437(int row, int col = 0, int count = kScreenCols) const;

  int bell_count() const { return bells_; }
  // Cells drawn over all presents: what a real terminal would have redrawn.
  long cells_drawn() const { return cells_drawn_; }
  // Presents so far: each one a terminal update of its own on a real terminal.
  long presents() const { return presents_; }

 private:
  Screen shown_;  // the terminal's own copy of what it shows
  std::deque<int> keys_;
  KeyHook hook_;
  int rows_;
  bool monochrome_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  CursorShape cursor_shape_ = CursorShape::Normal;
  int bells_ = 0;
  long cells_drawn_ = 0;
  long presents_ = 0;
};

}  // namespace racelog::forms
