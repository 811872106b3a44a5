/*
 * Finds which code page 437 bytes the current locale can show as one-column characters, and gives
 * a plain curses substitute for any byte. The two parts share no state: the measurement depends on
 * the locale, the substitutes on curses having been started.
 */
#include "forms/terminal/terminal_glyphs.h"

#include <climits>
#include <cwchar>

#include "forms/screen/cp437.h"

namespace racelog::forms {

// Needs setlocale to have run; after a change of locale the table is stale until measured again.
void DrawableGlyphs::measure() {
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
    char mb[MB_LEN_MAX];
    // Fresh for each byte, since a failed conversion leaves the state unspecified.
    std::mbstate_t mbs{};
    // A width other than 1 would shift the rest of the row.
    drawable[b] = cp != 0 && std::wcrtomb(mb, static_cast<wchar_t>(cp), &mbs) != static_cast<size_t>(-1) &&
                  wcwidth(static_cast<wchar_t>(cp)) == 1;
  }
}

// The ACS_ values are filled in when curses starts, so calling earlier gives no usable glyphs.
// Double and mixed lines fold into single ones: 0xBA gives the same ACS_VLINE as 0xB3.
chtype fallback_glyph(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return b;
  switch (b) {
    case 0xB3:
    case 0xBA:
      return ACS_VLINE;
    case 0xC4:
    case 0xCD:
      return ACS_HLINE;
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9:
      return ACS_RTEE;
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC:
      return ACS_LTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return ACS_BTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return ACS_TTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return ACS_PLUS;
    case 0xB7:
    case 0xB8:
    case 0xBB:
    case 0xBF:
      return ACS_URCORNER;
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xD9:
      return ACS_LRCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
      return ACS_LLCORNER;
    case 0xC9:
    case 0xD5:
    case 0xD6:
    case 0xDA:
      return ACS_ULCORNER;
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return ACS_BLOCK;
    case 0x07:
    case 0xF9:
    case 0xFA:
      return ACS_BULLET;
    case 0xF8:
      return ACS_DEGREE;
    case 0xF1:
      return ACS_PLMINUS;
    case 0xF2:
      return ACS_GEQUAL;
    case 0xF3:
      return ACS_LEQUAL;
    case 0xE3:
      return ACS_PI;
    case 0x9C:
      return ACS_STERLING;
    case 0x18:
      return ACS_UARROW;
    case 0x19:
      return ACS_DARROW;
    case 0x1A:
    case 0x10:
      return ACS_RARROW;
    case 0x1B:
    case 0x11:
      return ACS_LARROW;
    case 0x00:
    case 0xFF:
      return ' ';
    default:
      return '?';
  }
}

}  // namespace racelog::forms
