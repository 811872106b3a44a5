/*
 * Checks the conversion between doubles and the text of a numeric field, in both directions, and
 * the messages a typed number can draw. Tables drive number_display (double to text, or an empty
 * optional when it is refused), number_from_text (text to double), check_number_entry (nullptr or
 * a message) and rewrite_number (typed text to displayed text). The same 5-wide cell picture runs
 * through most of the tables, so one entry can be followed from check to reading to display. The
 * tests share constants only and can run in any order.
 */
#include "forms/field/number_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "support/entry_checks.h"

namespace racelog::forms {
namespace {

// A worksheet cell: "###@#", right entry, clearing, fit-and-rewrite, pure.
constexpr const char* kCell = "###@#";
// Right justification on display does not depend on kFieldRightEntry: the later table gets it with
// kFieldPurePicture alone. The width check does need two of these bits together, kFieldPurePicture
// and kFieldFitAndRewrite.
constexpr OptionWord kCellOptions =
    kFieldRightEntry | kFieldPurePicture | kFieldClearOnFirstKey | kFieldFitAndRewrite;
// An empty optional equals only another empty one, so a refusal cannot be mistaken for blank or
// empty text.
const std::optional<std::string> kRefused;

// The width is measured after rounding and includes the minus sign. 99.99 becomes "100.0", five
// characters, and fits; 999.95 becomes "1000.0" and -99.95 becomes "-100.0", six characters each,
// and both are refused. A refusal gives no text at all, never a truncated number.
TEST(NumberDisplay, CellShowsOneDecimalRightJustified) {
  struct Case {
    double value;
    std::optional<std::string> shown;
  };
  // In the rounding cases 0.25 and 0.75 are exact in binary, so they are true ties and go to the
  // even digits 2 and 8. The double nearest 0.35 lies just below it and rounds down to 0.3; the
  // one nearest 0.05 lies just above and rounds up to 0.1.
  const Case cases[] = {
      {1, "  1.0"},
      {12.34, " 12.3"},
      {-5, " -5.0"},
      {99.99, "100.0"},
      {999.9, "999.9"},
      {-99.9, "-99.9"},
      {0, "  0.0"},
      {1e-9, "  0.0"},
      // printf rounding: exact ties go to even, others by their binary value.
      {0.25, "  0.2"},
      {0.75, "  0.8"},
      {0.35, "  0.3"},
      {0.05, "  0.1"},
      // Too wide once rounded.
      {1000, kRefused},
      {-100, kRefused},
      {999.95, kRefused},
      {-99.95, kRefused},
      {1e300, kRefused},
      // Not numbers at all.
      {std::numeric_limits<double>::infinity(), kRefused},
      {-std::numeric_limits<double>::infinity(), kRefused},
      {std::numeric_limits<double>::quiet_NaN(), kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(number_display(c.value, kCell, kCellOptions), c.shown);
  }
}

// The picture sets the decimals: "##@##" has two, so 3.14159 gives "3.14" and one leading blank,
// while "#####" has none and the ties 12.5 and 13.5 go to the even 12 and 14. In "##.##E###" the
// exponent has three positions, filled from the left: 1e100 just fits with "100", but 1e-100 needs
// four for "-100" and is refused.
TEST(NumberDisplay, OtherPicturesAndJustification) {
  struct Case {
    const char* picture;
    OptionWord options;
    double value;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"###@#", kFieldPurePicture | kFieldLeftJustify, 1, "1.0  "},
      {"###@#", kFieldPurePicture | kFieldLeftJustify, -99.9, "-99.9"},
      {"#####", kFieldPurePicture, 12.5, "   12"},
      {"#####", kFieldPurePicture, 13.5, "   14"},
      {"##@##", kFieldPurePicture, 3.14159, " 3.14"},
      {"9", kFieldPurePicture, 10, kRefused},
      // A literal point stays where the picture has it.
      {"###.#", kFieldPurePicture | kFieldHasLiterals, 1, "  1.0"},
      {"###.#", kFieldPurePicture | kFieldHasLiterals, -5, " -5.0"},
      {"###.#", kFieldPurePicture | kFieldHasLiterals, 1000, kRefused},
      // Exponent form: mantissa right-justified, exponent after the 'E'.
      {"##.##E###", kFieldPurePicture | kFieldHasLiterals, 12345, " 1.23E4  "},
      {"##.##E###", kFieldPurePicture | kFieldHasLiterals, -0.00123, "-1.23E-3 "},
      {"##.##E###", kFieldPurePicture | kFieldHasLiterals, 0, " 0.00E0  "},
      {"##.##E###", kFieldPurePicture | kFieldHasLiterals, 1e100, " 1.00E100"},
      {"##.##E###", kFieldPurePicture | kFieldHasLiterals, 1e-100, kRefused},
      {"###E##", kFieldPurePicture | kFieldHasLiterals, 5e7, "  5E7 "},
  };
  for (const Case& c : cases) {
    // The value 1 occurs under two pictures, so the trace has to name the picture as well.
    SCOPED_TRACE(std::string(c.picture) + " " + std::to_string(c.value));
    EXPECT_EQ(number_display(c.value, c.picture, c.options), c.shown);
  }
}

// Reading is lenient and reports no error. Blanks between digits are skipped, so "1 2" is 12, and
// text after the number is ignored, so "-5+3" is -5. The result 0.0 may mean a typed zero, a blank
// field or text without a number; the value alone cannot tell them apart.
TEST(NumberFromText, ReadsDecimalNumbers) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"", 0.0},
      {"     ", 0.0},
      {"  1.0", 1.0},
      {"- 5", -5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"+7", 7.0},
      {"1 2", 12.0},
      {"1E2", 100.0},
      {"1E-9", 1e-9},
      {"12.5E3", 12500},
      {"1E+2", 100.0},
      {"999.9", 999.9},
      {"-99.9", -99.9},
      {"1.0E  5", 1e5},
      // No number to read: 0.0.
      {"-", 0.0},
      {".", 0.0},
      {"E", 0.0},
      {"-+5", 0.0},
      {"+-", 0.0},
      // Reading stops where the number does.
      {"5E", 5.0},
      {"5-", 5.0},
      {"-5+3", -5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Allows a difference of a few units in the last place, since values such as 1E-9 have no
    // exact binary form.
    EXPECT_DOUBLE_EQ(number_from_text(c.text), c.value);
  }
}

// Too large a magnitude becomes an infinity with the entry's sign, which number_display then
// refuses. Too small a one becomes zero, and a zero mantissa stays zero whatever its exponent.
TEST(NumberFromText, OutOfRangeMagnitudes) {
  EXPECT_EQ(number_from_text("1E400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(number_from_text("-1E400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(number_from_text("1E-400"), 0.0);
  EXPECT_EQ(number_from_text("0E400"), 0.0);
}

// Covers the cell's whole range in steps of a tenth, from -99.9 to 999.9, the widest values that
// fill five positions. Showing a value, reading it back and showing it again must give the same
// text, or a number would drift each time it is redisplayed.
TEST(NumberValue, DisplayReadsBackToTheSameText) {
  // Counting whole tenths and dividing gives the double nearest to each value; adding 0.1
  // repeatedly would pile up rounding error.
  for (int tenths = -999; tenths <= 9999; ++tenths) {
    const double v = tenths / 10.0;
    const auto shown = number_display(v, kCell, kCellOptions);
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(shown.has_value()) << v;
    const double back = number_from_text(*shown);
    EXPECT_NEAR(back, v, 1e-9) << *shown;
    EXPECT_EQ(number_display(back, kCell, kCellOptions), shown);
  }
}

// The fit is judged on the typed characters, not on the value. The cell has three positions before
// the point, so "0999" is too large although 999 would fit, and "-100" fails because the minus
// takes a position. Passing does not promise that the number can be shown: "1E3" passes here, yet
// rewrite_number refuses it.
TEST(CheckNumberEntry, MessagesInACell) {
  struct Case {
    const char* entry;
    const char* message;  // nullptr: passes
  };
  const Case cases[] = {
      {"  1.0", nullptr},
      {".5", nullptr},
      {"5.", nullptr},
      {"- 5", nullptr},
      {"999.9", nullptr},
      {"-99.9", nullptr},
      {"12.34", nullptr},
      {"99.99", nullptr},
      {"+99.9", nullptr},
      {"     ", nullptr},
      {"1E3", nullptr},
      {"1E2", nullptr},
      {"1E-9", nullptr},
      {"-+5", nullptr},
      {"1 5", kMsgEmbeddedBlanks},
      {"-  5", kMsgEmbeddedBlanks},  // only one blank may follow the sign
      {"5-", kMsgSignNotFirst},
      {"5+", kMsgSignNotFirst},
      {"+-5", kMsgSignNotFirst},
      {"--5", kMsgMultipleSigns},
      {"++5", kMsgMultipleSigns},
      {"1.2.3", kMsgMultiplePoints},
      {"1000", kMsgValueTooLarge},
      {"-100", kMsgValueTooLarge},
      {"12345", kMsgValueTooLarge},
      {"0999", kMsgValueTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const char* got = check_number_entry(c.entry, kCell, kCellOptions);
    EXPECT_STREQ(testing::answer(got), testing::answer(c.message));
  }
}

// The exponent limit applies once the point is moved behind the first nonzero digit, and the
// result must lie from -307 to 307. ".5E308" is 5E307 and passes; "12.5E307" is 1.25E308 and is
// refused, although a double could hold it. A zero mantissa gives no exemption, as "0E400" shows.
TEST(CheckNumberEntry, ExponentsAndCheckOrder) {
  // A wide picture, so that only the check under test can fail.
  constexpr const char* kWide = "##########";
  struct Case {
    const char* entry;
    const char* message;
  };
  // The last six entries each break two rules or more and so fix the order: sign faults come
  // before embedded blanks, then a second point, a point in the exponent, a second exponent and
  // finally the exponent range.
  const Case cases[] = {
      {".5E3", nullptr},
      {"12.5E3", nullptr},
      {"0.05E5", nullptr},
      {".5E308", nullptr},
      {".5E309", kMsgExponentRange},
      {"12.5E306", nullptr},
      {"12.5E307", kMsgExponentRange},
      {"0.05E309", nullptr},
      {"0.05E310", kMsgExponentRange},
      {"9E307", nullptr},
      {"1E308", kMsgExponentRange},
      {"0E400", kMsgExponentRange},
      {"1E-307", nullptr},
      {"1E-308", kMsgExponentRange},
      {".5E-306", nullptr},
      {".5E-307", kMsgExponentRange},
      {"-1E-307", nullptr},
      {"-12E306", nullptr},
      {"-12E307", kMsgExponentRange},
      // Blanks right after the 'E' or its sign, or anywhere before an 'E'.
      {"1E 3", nullptr},
      {"1E- 3", nullptr},
      {"1 5E3", nullptr},
      {"1E3 4", kMsgEmbeddedBlanks},
      {"1E--3", kMsgMultipleSigns},
      {"-1E-3", nullptr},
      {"1E3-", nullptr},
      {"1E.5", kMsgPointInExponent},
      {"1E3E4", kMsgMultipleExponents},
      // The first failing check in the order gives the message.
      {"--5 5", kMsgMultipleSigns},
      {"5- 5", kMsgSignNotFirst},
      {"1 5.2.3", kMsgEmbeddedBlanks},
      {"1.2E3.4", kMsgMultiplePoints},
      {"1E3E400", kMsgMultipleExponents},
      {"1E3.4E5", kMsgPointInExponent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const char* got = check_number_entry(c.entry, kWide, kCellOptions);
    EXPECT_STREQ(testing::answer(got), testing::answer(c.message));
  }
}

// "1000" is too wide for the cell, but the message appears only when both options are set; with
// either one missing the entry passes. The remaining lines show what is counted when the check
// does run.
TEST(CheckNumberEntry, FitIsCheckedOnlyWithFitAndPureOptions) {
  EXPECT_STREQ(check_number_entry("1000", kCell, kFieldPurePicture | kFieldFitAndRewrite), kMsgValueTooLarge);
  EXPECT_EQ(check_number_entry("1000", kCell, kFieldPurePicture), nullptr);
  EXPECT_EQ(check_number_entry("1000", kCell, kFieldFitAndRewrite), nullptr);
  EXPECT_EQ(check_number_entry("1000", kCell, kFieldPurePicture | kFieldLeftJustify), nullptr);
  // Decimals beyond the picture's are cut before measuring, a '+' does not count.
  EXPECT_EQ(check_number_entry("9.999", "##@#", kFieldPurePicture | kFieldFitAndRewrite), nullptr);
  EXPECT_EQ(check_number_entry("+99.9", kCell, kFieldPurePicture | kFieldFitAndRewrite), nullptr);
  // No decimals: no point either.
  EXPECT_EQ(check_number_entry("12.7", "##", kFieldPurePicture | kFieldFitAndRewrite), nullptr);
  // Three digits against two positions: with no decimals to cut, nothing shortens the entry.
  EXPECT_STREQ(check_number_entry("123", "##", kFieldPurePicture | kFieldFitAndRewrite), kMsgValueTooLarge);
}

// The results match reading the entry and displaying the value, so rounding can widen a number:
// "99.99" turns into "100.0". A blank field or a lone "-" becomes "  0.0" instead of staying as
// typed. Callers must handle an empty result even after a passed check, as with "1E3", whose
// "1000.0" needs six positions.
TEST(RewriteNumber, CellEntriesOnLeaving) {
  struct Case {
    const char* entry;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"12.34", " 12.3"}, {"99.99", "100.0"}, {".5", "  0.5"},   {"5.", "  5.0"},     {"     ", "  0.0"},
      {"- 5", " -5.0"},   {"1E2", "100.0"},   {"1E-9", "  0.0"}, {"999.9", "999.9"},  {"-99.9", "-99.9"},
      {"    7", "  7.0"}, {"-", "  0.0"},     {"1E3", kRefused}, {"9E307", kRefused}, {"-1E2", kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(rewrite_number(c.entry, kCell, kCellOptions), c.shown);
  }
}

}  // namespace
}  // namespace racelog::forms
