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
// Eight colours: the text screen's colours with bright foregrounds bold;
// sixteen: its colours and their bright forms; 256: the palette colours
// nearest to the text screen's own (light grey #AAAAAA, not the terminal's
// idea of white), so that white stands out from light grey as it should.
CellLook cell_look(uint8_t attr, int colours);

// Whether the background of attribute byte `attr` is light (green, cyan,
// light grey and the bright colours but dark grey and light blue): one on
// which a dark cursor shows better than a light one.
bool light_background(uint8_t attr);

// The colour of a 256-colour palette (16 to 255) nearest to text-screen
// colour 0-15.
short nearest_palette_colour(int text_colour);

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
