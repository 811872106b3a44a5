/*
 * Tests the conversions between CP437 and Unicode, first for single bytes and then for whole
 * strings. The byte mapping must be reversible over all 256 values, and from 0x20 up, 0x7F aside,
 * it is compared with iconv. The string tests add box drawing, the zero byte and malformed UTF-8.
 */
#include "forms/screen/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>
#include <set>

namespace racelog::forms {
namespace {

// Decodes the first character of s, which must be non-empty, well-formed UTF-8, as nothing is
// checked.
char32_t decode_one_utf8(const std::string& s) {
  auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return b0;
  const std::size_t extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte: for E2 95 94, extra is 2, the mask 0x0F, and
  // the loop builds 2, 0x95, then 0x2554.
  char32_t cp = b0 & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<uint8_t>(s[k]) & 0x3F);
  return cp;
}

TEST(Cp437, EveryByteRoundTripsThroughItsOwnCodePoint) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
    // insert reports false for a code point already seen; a shared one could not map back to both
    // bytes.
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its code point";
    auto back = unicode_to_cp437(cp);
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, b);
  }
}

// The printable half agrees with the system's own converter, an independent
// source for the same code page.
TEST(Cp437, PrintableBytesAgreeWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
  for (int b = 0x20; b < 256; ++b) {
    // ControlBytesAreGlyphs checks 0x7F, which has a glyph here.
    if (b == 0x7F) continue;
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    // iconv has moved op past what it wrote, so out to op is just the converted character.
    EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(b)), decode_one_utf8(std::string(out, op)))
        << "byte 0x" << std::hex << b;
  }
  iconv_close(cd);
}

// Control bytes map to their screen glyphs, never to control characters.
TEST(Cp437, ControlBytesAreGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {{0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x08, U'◘'},
               {0x0A, U'◙'}, {0x0D, U'♪'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x7F, U'⌂'}};
  for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << int(c.byte);
  for (int b = 1; b < 0x20; ++b) EXPECT_GE(cp437_to_unicode(static_cast<uint8_t>(b)), 0xA0u) << b;
}

TEST(Cp437, Utf8Conversions) {
  struct Case {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"\xC9\xCD\xBB", "╔═╗"},
      {"\xBA a \xBA", "║ a ║"},
      {"\xC8\xCD\xBC", "╚═╝"},
      {"caf\x82", "café"},
      {std::string("\x00\x1B[", 3), " ←["},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_utf8(c.cp437), c.utf8);
    std::string expected_back = c.cp437;
    // A zero byte becomes a space in UTF-8, so the way back yields 0x20 instead of zero.
    if (expected_back[0] == '\0') expected_back[0] = ' ';
    EXPECT_EQ(utf8_to_cp437(c.utf8), expected_back);
  }
  // A valid character without a byte gives one question mark, however many bytes it takes; a
  // broken sequence gives one for each byte.
  EXPECT_EQ(utf8_to_cp437("€x"), "?x");        // no byte for it
  EXPECT_EQ(utf8_to_cp437("\xE2\x95"), "??");  // cut short
  EXPECT_EQ(utf8_to_cp437("\x80z"), "?z");     // stray continuation byte
}

}  // namespace
}  // namespace racelog::forms
