/*
 * Checks how a field's text and its bound variable are turned into each other: showing a variable,
 * storing typed text, checking an entry and rewriting it on leaving. The calls are driven by a
 * type number, a picture and an option word, so no form or terminal is set up. A value that cannot
 * be shown comes back as nullopt, a store that cannot be done as false, and an entry that passes
 * its checks as a null message.
 */
#include "forms/field/field_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "forms/field/number_value.h"
#include "support/entry_checks.h"

namespace racelog::forms {
namespace {

// The options of the worksheet's number cells.
constexpr OptionWord kWorksheetCell =
    kFieldRightEntry | kFieldPurePicture | kFieldClearOnFirstKey | kFieldFitAndRewrite;

// As a picture, twenty X positions: a field 20 wide, whose variable needs 21 bytes with the
// terminating NUL.
const std::string kName(20, 'X');

TEST(FieldValue, DoubleFieldShowsAndStoresItsVariable) {
  double v = 12.34;
  EXPECT_EQ(display_value(kFieldTypeDouble, &v, "###@#", kWorksheetCell), " 12.3");
  // With the picture's one decimal this would be 1000.0, six characters for five positions, so
  // nothing is shown rather than a clipped number.
  v = 1000;
  EXPECT_EQ(display_value(kFieldTypeDouble, &v, "###@#", kWorksheetCell), std::nullopt);

  ASSERT_TRUE(store_value(kFieldTypeDouble, "  7.5", &v, "###@#", kWorksheetCell));
  EXPECT_EQ(v, 7.5);
  // A blank entry counts as zero and is stored; v still holds 7.5 here, so the 0.0 proves the
  // write.
  ASSERT_TRUE(store_value(kFieldTypeDouble, "     ", &v, "###@#", kWorksheetCell));
  EXPECT_EQ(v, 0.0);
}

TEST(FieldValue, StringFieldStaysInsideItsVariable) {
  char var[21 + 4];
  // The four bytes beyond the 21 the field may use act as a guard: var[21] must still be '#' after
  // the overlong store.
  std::memset(var, '#', sizeof var);
  // The trailing blanks are dropped, so 20 typed characters become 12 and a NUL.
  ASSERT_TRUE(store_value(kFieldTypeString, "Class Rating        ", var, kName, kFieldPurePicture));
  EXPECT_STREQ(var, "Class Rating");
  // A longer text never writes past width + 1 bytes.
  ASSERT_TRUE(store_value(kFieldTypeString, std::string(30, 'Q'), var, kName, kFieldPurePicture));
  EXPECT_EQ(std::string(var), std::string(20, 'Q'));
  EXPECT_EQ(var[21], '#');
  EXPECT_EQ(display_value(kFieldTypeString, var, kName, kFieldPurePicture), std::string(20, 'Q'));
}

TEST(FieldValue, UnknownTypesAndMissingVariables) {
  // Type numbers run from 1; 4 is the signed 16-bit type.
  constexpr int kNoType = 0;
  double v = 1;
  EXPECT_FALSE(store_value(kNoType, "1", &v, "###", 0));
  EXPECT_EQ(display_value(kNoType, &v, "###", 0), std::nullopt);
  EXPECT_FALSE(store_value(kFieldTypeDouble, "1", nullptr, "###", 0));
  EXPECT_EQ(display_value(kFieldTypeDouble, nullptr, "###", 0), std::nullopt);
  // These options do allow a string to be rewritten, so the refusal here comes from the type
  // number.
  EXPECT_EQ(rewrite_entry(kNoType, "1", "###", kFieldPurePicture | kFieldFitAndRewrite), std::nullopt);
}

TEST(CheckEntry, FieldOptionsComeBeforeTheTypeChecks) {
  struct Case {
    int type;
    const char* picture;
    OptionWord options;
    const char* text;
    const char* message;
  };
  // A required field counts "  -  " as empty, because the dash belongs to the picture. Must-fill
  // refuses a partly filled field but lets a wholly blank one pass; only kFieldRequired refuses
  // that.
  const Case cases[] = {
      {kFieldTypeString, "XXXXX", kFieldRequired, "     ", kMsgEntryRequired},
      {kFieldTypeString, "XX-XX", kFieldRequired | kFieldHasLiterals, "  -  ", kMsgEntryRequired},
      {kFieldTypeString, "XXXXX", kFieldRequired, "a    ", nullptr},
      {kFieldTypeString, "XXXXX", kFieldMustFill, "abcd ", kMsgMustFill},
      {kFieldTypeString, "XXXXX", kFieldMustFill, "     ", nullptr},
      {kFieldTypeString, "XXXXX", kFieldMustFill, "abcde", nullptr},
      {kFieldTypeDouble, "###@#", kWorksheetCell, "     ", nullptr},
      {kFieldTypeDouble, "###@#", kWorksheetCell | kFieldRequired, "     ", kMsgEntryRequired},
      {kFieldTypeDouble, "###@#", kWorksheetCell | kFieldMustFill, "100  ", kMsgMustFill},
      {kFieldTypeDouble, "###@#", kWorksheetCell, " 1000", kMsgValueTooLarge},
      {kFieldTypeDouble, "###@#", kWorksheetCell, "  5- ", kMsgSignNotFirst},
      {kFieldTypeString, "XXXXX", 0, "5-5-5", nullptr},  // strings have no checks of their own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " [" + c.text + "]");
    const char* got = check_entry(c.type, c.text, c.picture, c.options);
    EXPECT_STREQ(testing::answer(got), testing::answer(c.message));
  }
}

TEST(RewriteEntry, WhichFieldsAreRewrittenAndHow) {
  // In these cases a rewrite takes a pure picture without literals, plus either
  // kFieldFitAndRewrite or kFieldLeftJustify.
  EXPECT_TRUE(rewrites_on_leaving(kWorksheetCell));
  EXPECT_FALSE(rewrites_on_leaving(kFieldPurePicture | kFieldSkipped));  // total
  EXPECT_FALSE(rewrites_on_leaving(kFieldPurePicture));                  // factor name
  EXPECT_TRUE(rewrites_on_leaving(kFieldPurePicture | kFieldLeftJustify));
  EXPECT_FALSE(rewrites_on_leaving(kWorksheetCell | kFieldHasLiterals));   // literals in the picture
  EXPECT_FALSE(rewrites_on_leaving(kWorksheetCell & ~kFieldPurePicture));  // impure picture

  EXPECT_EQ(rewrite_entry(kFieldTypeDouble, "12.34", "###@#", kWorksheetCell), " 12.3");
  // 1E3 is 1000, which again needs six characters with its decimal.
  EXPECT_EQ(rewrite_entry(kFieldTypeDouble, "  1E3", "###@#", kWorksheetCell), std::nullopt);
  // Without kFieldLeftJustify the text moves to the right end of the field.
  EXPECT_EQ(rewrite_entry(kFieldTypeString, "ab   ", "XXXXX", kFieldPurePicture | kFieldFitAndRewrite),
            "   ab");
  EXPECT_EQ(rewrite_entry(kFieldTypeString, "  ab ", "XXXXX", kFieldPurePicture | kFieldLeftJustify),
            "ab   ");
}

}  // namespace
}  // namespace racelog::forms
