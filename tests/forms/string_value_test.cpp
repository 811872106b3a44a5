#include "forms/field/string_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace racelog::forms {
namespace {

const std::string kName(20, 'X');

TEST(StringDisplay, JustificationAndLiterals) {
  struct Case {
    const char* picture;
    OptionWord options;
    const char* value;
    const char* shown;
  };
  const Case cases[] = {
      {"XXXXXXXXXXXXXXXXXXXX", 0x0004, "Post Position", "Post Position       "},
      {"XXXXXXXXXXXXXXXXXXXX", 0x0004, "", "                    "},
      {"XXXXXXXXXXXXXXXXXXXX", 0x0004, "A name that is longer than twenty", "A name that is longe"},
      {"XXXXX", 0x0804, "abc", "  abc"},
      {"XXXXX", 0x0804, "abc  ", "  abc"},
      {"XXXXX", 0x0804, "abcdefg", "abcde"},
      {"XXXXX", 0x2004, "  abc", "abc  "},
      {"XXXXX", 0x2804, "  ab ", "   ab"},
      // Literals cover their positions; with 0x0080 the value fills only the symbols.
      {"(XXX) XXX", 0x4004, "(555) 123", "(555) 123"},
      {"(XXX) XXX", 0x4004, "5551234", "(551) 4  "},
      {"(XXX) XXX", 0x4084, "555123", "(555) 123"},
      {"(XXX) XXX", 0x4884, "12", "(   )  12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " [" + c.value + "]");
    EXPECT_EQ(string_display(c.value, c.picture, c.options), c.shown);
  }
}

TEST(StringFromText, TrailingBlanksLiteralsAndBlankFields) {
  struct Case {
    const char* picture;
    OptionWord options;
    const char* text;
    const char* stored;
  };
  const Case cases[] = {
      {"XXXXXXXXXXXXXXXXXXXX", 0x0004, "Post Position       ", "Post Position"},
      {"XXXXXXXXXXXXXXXXXXXX", 0x0004, "  Early Speed       ", "  Early Speed"},
      {"XXXXX", 0x0104, "ab   ", "ab   "},
      {"XXXXX", 0x0004, "     ", ""},
      {"XXXXX", 0x0104, "     ", ""},
      {"(XXX) XXX", 0x4004, "(555) 123", "(555) 123"},
      {"(XXX) XXX", 0x4084, "(555) 123", "555123"},
      {"(XXX) XXX", 0x4084, "(55 ) 1  ", "55 1"},
      {"(XXX) XXX", 0x4004, "(   )    ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " [" + c.text + "]");
    EXPECT_EQ(string_from_text(c.text, c.picture, c.options), c.stored);
  }
}

TEST(StringValue, DisplayAndStoreRoundTrip) {
  for (const char* value : {"Post Position", "Early Speed", "", "x", "12345678901234567890"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(string_from_text(string_display(value, kName, 0x0004), kName, 0x0004), value);
  }
}

TEST(BoundString, WritesAtMostWidthAndANul) {
  char var[8];
  std::memset(var, '#', sizeof var);
  write_bound_string("abcdefgh", var, 5);
  EXPECT_STREQ(var, "abcde");
  EXPECT_EQ(var[6], '#');  // nothing written past width + 1 bytes

  write_bound_string("", var, 5);
  EXPECT_EQ(var[0], '\0');

  const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(read_bound_string(unterminated, 5), "abcde");
  EXPECT_EQ(read_bound_string("ab\0cd", 5), "ab");
}

}  // namespace
}  // namespace racelog::forms
