#include "forms/field/field_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "forms/field/number_value.h"

namespace racelog::forms {
namespace {

const std::string kName(20, 'X');

TEST(FieldValue, DoubleFieldShowsAndStoresItsVariable) {
  double v = 12.34;
  EXPECT_EQ(display_value(kFieldTypeDouble, &v, "###@#", 0x0825), " 12.3");
  v = 1000;
  EXPECT_EQ(display_value(kFieldTypeDouble, &v, "###@#", 0x0825), std::nullopt);

  ASSERT_TRUE(store_value(kFieldTypeDouble, "  7.5", &v, "###@#", 0x0825));
  EXPECT_EQ(v, 7.5);
  ASSERT_TRUE(store_value(kFieldTypeDouble, "     ", &v, "###@#", 0x0825));
  EXPECT_EQ(v, 0.0);
}

TEST(FieldValue, StringFieldStaysInsideItsVariable) {
  char var[21 + 4];
  std::memset(var, '#', sizeof var);
  ASSERT_TRUE(store_value(kFieldTypeString, "Class Rating        ", var, kName, 0x0004));
  EXPECT_STREQ(var, "Class Rating");
  // A longer text never writes past width + 1 bytes.
  ASSERT_TRUE(store_value(kFieldTypeString, std::string(30, 'Q'), var, kName, 0x0004));
  EXPECT_EQ(std::string(var), std::string(20, 'Q'));
  EXPECT_EQ(var[21], '#');
  EXPECT_EQ(display_value(kFieldTypeString, var, kName, 0x0004), std::string(20, 'Q'));
}

TEST(FieldValue, UnknownTypesAndMissingVariables) {
  double v = 1;
  EXPECT_FALSE(store_value(4, "1", &v, "###", 0));
  EXPECT_EQ(display_value(4, &v, "###", 0), std::nullopt);
  EXPECT_FALSE(store_value(kFieldTypeDouble, "1", nullptr, "###", 0));
  EXPECT_EQ(display_value(kFieldTypeDouble, nullptr, "###", 0), std::nullopt);
  EXPECT_EQ(rewrite_entry(4, "1", "###", 0x0804), std::nullopt);
}

TEST(CheckEntry, FieldOptionsComeBeforeTheTypeChecks) {
  struct Case {
    int type;
    const char* picture;
    OptionWord options;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {kFieldTypeString, "XXXXX", 0x0008, "     ", kMsgEntryRequired},
      {kFieldTypeString, "XX-XX", 0x4008, "  -  ", kMsgEntryRequired},
      {kFieldTypeString, "XXXXX", 0x0008, "a    ", nullptr},
      {kFieldTypeString, "XXXXX", 0x0010, "abcd ", kMsgMustFill},
      {kFieldTypeString, "XXXXX", 0x0010, "     ", nullptr},
      {kFieldTypeString, "XXXXX", 0x0010, "abcde", nullptr},
      {kFieldTypeDouble, "###@#", 0x0825, "     ", nullptr},
      {kFieldTypeDouble, "###@#", 0x082D, "     ", kMsgEntryRequired},
      {kFieldTypeDouble, "###@#", 0x0835, "100  ", kMsgMustFill},
      {kFieldTypeDouble, "###@#", 0x0825, " 1000", kMsgValueTooLarge},
      {kFieldTypeDouble, "###@#", 0x0825, "  5- ", kMsgSignNotFirst},
      {kFieldTypeString, "XXXXX", 0x0000, "5-5-5", nullptr},  // strings have no checks of their own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " [" + c.text + "]");
    const char* got = check_entry(c.type, c.text, c.picture, c.options);
    EXPECT_STREQ(got ? got : "(passes)", c.message ? c.message : "(passes)");
  }
}

TEST(RewriteEntry, WhichFieldsAreRewrittenAndHow) {
  EXPECT_TRUE(rewrites_on_leaving(0x0825));    // worksheet cell
  EXPECT_FALSE(rewrites_on_leaving(0x0204));   // total
  EXPECT_FALSE(rewrites_on_leaving(0x0004));   // factor name
  EXPECT_TRUE(rewrites_on_leaving(0x2004));
  EXPECT_FALSE(rewrites_on_leaving(0x4825));   // literals in the picture
  EXPECT_FALSE(rewrites_on_leaving(0x0821));   // impure picture

  EXPECT_EQ(rewrite_entry(kFieldTypeDouble, "12.34", "###@#", 0x0825), " 12.3");
  EXPECT_EQ(rewrite_entry(kFieldTypeDouble, "  1E3", "###@#", 0x0825), std::nullopt);
  EXPECT_EQ(rewrite_entry(kFieldTypeString, "ab   ", "XXXXX", 0x0804), "   ab");
  EXPECT_EQ(rewrite_entry(kFieldTypeString, "  ab ", "XXXXX", 0x2004), "ab   ");
}

}  // namespace
}  // namespace racelog::forms
