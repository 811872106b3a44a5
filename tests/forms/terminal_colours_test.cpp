// How display attribute bytes look on terminals of 0, 8, 16 and 256 colours.

#include "forms/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace racelog::forms {
namespace {

// The text screen's sixteen colours and the 256-palette colours nearest to
// them: the 6 x 6 x 6 cube (levels 0, 95, 135, 175, 215, 255) or the grey
// ramp (8, 18, ..., 238), never the first sixteen, which each terminal
// paints as it likes.
TEST(TerminalColours, TextScreenColoursTakeTheNearestPaletteColours) {
  struct Case {
    int text_colour;
    const char* name;
    short palette;  // and its red, green and blue, for the reader
  } cases[] = {
      {0, "black #000000", 16},            // #000000
      {1, "blue #0000AA", 19},             // #0000AF
      {2, "green #00AA00", 34},            // #00AF00
      {3, "cyan #00AAAA", 37},             // #00AFAF
      {4, "red #AA0000", 124},             // #AF0000
      {5, "magenta #AA00AA", 127},         // #AF00AF
      {6, "brown #AA5500", 130},           // #AF5F00
      {7, "light grey #AAAAAA", 248},      // #A8A8A8
      {8, "dark grey #555555", 240},       // #585858
      {9, "light blue #5555FF", 63},       // #5F5FFF
      {10, "light green #55FF55", 83},     // #5FFF5F
      {11, "light cyan #55FFFF", 87},      // #5FFFFF
      {12, "light red #FF5555", 203},      // #FF5F5F
      {13, "light magenta #FF55FF", 207},  // #FF5FFF
      {14, "yellow #FFFF55", 227},         // #FFFF5F
      {15, "white #FFFFFF", 231},          // #FFFFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nearest_palette_colour(c.text_colour), c.palette);
  }
}

TEST(TerminalColours, EachColourCountKeepsItsOwnLook) {
  // Curses colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
  // 6 cyan, 7 white, 8-15 their bright forms.
  struct Case {
    int colours;
    uint8_t attr;
    CellLook look;
  } cases[] = {
      // No colours: the monochrome adapter's column.
      {0, 0x07, {}},
      {0, 0x0F, {.bold = true}},
      {0, 0x70, {.reverse = true}},
      {0, 0x30, {.reverse = true}},
      {0, 0x01, {.underline = true}},
      {0, 0x09, {.bold = true, .underline = true}},
      // Eight colours: bright foregrounds bold, backgrounds without their bright bit.
      {8, 0x07, {.coloured = true, .fg = 7, .bg = 0}},
      {8, 0x0B, {.bold = true, .coloured = true, .fg = 6, .bg = 0}},
      {8, 0x17, {.coloured = true, .fg = 7, .bg = 4}},
      {8, 0x30, {.coloured = true, .fg = 0, .bg = 6}},
      {8, 0x04, {.coloured = true, .fg = 1, .bg = 0}},
      {8, 0xC6, {.coloured = true, .fg = 3, .bg = 1}},
      // Sixteen (and 88): bright forms as colours of their own.
      {16, 0x0B, {.coloured = true, .fg = 14, .bg = 0}},
      {16, 0x0C, {.coloured = true, .fg = 9, .bg = 0}},
      {16, 0x0F, {.coloured = true, .fg = 15, .bg = 0}},
      {16, 0x9E, {.coloured = true, .fg = 11, .bg = 12}},
      {88, 0x07, {.coloured = true, .fg = 7, .bg = 0}},
      // 256: the nearest palette colours, no bold.
      {256, 0x07, {.coloured = true, .fg = 248, .bg = 16}},
      {256, 0x0F, {.coloured = true, .fg = 231, .bg = 16}},
      {256, 0x30, {.coloured = true, .fg = 16, .bg = 37}},
      {256, 0x17, {.coloured = true, .fg = 248, .bg = 19}},
      {256, 0x04, {.coloured = true, .fg = 124, .bg = 16}},
      {256, 0x0B, {.coloured = true, .fg = 87, .bg = 16}},
      {256, 0x0C, {.coloured = true, .fg = 203, .bg = 16}},
      {256, 0xE1, {.coloured = true, .fg = 19, .bg = 227}},
  };
  for (const Case& c : cases) {
    char trace[40];
    std::snprintf(trace, sizeof trace, "%d colours, attribute 0x%02X", c.colours, c.attr);
    SCOPED_TRACE(trace);
    const CellLook got = cell_look(c.attr, c.colours);
    EXPECT_EQ(got.bold, c.look.bold);
    EXPECT_EQ(got.reverse, c.look.reverse);
    EXPECT_EQ(got.underline, c.look.underline);
    EXPECT_EQ(got.coloured, c.look.coloured);
    if (c.look.coloured) {
      EXPECT_EQ(got.fg, c.look.fg);
      EXPECT_EQ(got.bg, c.look.bg);
    }
  }
}

}  // namespace
}  // namespace racelog::forms
