#include "forms/terminal/terminal_colours.h"

#include <curses.h>

#include <array>
#include <cmath>

namespace racelog::forms {
namespace {

// The text screen's colour numbers 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey) as curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The text screen's sixteen colours as red, green and blue.
constexpr uint32_t kTextModeRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The colours 16 to 255 of a 256-colour terminal as red, green and blue: a
// 6 x 6 x 6 cube, then 24 greys. Colours 0 to 15 are left out, because each
// terminal shows them in colours of its own choosing.
uint32_t palette_rgb(int colour) {
  if (colour >= 232) {
    const uint32_t grey = static_cast<uint32_t>(8 + 10 * (colour - 232));
    return grey << 16 | grey << 8 | grey;
  }
  constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int i = colour - 16;
  return kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
}

uint32_t squared_distance(uint32_t a, uint32_t b) {
  uint32_t sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

// Relative luminance (0 black to 1 white) of a colour given as red, green
// and blue, as contrast ratios are reckoned.
double luminance(uint32_t rgb) {
  auto linear = [](uint32_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

}  // namespace

bool light_background(uint8_t attr) {
  // Above this a dark mark stands out more than a light one: the luminance
  // at which the two cursor colours (cursor_look.h) contrast equally.
  constexpr double kLight = 0.19;
  return luminance(kTextModeRgb[attr >> 4 & 0x0F]) > kLight;
}

short nearest_palette_colour(int text_colour) {
  static const auto nearest = [] {
    std::array<short, 16> table{};
    for (int t = 0; t < 16; ++t) {
      short best = 16;
      for (int c = 17; c < 256; ++c)
        if (squared_distance(palette_rgb(c), kTextModeRgb[t]) <
            squared_distance(palette_rgb(best), kTextModeRgb[t]))
          best = static_cast<short>(c);
      table[static_cast<size_t>(t)] = best;
    }
    return table;
  }();
  return nearest[text_colour & 0x0F];
}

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
  if (colours >= 256) {
    look.fg = nearest_palette_colour(fg);
    look.bg = nearest_palette_colour(bg);
    return look;
  }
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
