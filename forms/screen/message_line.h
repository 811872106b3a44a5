#pragma once
// The message line: the bottom row of the screen (row 24, or 23 on a terminal
// of 24 or 23 rows, which shows row 23 on its last row), all 80 columns, logical attribute 6, which saves the
// cells beneath it while a message shows. It belongs to the display, which shows and clears it
// (Display::show_message_line, clear_message_line); this is its window and its state, and knows nothing of
// the display.

#include "forms/screen/window.h"

namespace racelog::forms {

struct MessageLine {
  static constexpr int kAttribute = 6;

  // Defined and shown while a message shows; the cells beneath it are
  // saved in it.
  Window window;

  bool shown() const { return window.shown; }
};

}  // namespace racelog::forms
