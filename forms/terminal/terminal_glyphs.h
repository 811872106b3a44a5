#pragma once
// How the terminal shows a code page 437 byte: as its Unicode glyph where
// the locale can show it in one column, else as a line-drawing or ASCII
// stand-in.

#include <curses.h>

#include <cstdint>

namespace racelog::forms {

// Which bytes the current locale can show as their glyphs.
struct DrawableGlyphs {
  bool drawable[256] = {};
  // Fills the table for the locale that is set now.
  void measure();
};

// A drawable stand-in for a byte when the locale cannot show its glyph.
chtype fallback_glyph(uint8_t b);

}  // namespace racelog::forms
