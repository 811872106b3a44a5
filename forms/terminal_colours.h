#pragma once
// How a display attribute byte of the text screen (background in the high
// four bits, foreground in the low four) is shown on a terminal with a given
// number of colours.

#include <cstdint>
#include <map>

namespace racelog::forms {

// The curses attributes and colours that show one attribute byte.
struct CellLook {
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool coloured = false;  // fg and bg hold curses colour numbers
  short fg = 0;
  short bg = 0;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// `colours` is the terminal's colour count, 0 for a terminal without colours.
CellLook cell_look(uint8_t attr, int colours);

// Curses colour pairs, one per foreground and background, made as they are
// first needed (while a curses screen is current).
class ColourPairs {
 public:
  // The pair for fg on bg; 0 (the terminal's default colours) once curses has
  // no more pairs to give.
  short pair(short fg, short bg);

 private:
  std::map<int, short> pairs_;  // fg << 8 | bg -> pair
  short next_ = 1;
};

}  // namespace racelog::forms
