/*
 * Checks how a picture, the string that lays out a field position by position, is built, measured
 * and applied. Symbols in it take typed characters and literals stay fixed; width, decimals,
 * option bits, suitability for a field type and the blank form are all worked out from the string.
 * picture_accepts then decides for one symbol and one key what is stored. The calls take plain
 * values and the tests share nothing, so their order is free.
 */
#include "forms/field/picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace racelog::forms {
namespace {

// A count of zero or less gives an empty picture.
TEST(DefPic, RepeatsTheCharacter) {
  EXPECT_EQ(def_pic('X', 20), std::string(20, 'X'));
  EXPECT_EQ(def_pic('#', 1), "#");
  EXPECT_EQ(def_pic('#', 0), "");
  // The sign has to be dealt with before the count becomes an unsigned string length, where -3
  // would turn into an enormous number.
  EXPECT_EQ(def_pic('#', -3), "");
}

// Width counts literals too, so "99/99/9999" is 10 wide. Decimals are the positions after '@' or
// '.', ending at an 'E' or at trailing blanks: "##.##E###" has 2, not 6.
TEST(AnalysePicture, WidthDecimalsAndOptionBits) {
  struct Case {
    const char* picture;
    int width;
    int decimals;
    // The two bits are independent: literals do not spoil purity, and a mixed picture without
    // literals, such as "#9#", has neither bit.
    OptionWord bits;
  };
  // '@' and '!' may join one other kind of symbol but cannot bridge two: "9@9" is pure, while
  // "#@9" and "X!A" are not.
  const Case cases[] = {
      {"###@#", 5, 1, kFieldPurePicture},
      {"XXXXXXXXXXXXXXXXXXXX", 20, 0, kFieldPurePicture},
      {"#####", 5, 0, kFieldPurePicture},
      {"##@##", 5, 2, kFieldPurePicture},
      {"###.#", 5, 1, kFieldPurePicture | kFieldHasLiterals},
      {"##.##E###", 9, 2, kFieldPurePicture | kFieldHasLiterals},
      {"99/99/9999", 10, 0, kFieldPurePicture | kFieldHasLiterals},
      {"#@#  ", 5, 1, kFieldPurePicture | kFieldHasLiterals},  // blanks after the last digit are not decimals
      // Purity: '@' only among '9'/'#', '!' only among 'X'/'A'/'Z'.
      {"9@9", 3, 1, kFieldPurePicture},
      {"@@", 2, 1, kFieldPurePicture},
      {"!X!", 3, 0, kFieldPurePicture},
      {"!A", 2, 0, kFieldPurePicture},
      {"Z!", 2, 0, kFieldPurePicture},
      {"#9#", 3, 0, 0},
      {"#@9", 3, 1, 0},
      {"XA", 2, 0, 0},
      {"@!", 2, 1, 0},
      {"9!", 2, 0, 0},
      {"A@", 2, 0, 0},
      {"X!A", 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const PictureInfo info = analyse_picture(c.picture);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.decimals, c.decimals);
    EXPECT_EQ(picture_option_bits(c.picture), c.bits);
  }
}

// Strings need at least one symbol, so "---" is refused. Doubles and floats allow one point and
// one exponent mark, with the point before the 'E'. Only symbols and layout count, not the range
// of the type: "9" suits kFieldTypeSignedByte although a single position cannot show -128.
TEST(PictureSuitsType, RefusesPicturesThatDoNotFitTheType) {
  struct Case {
    const char* picture;
    // A plain int, so that the table can also hold numbers that are no field type, such as 0, 11
    // and -1.
    int type;
    bool suits;
  };
  const Case cases[] = {
      {"###@#", kFieldTypeDouble, true},
      {"#####", kFieldTypeDouble, true},
      {"99999", kFieldTypeDouble, true},
      {"###.#", kFieldTypeDouble, true},
      {"##.##E###", kFieldTypeDouble, true},
      {"###X#", kFieldTypeDouble, false},  // a symbol numbers cannot take
      {"#@#.#", kFieldTypeDouble, false},  // both '@' and '.'
      {".....", kFieldTypeDouble, false},  // no symbol
      {"E", kFieldTypeDouble, false},
      {"", kFieldTypeDouble, false},
      {"9 9", kFieldTypeDouble, false},    // blank literal
      {"##@#@", kFieldTypeDouble, false},  // two decimal points
      {"#E#E#", kFieldTypeDouble, false},  // two exponent marks
      {"#E#.#", kFieldTypeDouble, false},  // point in the exponent
      {"XXX", kFieldTypeString, true},
      {"(XXX) XXX", kFieldTypeString, true},
      {"---", kFieldTypeString, false},
      {"", kFieldTypeString, false},
      {"XXX", 4, false},  // a type without value operations
      // Floats take the pictures of doubles.
      {"###@#", kFieldTypeFloat, true},
      {"##.##E###", kFieldTypeFloat, true},
      {"#@#.#", kFieldTypeFloat, false},
      {"XXX", kFieldTypeFloat, false},
      // The integer types: '9's only, so that only digits, blanks and signs can be typed.
      {"999", kFieldTypeUnsignedByte, true},
      {"9", kFieldTypeSignedByte, true},
      {"99999", kFieldTypeUnsigned16, true},
      {"99999999999", kFieldTypeLong, true},
      {"9999999999", kFieldTypeUnsigned32, true},
      {"###", kFieldTypeUnsignedByte, false},
      {"99@9", kFieldTypeLong, false},
      {"99.9", kFieldTypeUnsigned16, false},
      {"9E9", kFieldTypeUnsigned32, false},
      {"9-9", kFieldTypeSignedByte, false},
      {"", kFieldTypeLong, false},
      // Dates: the one picture.
      {"99/99/9999", kFieldTypeDate, true},
      {"99/99/99", kFieldTypeDate, false},
      {"99-99-9999", kFieldTypeDate, false},
      {"##/##/####", kFieldTypeDate, false},
      {"9999/99/99", kFieldTypeDate, false},
      {"99/99/9999 ", kFieldTypeDate, false},
      {"99/99/9999", kFieldTypeString, true},
      // Numbers that are no field type.
      {"999", 0, false},
      {"999", 11, false},
      {"999", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " type " + std::to_string(c.type));
    EXPECT_EQ(picture_suits_type(c.picture, c.type), c.suits);
  }
}

// The result keeps the picture's length: symbols turn into blanks and literals stay in their
// places, so positions in the two strings still correspond.
TEST(BlankPicture, KeepsOnlyLiterals) {
  EXPECT_EQ(blank_picture("###@#"), "     ");
  EXPECT_EQ(blank_picture("99/99/9999"), "  /  /    ");
}

// The answer is the character to store, which may differ from the key: ',' becomes '.', 'e'
// becomes 'E' under '#' and '@', and '!' turns letters into capitals. 'X' takes codes 32 to 127,
// 'Z' takes 1 to 255. Callers must therefore store the returned character, not the key.
TEST(PictureAccepts, EachSymbolTakesItsKeys) {
  struct Case {
    char symbol;
    // Stays an int because the range must be tested before narrowing. Cut to a byte, -59 would
    // become 197, which lies within what 'Z' takes.
    int key;
    // Compared as char, so key 255 matches '\xff' whether or not char is signed on the platform.
    std::optional<char> stored;
  };
  // Left empty: the key is refused and there is nothing to store.
  const std::optional<char> no;
  const Case cases[] = {
      {'X', 'a', 'a'},
      {'X', ' ', ' '},
      {'X', 127, '\x7f'},
      {'X', 31, no},
      {'X', 128, no},
      {'A', 'q', 'q'},
      {'A', 'Q', 'Q'},
      {'A', ' ', ' '},
      {'A', '1', no},
      {'A', '-', no},
      {'A', 0x82, no},
      {'9', '5', '5'},
      {'9', ' ', ' '},
      {'9', '+', '+'},
      {'9', '-', '-'},
      {'9', '.', no},
      {'9', 'E', no},
      {'9', 'e', no},
      {'9', ',', no},
      {'9', 'a', no},
      // A decimal comma is the point wherever the point is taken.
      {'#', ',', '.'},
      {'#', '.', '.'},
      {'#', 'E', 'E'},
      {'#', 'e', 'E'},
      {'#', '0', '0'},
      {'#', '-', '-'},
      {'#', 'x', no},
      {'@', 'e', 'E'},
      {'@', '.', '.'},
      {'@', '7', '7'},
      {'@', ',', '.'},
      {'!', 'a', 'A'},
      {'!', 'z', 'Z'},
      {'!', '1', '1'},
      {'!', 127, '\x7f'},
      {'!', 128, no},
      {'!', 10, no},
      {'Z', 1, '\x01'},
      {'Z', 255, '\xff'},
      {'Z', 0, no},
      // Scan codes and codes past a byte never reach a field.
      {'Z', -59, no},
      {'X', -77, no},
      {'Z', 256, no},
      // Literal positions take nothing.
      {'.', '.', no},
      {'E', 'E', no},
      {'/', '1', no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("symbol ") + c.symbol + " key " + std::to_string(c.key));
    EXPECT_EQ(picture_accepts(c.symbol, c.key), c.stored);
  }
}

}  // namespace
}  // namespace racelog::forms
