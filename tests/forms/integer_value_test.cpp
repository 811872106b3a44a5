// The integer field types through the field value operations: each entry
// checked, stored into a variable of exactly the type's size and shown
// again, one table per type.
#include "forms/field/integer_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "forms/field/field_value.h"
#include "forms/field/number_value.h"
#include "support/entry_checks.h"

namespace racelog::forms {
namespace {

// A field of a type starts with 0x0820; a picture of '9's adds 0x0004.
constexpr OptionWord kIntegerOptions = kFieldPurePicture | kFieldClearOnFirstKey | kFieldFitAndRewrite;
using testing::kPasses;

// For an entry that is refused, only the message is compared; stored and shown are then fillers, 0
// and null.
struct EntryCase {
  const char* entry;    // as typed from the left; padded to the field's width
  const char* message;  // kPasses, or the check's message
  std::int64_t stored;  // the variable afterwards (entries that pass)
  const char* shown;    // the entry rewritten on leaving
};

// Stores text into a T that has guard bytes right behind it; the guards
// must stay as they were.
template <typename T>
std::int64_t stored_as(int type, const std::string& text, const char* picture) {
  // Not zero, so that a store that is too wide is noticed even for small values: 5 written as four
  // bytes into a one-byte variable would put zeros over three guards.
  constexpr unsigned char kGuard = 0xA5;
  // The alignment suits every T used here, and eight guard bytes are enough to catch an eight-byte
  // store into even the smallest type.
  alignas(8) unsigned char bytes[sizeof(T) + 8];
  // Must come before the variable is constructed, which then overwrites only its own first bytes.
  std::memset(bytes, kGuard, sizeof bytes);
  T* var = new (bytes) T(0);
  EXPECT_TRUE(store_value(type, text, var, picture, kIntegerOptions));
  for (std::size_t i = sizeof(T); i < sizeof bytes; ++i)
    EXPECT_EQ(bytes[i], kGuard) << "byte " << i << " written";
  // Widened from T itself, so an unsigned 4294967295 stays positive and a signed -128 stays
  // negative.
  return static_cast<std::int64_t>(*var);
}

// Takes each entry through the path of a real field: check, store, rewrite on leaving, and display
// from the variable. The type number and T have to agree, since the value operations see only an
// untyped pointer.
template <typename T>
void run_table(int type, const char* picture, const std::vector<EntryCase>& cases) {
  // The picture has one character for each position, so its length is the field's width.
  const std::size_t width = std::strlen(picture);
  for (const EntryCase& c : cases) {
    // The blanks matter to the checks, so the entry is given at full width, as a field would hold
    // it.
    const std::string text = testing::padded(c.entry, width);
    SCOPED_TRACE("[" + text + "]");
    const char* got = check_entry(type, text, picture, kIntegerOptions);
    EXPECT_STREQ(testing::answer(got), testing::answer(c.message));
    // A passing case has a null message. Going on with a refused one would also build a string
    // from its null shown text, which is not allowed.
    if (c.message) continue;
    const std::int64_t value = stored_as<T>(type, text, picture);
    EXPECT_EQ(value, c.stored);
    // The rewrite works from the text and the display below from the variable; both must give the
    // same characters, so "- 5" becomes "  -5" either way.
    EXPECT_EQ(rewrite_entry(type, text, picture, kIntegerOptions), std::optional<std::string>(c.shown));
    // Loses nothing, as the value was read from a T. The display needs an object of exactly that
    // type to point at.
    const T var = static_cast<T>(value);
    EXPECT_EQ(display_value(type, &var, picture, kIntegerOptions), std::optional<std::string>(c.shown));
  }
}

// Four positions leave room for "-128". One blank between sign and digits is accepted and two are
// not; a blank entry counts as 0, but a sign alone is refused for having no digits.
TEST(IntegerField, SignedByte) {
  run_table<std::int8_t>(kFieldTypeSignedByte, "9999",
                         {
                             {"127", kPasses, 127, " 127"},
                             {"128", kMsgValueTooLarge, 0, nullptr},
                             {"-128", kPasses, -128, "-128"},
                             {"-129", kMsgValueTooLarge, 0, nullptr},
                             {"9999", kMsgValueTooLarge, 0, nullptr},
                             {"0", kPasses, 0, "   0"},
                             {"-0", kPasses, 0, "   0"},
                             {"+5", kPasses, 5, "   5"},
                             {"- 5", kPasses, -5, "  -5"},
                             {"  12", kPasses, 12, "  12"},
                             {"", kPasses, 0, "   0"},
                             {"-", kMsgNoDigits, 0, nullptr},
                             {"1 2", kMsgEmbeddedBlanks, 0, nullptr},
                             {"-  5", kMsgEmbeddedBlanks, 0, nullptr},
                             {"5-", kMsgSignNotFirst, 0, nullptr},
                             {"+-5", kMsgSignNotFirst, 0, nullptr},
                             {"--5", kMsgMultipleSigns, 0, nullptr},
                             {"++5", kMsgMultipleSigns, 0, nullptr},
                         });
}

// The sign is judged with the value: "-1" is refused as negative, while "-0" passes and is shown
// as a plain 0. Three digits can exceed the range, so 256 to 999 fit the picture but not the type.
TEST(IntegerField, UnsignedByte) {
  run_table<std::uint8_t>(kFieldTypeUnsignedByte, "999",
                          {
                              {"255", kPasses, 255, "255"},
                              {"256", kMsgValueTooLarge, 0, nullptr},
                              {"0", kPasses, 0, "  0"},
                              {"-1", kMsgNotNegative, 0, nullptr},
                              {"999", kMsgValueTooLarge, 0, nullptr},
                              {"-0", kPasses, 0, "  0"},
                              {"+25", kPasses, 25, " 25"},
                              {" 7", kPasses, 7, "  7"},
                              {"", kPasses, 0, "  0"},
                              {"2 5", kMsgEmbeddedBlanks, 0, nullptr},
                              {"5+", kMsgSignNotFirst, 0, nullptr},
                              {"--", kMsgMultipleSigns, 0, nullptr},
                          });
}

// The order of mixed signs decides the message: "-+1" is reported as multiple signs, whereas the
// signed byte table has "+-5" reported as a sign that is not first.
TEST(IntegerField, Unsigned16) {
  run_table<std::uint16_t>(kFieldTypeUnsigned16, "99999",
                           {
                               {"65535", kPasses, 65535, "65535"},
                               {"65536", kMsgValueTooLarge, 0, nullptr},
                               {"0", kPasses, 0, "    0"},
                               {"-1", kMsgNotNegative, 0, nullptr},
                               {"99999", kMsgValueTooLarge, 0, nullptr},
                               {"+7", kPasses, 7, "    7"},
                               {"- 0", kPasses, 0, "    0"},
                               {"", kPasses, 0, "    0"},
                               {"1 000", kMsgEmbeddedBlanks, 0, nullptr},
                               {"1-", kMsgSignNotFirst, 0, nullptr},
                               {"-+1", kMsgMultipleSigns, 0, nullptr},  // doubles take it as 0
                           });
}

// Eleven positions are what the lowest value needs with its sign. That value is written as a
// subtraction because 2147483648 by itself does not fit an int.
TEST(IntegerField, Long) {
  run_table<std::int32_t>(kFieldTypeLong, "99999999999",
                          {
                              {"2147483647", kPasses, 2147483647, " 2147483647"},
                              {"2147483648", kMsgValueTooLarge, 0, nullptr},
                              {"-2147483648", kPasses, -2147483647 - 1, "-2147483648"},
                              {"-2147483649", kMsgValueTooLarge, 0, nullptr},
                              {"99999999999", kMsgValueTooLarge, 0, nullptr},
                              {"-99999", kPasses, -99999, "     -99999"},
                              {"+1", kPasses, 1, "          1"},
                              {"-0", kPasses, 0, "          0"},
                              {"", kPasses, 0, "          0"},
                              {"1 000", kMsgEmbeddedBlanks, 0, nullptr},
                              {"12-", kMsgSignNotFirst, 0, nullptr},
                              {"--1", kMsgMultipleSigns, 0, nullptr},
                          });
}

// The upper half of the range is the point here: 4294967295 read as a signed 32-bit number would
// be -1, and 2147483648 would turn negative as well.
TEST(IntegerField, Unsigned32) {
  run_table<std::uint32_t>(
      kFieldTypeUnsigned32, "9999999999",
      {
          {"4294967295", kPasses, 4294967295LL, "4294967295"},
          {"4294967296", kMsgValueTooLarge, 0, nullptr},
          {"9999999999", kMsgValueTooLarge, 0, nullptr},
          {"0", kPasses, 0, "         0"},
          {"-1", kMsgNotNegative, 0, nullptr},
          {"- 1", kMsgNotNegative, 0, nullptr},
          {"+2147483648", kPasses, 2147483648LL, "2147483648"},  // the '+' takes no position once shown
          {"", kPasses, 0, "         0"},
          {"42 42", kMsgEmbeddedBlanks, 0, nullptr},
          {"4+", kMsgSignNotFirst, 0, nullptr},
      });
}

// Here the value fits its type but perhaps not its picture. A minus sign takes a position of its
// own, so "99" can show 99 and -9 but neither 100 nor -10.
TEST(IntegerDisplay, NarrowPicturesAndJustification) {
  struct Case {
    int type;
    const char* picture;
    OptionWord options;
    std::int64_t value;
    // Empty when the value cannot be shown in the picture; no shortened text is given in its
    // place.
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {kFieldTypeUnsignedByte, "99", kIntegerOptions, 99, "99"},
      {kFieldTypeUnsignedByte, "99", kIntegerOptions, 100, std::nullopt},
      {kFieldTypeSignedByte, "99", kIntegerOptions, -9, "-9"},
      {kFieldTypeSignedByte, "99", kIntegerOptions, -10, std::nullopt},
      {kFieldTypeLong, "99999", kIntegerOptions, -9999, "-9999"},
      {kFieldTypeLong, "99999", kIntegerOptions, -10000, std::nullopt},
      {kFieldTypeUnsigned16, "99999", kFieldPurePicture | kFieldLeftJustify, 5, "5    "},
      {kFieldTypeUnsigned32, "9999999999", kFieldPurePicture | kFieldLeftJustify, 4294967295LL, "4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.picture + " " + std::to_string(c.value));
    // Takes its argument by value after the cast, so the address passed on is that of a variable
    // with exactly the size the type number promises. Passing the 64-bit value of the case
    // directly would give the wrong size.
    const auto show = [&](auto v) { return display_value(c.type, &v, c.picture, c.options); };
    std::optional<std::string> shown;
    // The type is known only at run time, so each number is matched here with its C++ type by
    // hand; a new type needs its own branch.
    switch (c.type) {
      case kFieldTypeSignedByte:
        shown = show(static_cast<std::int8_t>(c.value));
        break;
      case kFieldTypeUnsignedByte:
        shown = show(static_cast<std::uint8_t>(c.value));
        break;
      case kFieldTypeUnsigned16:
        shown = show(static_cast<std::uint16_t>(c.value));
        break;
      case kFieldTypeLong:
        shown = show(static_cast<std::int32_t>(c.value));
        break;
      case kFieldTypeUnsigned32:
        shown = show(static_cast<std::uint32_t>(c.value));
        break;
      default:
        // Ends the test at once, so a case with an unlisted type cannot go on to compare an empty
        // result and pass by accident.
        FAIL();
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// Text that skipped the check is still turned into a value within the range: 9999 becomes 127 for
// a signed byte and -999 becomes -128. In-range text such as -12 is unaffected.
TEST(IntegerFromText, UncheckedTextReadsAsTheNearerEndOfTheRange) {
  const IntegerRange byte{-128, 127};
  EXPECT_EQ(integer_from_text("9999", byte), 127);
  EXPECT_EQ(integer_from_text("-999", byte), -128);
  EXPECT_EQ(integer_from_text("-12", byte), -12);
  const IntegerRange u32{0, 4294967295LL};
  // The nearer end for a negative number is 0 here, so the result does not wrap round to a large
  // unsigned value.
  EXPECT_EQ(integer_from_text("-5", u32), 0);
  // Twenty nines exceed even a 64-bit integer, so the limit has to hold for digits that could not
  // be added up first and compared afterwards.
  EXPECT_EQ(integer_from_text("99999999999999999999", u32), 4294967295LL);
}

}  // namespace
}  // namespace racelog::forms
