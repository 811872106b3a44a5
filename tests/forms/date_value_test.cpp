// Date fields (type 10, "99/99/9999"): month/day/year on the screen,
// yyyymmdd in an int32, only real Gregorian dates.
#include "forms/field/date_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "forms/field/field_value.h"
#include "support/entry_checks.h"

namespace racelog::forms {
namespace {

// Runs date entries through the check, store and display calls and compares each answer with a
// table. An entry that passes goes the whole way: checked as text, stored in an int32, then shown
// again from that number. A refused entry stops at its message. The other tests cover two field
// options, the display of raw numbers, the calendar helpers, and what the store call does with
// text that fails the check.
constexpr const char* kPicture = "99/99/9999";
// The type's options and the picture's bits.
constexpr OptionWord kDateOptions = kFieldDefaultDate | kFieldPurePicture | kFieldHasLiterals;
using testing::kPasses;

TEST(DateField, EntriesCheckedStoredAndShown) {
  struct Case {
    const char* entry;
    const char* message;
    std::int32_t stored;  // entries that pass
    const char* shown;    // the stored date in display form
  };
  const Case cases[] = {
      // 29 February: leap years by the Gregorian rule.
      {"02/29/2000", kPasses, 20000229, "02/29/2000"},
      {"02/29/1900", kMsgInvalidDate, 0, nullptr},
      {"02/29/2024", kPasses, 20240229, "02/29/2024"},
      {"02/29/2023", kMsgInvalidDate, 0, nullptr},
      {"02/28/1900", kPasses, 19000228, "02/28/1900"},
      {"02/30/2000", kMsgInvalidDate, 0, nullptr},
      // Day 31 in the 30-day months, and in the others.
      {"04/31/2024", kMsgInvalidDate, 0, nullptr},
      {"06/31/2024", kMsgInvalidDate, 0, nullptr},
      {"09/31/2024", kMsgInvalidDate, 0, nullptr},
      {"11/31/2024", kMsgInvalidDate, 0, nullptr},
      {"04/30/2024", kPasses, 20240430, "04/30/2024"},
      {"01/31/2024", kPasses, 20240131, "01/31/2024"},
      {"12/31/2024", kPasses, 20241231, "12/31/2024"},
      {"01/32/2024", kMsgInvalidDate, 0, nullptr},
      {"01/00/2024", kMsgInvalidDate, 0, nullptr},
      // Month 0 and 13.
      {"00/10/2024", kMsgInvalidDate, 0, nullptr},
      {"13/10/2024", kMsgInvalidDate, 0, nullptr},
      // The blank date, and dates only partly blank.
      {"  /  /    ", kPasses, 0, "  /  /    "},
      {"01/  /2024", kMsgInvalidDate, 0, nullptr},
      {"  /  /2024", kMsgInvalidDate, 0, nullptr},
      // Month and day may stand with a blank; the year needs its four digits.
      {" 1/ 5/2024", kPasses, 20240105, "01/05/2024"},
      {"7 /4 /1776", kPasses, 17760704, "07/04/1776"},
      {"01/05/  24", kMsgInvalidDate, 0, nullptr},
      {"01/05/24  ", kMsgInvalidDate, 0, nullptr},
      {"01/05/2 24", kMsgInvalidDate, 0, nullptr},
      // The calendar's ends.
      {"01/01/0001", kPasses, 10101, "01/01/0001"},
      {"01/01/0000", kMsgInvalidDate, 0, nullptr},
      {"12/31/9999", kPasses, 99991231, "12/31/9999"},
      // Signs are no part of a date.
      {"-1/05/2024", kMsgInvalidDate, 0, nullptr},
      {"01/+5/2024", kMsgInvalidDate, 0, nullptr},
      {"01/05/-024", kMsgInvalidDate, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const char* got = check_entry(kFieldTypeDate, c.entry, kPicture, kDateOptions);
    EXPECT_STREQ(testing::answer(got), testing::answer(c.message));
    // A refusal ends the row here, so stored and shown are just fillers in the rows that carry a
    // message.
    if (c.message) continue;
    // Starts at a value no row expects, so a store call that returned true without writing would
    // show up, even in the blank row, where 0 is expected.
    std::int32_t var = -1;
    ASSERT_TRUE(store_value(kFieldTypeDate, c.entry, &var, kPicture, kDateOptions));
    EXPECT_EQ(var, c.stored);
    // Built from the number, not from the entry, so blanks typed in a part come back as zeros: "
    // 1/ 5/2024" is stored as 2024 * 10000 + 1 * 100 + 5 = 20240105 and shown as "01/05/2024".
    EXPECT_EQ(display_value(kFieldTypeDate, &var, kPicture, kDateOptions),
              std::optional<std::string>(c.shown));
  }
}

TEST(DateField, RequiredAndMustFillOptions) {
  EXPECT_STREQ(check_entry(kFieldTypeDate, "  /  /    ", kPicture, kDateOptions | kFieldRequired),
               kMsgEntryRequired);
  EXPECT_EQ(check_entry(kFieldTypeDate, "01/05/2024", kPicture, kDateOptions | kFieldRequired), nullptr);
  // A wholly blank date satisfies must-fill; of the two options it is kFieldRequired that refuses
  // it.
  EXPECT_EQ(check_entry(kFieldTypeDate, "  /  /    ", kPicture, kDateOptions | kFieldMustFill), nullptr);
  EXPECT_EQ(check_entry(kFieldTypeDate, "01/05/2024", kPicture, kDateOptions | kFieldMustFill), nullptr);
}

TEST(DateField, OnlyZeroAndRealDatesCanBeShown) {
  struct Case {
    std::int32_t value;
    // nullopt means the number has no display form, which differs from 0, the blank date. 10101 is
    // year 1 and can be shown; 101 would be year 0 and 100000101 year 10000, so neither can.
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {0, "  /  /    "},         {20240705, "07/05/2024"},  {10101, "01/01/0001"},
      {99991231, "12/31/9999"},  {20000229, "02/29/2000"},  {19000229, std::nullopt},
      {20230229, std::nullopt},  {20240431, std::nullopt},  {20241301, std::nullopt},
      {20240001, std::nullopt},  {20240100, std::nullopt},  {101, std::nullopt},
      {100000101, std::nullopt}, {-20240705, std::nullopt}, {2147483647, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(date_display(c.value), c.shown);
    // The field-level call must give the same answer as date_display, for the numbers it cannot
    // show as well.
    EXPECT_EQ(display_value(kFieldTypeDate, &c.value, kPicture, kDateOptions), c.shown);
  }
}

TEST(DateField, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(leap_year(2000));
  EXPECT_TRUE(leap_year(2024));
  EXPECT_TRUE(leap_year(1600));
  EXPECT_FALSE(leap_year(1900));
  EXPECT_FALSE(leap_year(2100));
  EXPECT_FALSE(leap_year(2023));
  const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(days_in_month(2023, m), lengths[m - 1]) << m;
  EXPECT_EQ(days_in_month(2024, 2), 29);
  // A month outside 1 to 12 has 0 days, so no day from 1 up fits into it.
  EXPECT_EQ(days_in_month(2024, 0), 0);
  EXPECT_EQ(days_in_month(2024, 13), 0);
}

TEST(DateField, UncheckedTextReadsAsTheBlankDate) {
  // Begins as a real date, so the 0 below proves that the old value was overwritten.
  std::int32_t var = 20240705;
  // Storing does not report a bad date: the call returns true for 30 February and writes 0, the
  // same number as a blank date. A caller that must tell the two apart has to use check_entry
  // first.
  ASSERT_TRUE(store_value(kFieldTypeDate, "02/30/2024", &var, kPicture, kDateOptions));
  EXPECT_EQ(var, 0);
  EXPECT_EQ(date_from_text("12/25/2024"), 20241225);
}

}  // namespace
}  // namespace racelog::forms
