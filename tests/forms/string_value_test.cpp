/*
 * Checks how string values are laid into a field's text, read back from it, and copied to and from
 * fixed character arrays. string_display and string_from_text are two halves of one path and use
 * the same picture and options; the round-trip test joins them. The array functions are tested
 * apart, with the width as their only bound.
 */
#include "forms/field/string_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace racelog::forms {
namespace {

// Twenty symbols and no literals, so the longest round-trip value fills it exactly.
const std::string kName(20, 'X');

// Overlong values lose their end and are not refused. kFieldFitAndRewrite drops trailing blanks
// and pushes the rest right, and it wins over kFieldLeftJustify when both are set. Without
// kFieldStripLiterals the value lies under the picture position by position: in "5551234" the
// first '5', the '2' and the '3' fall under literals and are lost, giving "(551) 4  ".
TEST(StringDisplay, JustificationAndLiterals) {
  struct Case {
    const char* picture;
    OptionWord options;
    const char* value;
    const char* shown;
  };
  const Case cases[] = {
      {"XXXXXXXXXXXXXXXXXXXX", kFieldPurePicture, "Post Position", "Post Position       "},
      {"XXXXXXXXXXXXXXXXXXXX", kFieldPurePicture, "", "                    "},
      {"XXXXXXXXXXXXXXXXXXXX", kFieldPurePicture, "A name that is longer than twenty",
       "A name that is longe"},
      {"XXXXX", kFieldPurePicture | kFieldFitAndRewrite, "abc", "  abc"},
      {"XXXXX", kFieldPurePicture | kFieldFitAndRewrite, "abc  ", "  abc"},
      {"XXXXX", kFieldPurePicture | kFieldFitAndRewrite, "abcdefg", "abcde"},
      {"XXXXX", kFieldPurePicture | kFieldLeftJustify, "  abc", "abc  "},
      {"XXXXX", kFieldPurePicture | kFieldFitAndRewrite | kFieldLeftJustify, "  ab ", "   ab"},
      // Literals cover their positions; with 0x0080 the value fills only the symbols.
      {"(XXX) XXX", kFieldPurePicture | kFieldHasLiterals, "(555) 123", "(555) 123"},
      {"(XXX) XXX", kFieldPurePicture | kFieldHasLiterals, "5551234", "(551) 4  "},
      {"(XXX) XXX", kFieldPurePicture | kFieldStripLiterals | kFieldHasLiterals, "555123", "(555) 123"},
      {"(XXX) XXX", kFieldPurePicture | kFieldStripLiterals | kFieldFitAndRewrite | kFieldHasLiterals, "12",
       "(   )  12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " [" + c.value + "]");
    EXPECT_EQ(string_display(c.value, c.picture, c.options), c.shown);
  }
}

// A field with nothing typed stores an empty string even under kFieldKeepTrailingBlanks, and one
// holding only literals counts as blank too. Stripping removes literals but keeps inner blanks:
// "(55 ) 1  " leaves "55 1  ", then "55 1" after trimming.
TEST(StringFromText, TrailingBlanksLiteralsAndBlankFields) {
  struct Case {
    const char* picture;
    OptionWord options;
    const char* text;
    const char* stored;
  };
  const Case cases[] = {
      {"XXXXXXXXXXXXXXXXXXXX", kFieldPurePicture, "Post Position       ", "Post Position"},
      {"XXXXXXXXXXXXXXXXXXXX", kFieldPurePicture, "  Early Speed       ", "  Early Speed"},
      {"XXXXX", kFieldPurePicture | kFieldKeepTrailingBlanks, "ab   ", "ab   "},
      {"XXXXX", kFieldPurePicture, "     ", ""},
      {"XXXXX", kFieldPurePicture | kFieldKeepTrailingBlanks, "     ", ""},
      {"(XXX) XXX", kFieldPurePicture | kFieldHasLiterals, "(555) 123", "(555) 123"},
      {"(XXX) XXX", kFieldPurePicture | kFieldStripLiterals | kFieldHasLiterals, "(555) 123", "555123"},
      {"(XXX) XXX", kFieldPurePicture | kFieldStripLiterals | kFieldHasLiterals, "(55 ) 1  ", "55 1"},
      {"(XXX) XXX", kFieldPurePicture | kFieldHasLiterals, "(   )    ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " [" + c.text + "]");
    EXPECT_EQ(string_from_text(c.text, c.picture, c.options), c.stored);
  }
}

// Holds for values of at most 20 characters without trailing blanks; longer ones are cut on
// display, and trailing blanks are dropped on storing.
TEST(StringValue, DisplayAndStoreRoundTrip) {
  for (const char* value : {"Post Position", "Early Speed", "", "x", "12345678901234567890"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(string_from_text(string_display(value, kName, kFieldPurePicture), kName, kFieldPurePicture),
              value);
  }
}

TEST(BoundString, WritesAtMostWidthAndANul) {
  char var[8];
  // The filler makes any byte written too far visible.
  std::memset(var, '#', sizeof var);
  // With width 5 the characters go to indexes 0 to 4 and the NUL to 5, so a variable needs width +
  // 1 bytes.
  write_bound_string("abcdefgh", var, 5);
  EXPECT_STREQ(var, "abcde");
  EXPECT_EQ(var[6], '#');  // nothing written past width + 1 bytes

  write_bound_string("", var, 5);
  EXPECT_EQ(var[0], '\0');

  // Has no NUL, so reading must stop at the width or it would run past the array.
  const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(read_bound_string(unterminated, 5), "abcde");
  // A NUL before the width ends the string, and what follows it is ignored.
  EXPECT_EQ(read_bound_string("ab\0cd", 5), "ab");
}

}  // namespace
}  // namespace racelog::forms
