#pragma once
// Logical attributes: every attribute the program passes to the form services
// is an index into this table, which gives the display attribute byte of the
// text screen (background in the high four bits, foreground in the low four)
// for a monochrome and for a colour display.
//
// Layout of the table:
//   0-9     named entries (normal text, base window, message line, fields...)
//   10-25   foreground 0-15 on blue
//   26-41   foreground 0-15 on black (so 37 is light cyan, 38 light red, 41 white)
//   42-57   foreground 0-15 on green
//   58-73   foreground 0-15 on cyan
//   74-89   foreground 0-15 on red
//   90-105  foreground 0-15 on magenta
//   106-121 foreground 0-15 on brown
// The monochrome column of the coloured groups: normal or bright on black and
// blue backgrounds (after the foreground's brightness), reverse on the others.

#include <array>
#include <cstddef>
#include <cstdint>

namespace racelog::forms {

struct AttributeEntry {
  uint8_t monochrome;
  uint8_t colour;
};

inline constexpr int kLogicalAttributeCount = 122;

// Display attribute bytes by colour number (the text screen's 16 colours).
namespace colour {
inline constexpr uint8_t kBlack = 0x0, kBlue = 0x1, kGreen = 0x2, kCyan = 0x3, kRed = 0x4, kMagenta = 0x5,
                         kBrown = 0x6, kLightGrey = 0x7, kDarkGrey = 0x8, kLightBlue = 0x9, kLightGreen = 0xA,
                         kLightCyan = 0xB, kLightRed = 0xC, kLightMagenta = 0xD, kYellow = 0xE, kWhite = 0xF;
}  // namespace colour

inline constexpr uint8_t kMonoNormal = 0x07;
inline constexpr uint8_t kMonoBright = 0x0F;
inline constexpr uint8_t kMonoReverse = 0x70;
inline constexpr uint8_t kMonoUnderline = 0x01;

namespace detail {
constexpr std::array<AttributeEntry, kLogicalAttributeCount> make_attribute_table() {
  std::array<AttributeEntry, kLogicalAttributeCount> t{};
  t[0] = {kMonoNormal, 0x07};     // normal text: light grey on black
  t[1] = {kMonoNormal, 0x17};     // base window: light grey on blue
  t[2] = {kMonoBright, 0x1F};     // emphasis on the base window: white on blue
  t[3] = {kMonoReverse, 0x71};    // selection: blue on light grey
  t[4] = {kMonoBright, 0x1E};     // heading on the base window: yellow on blue
  t[5] = {kMonoReverse, 0x4F};    // alarm: white on red
  t[6] = {kMonoReverse, 0x04};    // message line and message boxes: red on black
  t[7] = {kMonoUnderline, 0x70};  // black on light grey
  t[8] = {kMonoBright, 0x1F};     // default normal field attribute: white on blue
  t[9] = {kMonoReverse, 0x30};    // default current field attribute: black on cyan
  const uint8_t backgrounds[] = {colour::kBlue, colour::kBlack,   colour::kGreen, colour::kCyan,
                                 colour::kRed,  colour::kMagenta, colour::kBrown};
  std::size_t index = 10;
  for (uint8_t bg : backgrounds) {
    for (uint8_t fg = 0; fg < 16; ++fg, ++index) {
      uint8_t mono;
      if (bg == colour::kBlack || bg == colour::kBlue)
        mono = (fg & 0x08) ? kMonoBright : kMonoNormal;
      else
        mono = kMonoReverse;
      t[index] = {mono, static_cast<uint8_t>(bg << 4 | fg)};
    }
  }
  return t;
}
}  // namespace detail

inline constexpr std::array<AttributeEntry, kLogicalAttributeCount> kLogicalAttributes =
    detail::make_attribute_table();

// The display attribute of a logical attribute; an index outside the table is
// treated as 0 (normal text).
uint8_t display_attribute(int logical, bool monochrome);

}  // namespace racelog::forms
