/*
 * Shows the rebuild's text in a window laid over the base window and reads answers from the
 * keyboard in that same window. Writing and reading both fetch it through window(), which sets it
 * up on first use, so neither needs an earlier call. They share its cursor, so an answer begins
 * where the question's text ended.
 */
#include "app/window_console.h"

#include <algorithm>

namespace racelog::app {

namespace {

// One v_printf writes at most this much.
constexpr size_t kChunk = forms::FormServices::kMaxPrintf;

}  // namespace

forms::Window& WindowConsole::window() {
  if (!window_.shown) {
    const int shown = forms_.screen_rows();
    const int rows =
        shown <= forms::kFewestRows ? forms::kRowLeftOutOfFewest : std::min(shown, forms::kScreenRows);
    if (forms_.defs_wn(window_, 0, 0, rows, forms::kScreenCols, forms::Border::None)) {
      window_.attr = forms_.base_window().attr;
      window_.border_attr = window_.attr;
      forms_.set_wn(window_);
    }
  }
  // If the window could not be defined, text goes to the base window and the next call tries
  // again.
  return window_.shown ? window_ : forms_.base_window();
}

void WindowConsole::write(std::string_view text) {
  forms::Window& w = window();
  const bool new_line = text.find('\n') != std::string_view::npos;
  while (!text.empty()) {
    const size_t n = std::min(text.size(), kChunk);
    // The precision bounds the read, as a string_view need not end in NUL.
    forms_.v_printf(w, "%.*s", static_cast<int>(n), text.data());
    text.remove_prefix(n);
  }
  const auto now = std::chrono::steady_clock::now();
  if (!new_line && now - last_drawn_ < kRefreshInterval) return;
  forms_.refresh();
  last_drawn_ = now;
}

bool WindowConsole::read_line(std::string& line) {
  line.clear();
  forms::Window& w = window();
  // The answer stays on the row where it began, so Backspace never has to
  // climb back to an earlier row.
  const int room = std::max(0, w.text_cols() - 1 - w.cursor_col);
  forms_.csr_show();
  bool got_line = false;
  for (;;) {
    const int key = forms_.read_key();
    // The line keeps what was typed so far, though the result is false.
    if (key == forms::key::kNone) break;
    if (key == forms::key::kEnter) {
      forms_.v_printf(w, "\n");
      got_line = true;
      break;
    }
    if (key == forms::key::kBackspace) {
      if (line.empty()) {
        forms_.bell();
        continue;
      }
      line.pop_back();
      // Step back, blank the character, then step back again because printing the blank moved the
      // cursor on.
      --w.cursor_col;
      forms_.v_printf(w, " ");
      --w.cursor_col;
      forms_.csr_move(w.text_row() + w.cursor_row, w.text_col() + w.cursor_col);
      continue;
    }
    const bool character = key >= ' ' && key <= 255 && key != 127;
    // With 80 text columns and a start at column 30, room is 49, so the cursor stops at column 79.
    if (!character || static_cast<int>(line.size()) >= room) {
      forms_.bell();
      continue;
    }
    line.push_back(static_cast<char>(key));
    forms_.v_printf(w, "%c", key);
  }
  forms_.csr_hide();
  forms_.refresh();
  return got_line;
}

}  // namespace racelog::app
