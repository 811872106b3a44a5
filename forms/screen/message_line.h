#pragma once
// The message line: the bottom row of the screen (row 24, or 23 on a terminal
// of 24 rows), all 80 columns, logical attribute 6, which saves the cells
// beneath it while a message shows.

#include <string_view>

#include "forms/screen/window.h"

namespace racelog::forms {

class Display;

class MessageLine {
 public:
  static constexpr int kAttribute = 6;

  // Shows `text` (code page 437, cut at 80 columns) from column 0 on a
  // cleared line. A message already showing is replaced; the cells saved
  // beneath it are kept.
  void show(Display& display, std::string_view text);
  // Removes the message and restores the cells beneath it.
  void clear(Display& display);
  bool shown() const { return window_.shown; }

 private:
  Window window_;
};

}  // namespace racelog::forms
