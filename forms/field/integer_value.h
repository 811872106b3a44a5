// Values of the integer fields (signed and unsigned bytes, unsigned 16- and
// 32-bit numbers, the long): digits with an optional sign in a picture of
// '9's. They are shown, read and checked as doubles are (number_value.h),
// without decimals, and must lie in their type's range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forms/field/options.h"
#include "forms/field/picture.h"

namespace racelog::forms {

// The exact range of an integer type's bound variable.
struct IntegerRange {
  std::int64_t min;
  std::int64_t max;
};

// The value right-justified to the picture's width (left-justified under
// kFieldLeftJustify); nullopt when it has more digits than the field.
std::optional<std::string> integer_display(std::int64_t value, const Picture& picture, OptionWord options);

// The field's text read as a number (blanks dropped, a blank text or a
// lone sign is 0), held to the range: text that has not passed the checks
// may lie outside it, and reads as the nearer end.
std::int64_t integer_from_text(std::string_view text, IntegerRange range);

inline constexpr const char* kMsgWholeNumber = "Entry must be a whole number";
inline constexpr const char* kMsgNotNegative = "Entry cannot be negative in this field";

// A point, a comma or an exponent mark ('E' or 'e'), which the form run
// keeps in the field as typed, fails first with kMsgWholeNumber; then the
// checks of doubles (signs, blanks, fit) and check_number_digits; then the
// range: a negative value in an unsigned field fails with
// kMsgNotNegative, any other value outside it with kMsgValueTooLarge
// (check_field names the limits in its place). nullptr when the entry
// passes.
const char* check_integer_entry(std::string_view text, const Picture& picture, OptionWord options,
                                IntegerRange range);

// The entry converted and shown again in display form; nullopt when it
// does not fit.
std::optional<std::string> rewrite_integer(std::string_view text, const Picture& picture, OptionWord options,
                                           IntegerRange range);

// The same over a picture given as text, read for the one call.
inline std::optional<std::string> integer_display(std::int64_t value, std::string_view picture,
                                                  OptionWord options) {
  return integer_display(value, Picture(picture), options);
}
inline const char* check_integer_entry(std::string_view text, std::string_view picture, OptionWord options,
                                       IntegerRange range) {
  return check_integer_entry(text, Picture(picture), options, range);
}
inline std::optional<std::string> rewrite_integer(std::string_view text, std::string_view picture,
                                                  OptionWord options, IntegerRange range) {
  return rewrite_integer(text, Picture(picture), options, range);
}

}  // namespace racelog::forms
