/*
 * Plays back a queue of keys and mirrors changed cells into a screen of its own. present clears
 * the caller's marks after copying, so the next one counts only newer changes. The row readers go
 * through cell, which blanks hidden rows.
 */
#include "forms/terminal/headless_terminal.h"

#include "forms/screen/cp437.h"

namespace racelog::forms {

HeadlessTerminal::HeadlessTerminal(int rows) : rows_(rows) {}

void HeadlessTerminal::add_key(int key) { keys_.push_back(key); }

void HeadlessTerminal::add_keys(std::initializer_list<int> keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void HeadlessTerminal::add_text(std::string_view text) {
  // Through uint8_t byte 0x82 becomes 130; a signed char would give -126, which reads as a scan
  // code.
  for (char c : text) keys_.push_back(static_cast<uint8_t>(c));
}

void HeadlessTerminal::present(Screen& screen) {
  ++presents_;
  for (int r = 0; r < kScreenRows; ++r) {
    if (!screen.row_changed(r) || terminal_row(r, rows_) < 0) continue;
    for (int c = 0; c < kScreenCols; ++c) {
      if (!screen.changed(r, c)) continue;
      shown_.put(r, c, screen.cell(r, c));
      ++cells_drawn_;
    }
  }
  cursor_row_ = screen.cursor_row();
  cursor_col_ = screen.cursor_col();
  cursor_shape_ = screen.cursor_shape();
  screen.clear_changes();
}

int HeadlessTerminal::read_key() {
  if (keys_.empty()) return 0;
  int key = keys_.front();
  keys_.pop_front();
  // The key is already off the queue, so keys_left() called from the hook does not count it.
  if (hook_) hook_(*this, key);
  return key;
}

Cell HeadlessTerminal::cell(int row, int col) const {
  if (terminal_row(row, rows_) < 0) return Cell{};
  return shown_.cell(row, col);
}

std::string HeadlessTerminal::row_cp437(int row, int col, int count) const {
  std::string out;
  // Stops at the right edge: col 70 with count 20 gives 10 characters.
  for (int c = col; c < col + count && c < kScreenCols; ++c) out += static_cast<char>(ch(row, c));
  return out;
}

std::string HeadlessTerminal::row_text(int row, int col, int count) const {
  return cp437_to_utf8(row_cp437(row, col, count));
}

}  // namespace racelog::forms
