// Float fields (type 8): checked and shown as doubles are, over a 32-bit
// IEEE value; what is shown is the float's own value and reads back to it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "forms/field/field_value.h"
#include "forms/field/number_value.h"
#include "support/entry_checks.h"

namespace racelog::forms {
namespace {

// The type's options and a pure picture.
constexpr OptionWord kFloatOptions = kFieldDefaultNumber | kFieldPurePicture;
constexpr const char* kExponentPicture = "##.########E###";  // nine significant digits
const std::optional<std::string> kNotShown;

std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float float_of(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

TEST(FloatField, EntriesCheckedStoredAndShown) {
  struct Case {
    const char* picture;
    const char* entry;
    const char* message;               // nullptr: passes
    float stored;                      // entries that pass
    std::optional<std::string> shown;  // the entry rewritten on leaving
  };
  const float kMax = std::numeric_limits<float>::max();
  const Case cases[] = {
      {"######@###", "0.1", nullptr, 0.1f, "     0.100"},
      {"######@###", "- 5", nullptr, -5.0f, "    -5.000"},
      {"######@###", "", nullptr, 0.0f, "     0.000"},
      {"######@###", "99999.999", nullptr, 100000.0f, "100000.000"},  // the float nearest to it
      {"######@###", "1E-50", nullptr, 0.0f, "     0.000"},           // below the float's range: 0
      {"######@###", "1 5", kMsgEmbeddedBlanks, 0, kNotShown},
      {"######@###", "5-", kMsgSignNotFirst, 0, kNotShown},
      {"######@###", "--5", kMsgMultipleSigns, 0, kNotShown},
      {"######@###", "1.2.3", kMsgMultiplePoints, 0, kNotShown},
      {"######@###", "1000000", kMsgValueTooLarge, 0, kNotShown},  // does not fit with three decimals
      // Shown is what the float holds, not what was typed.
      {"##########", "16777217", nullptr, 16777216.0f, "  16777216"},
      {"#.##########", "0.1", nullptr, 0.1f, "0.1000000015"},
      // The float's limits, and one past them.
      {"##############", "3.4028235E38", nullptr, kMax, kNotShown},  // too wide for fixed point
      {"##############", "-3.4028235E38", nullptr, -kMax, kNotShown},
      {"##############", "3.4028236E38", kMsgValueTooLarge, 0, kNotShown},
      {"##############", "-3.4028236E38", kMsgValueTooLarge, 0, kNotShown},
      {"##############", "1E39", kMsgValueTooLarge, 0, kNotShown},
      {"##############", "1E308", kMsgExponentRange, 0, kNotShown},  // the double's check comes first
      {"##.#####E###", "1E-45", nullptr, std::numeric_limits<float>::denorm_min(), " 1.40130E-45"},
      {"##.#####E###", "3.4028235E38", nullptr, kMax, " 3.40282E38 "},
  };
  for (const Case& c : cases) {
    const std::string text = testing::padded(c.entry, std::strlen(c.picture));
    SCOPED_TRACE(std::string(c.picture) + " [" + text + "]");
    const char* got = check_entry(kFieldTypeFloat, text, c.picture, kFloatOptions);
    EXPECT_STREQ(testing::answer(got), testing::answer(c.message));
    if (c.message) continue;
    float var = -1.0f;
    ASSERT_TRUE(store_value(kFieldTypeFloat, text, &var, c.picture, kFloatOptions));
    EXPECT_EQ(bits_of(var), bits_of(c.stored)) << var;
    EXPECT_EQ(rewrite_entry(kFieldTypeFloat, text, c.picture, kFloatOptions), c.shown);
    EXPECT_EQ(display_value(kFieldTypeFloat, &var, c.picture, kFloatOptions), c.shown);
  }
}

TEST(FloatField, DoubleFieldKeepsWhatTheFloatCannot) {
  // The same entries in a double field: the difference is the float's.
  EXPECT_EQ(rewrite_entry(kFieldTypeDouble, "16777217  ", "##########", kFloatOptions), "  16777217");
  EXPECT_EQ(rewrite_entry(kFieldTypeDouble, "0.1         ", "#.##########", kFloatOptions), "0.1000000000");
  EXPECT_EQ(check_entry(kFieldTypeDouble, "1E39          ", "##############", kFloatOptions), nullptr);
}

// Every finite float, sampled across its bit patterns, shown with nine
// significant digits passes the checks and reads back to the same float.
TEST(FloatField, WhatIsShownReadsBackToTheSameFloat) {
  int tried = 0;
  for (std::uint64_t b = 0; b <= 0xFFFFFFFFu; b += 65521) {  // a prime stride reaches every exponent
    for (const std::uint32_t bits :
         {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b) ^ 0x80000000u}) {
      const float f = float_of(bits);
      if (!std::isfinite(f)) continue;
      ++tried;
      const std::optional<std::string> shown =
          display_value(kFieldTypeFloat, &f, kExponentPicture, kFloatOptions);
      ASSERT_TRUE(shown.has_value()) << f;
      ASSERT_EQ(check_entry(kFieldTypeFloat, *shown, kExponentPicture, kFloatOptions), nullptr) << *shown;
      float back = 0;
      ASSERT_TRUE(store_value(kFieldTypeFloat, *shown, &back, kExponentPicture, kFloatOptions));
      ASSERT_EQ(bits_of(back), bits) << *shown;
    }
  }
  for (const float f : {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::denorm_min(), 0.1f, 1.0f / 3.0f, -16777216.0f}) {
    const std::optional<std::string> shown =
        display_value(kFieldTypeFloat, &f, kExponentPicture, kFloatOptions);
    ASSERT_TRUE(shown.has_value()) << f;
    float back = 0;
    ASSERT_TRUE(store_value(kFieldTypeFloat, *shown, &back, kExponentPicture, kFloatOptions));
    EXPECT_EQ(bits_of(back), bits_of(f)) << *shown;
  }
  EXPECT_GT(tried, 100000);
}

// A typed entry, once stored and rewritten in a fixed-point field, stores
// the same float again: rewriting never moves the value.
TEST(FloatField, RewrittenEntryStoresTheSameFloat) {
  constexpr const char* kPicture = "######@###";
  for (long thousandths = -9999999; thousandths <= 99999999; thousandths += 997) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%ld.%03ld", thousandths / 1000, std::labs(thousandths % 1000));
    std::string text = thousandths < 0 && thousandths > -1000 ? "-" + std::string(entry) : std::string(entry);
    text.resize(10, ' ');
    float first = 0, second = 0;
    ASSERT_TRUE(store_value(kFieldTypeFloat, text, &first, kPicture, kFloatOptions));
    const std::optional<std::string> shown = rewrite_entry(kFieldTypeFloat, text, kPicture, kFloatOptions);
    ASSERT_TRUE(shown.has_value()) << text;
    ASSERT_TRUE(store_value(kFieldTypeFloat, *shown, &second, kPicture, kFloatOptions));
    ASSERT_EQ(bits_of(first), bits_of(second)) << text << " -> " << *shown;
  }
}

}  // namespace
}  // namespace racelog::forms
