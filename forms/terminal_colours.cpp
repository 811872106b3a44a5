#include "forms/terminal_colours.h"

#include <curses.h>

namespace racelog::forms {
namespace {

// The text screen's colour numbers 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey) as curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

CellLook cell_look(uint8_t attr, int colours) {
  CellLook look;
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  if (colours == 0) {
    // The monochrome adapter's attributes: a lit background is reverse video,
    // a bright foreground bold, foreground 1 on black underlined.
    look.reverse = (bg & 0x07) != 0;
    look.bold = (fg & 0x08) != 0;
    look.underline = (bg & 0x07) == 0 && (fg & 0x07) == 1;
    return look;
  }
  look.coloured = true;
  look.fg = kCursesColour[fg & 7];
  look.bg = kCursesColour[bg & 7];
  if (colours >= 16) {
    if (fg & 0x08) look.fg += 8;
    if (bg & 0x08) look.bg += 8;
  } else if (fg & 0x08) {
    look.bold = true;  // eight colours: bright foregrounds as bold
  }
  return look;
}

short ColourPairs::pair(short fg, short bg) {
  const int key = fg << 8 | bg;
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return it->second;
  if (next_ >= COLOR_PAIRS || next_ >= 0x7FFF) return 0;
  const short made = next_++;
  init_pair(made, fg, bg);
  pairs_[key] = made;
  return made;
}

}  // namespace racelog::forms
