// Values of number fields, doubles (type 9) and floats (type 8): display
// form, conversion from the field's text, the checks an entry passes
// before its field is left, and the rewrite on leaving. The integer types
// share the display form, the conversion and the checks (integer_value.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "forms/field/options.h"
#include "forms/field/picture.h"

namespace racelog::forms {

// Check messages, in the order the checks run.
inline constexpr const char* kMsgMultipleSigns = "Multiple signs not permitted";
inline constexpr const char* kMsgSignNotFirst = "Sign must occur first";
inline constexpr const char* kMsgEmbeddedBlanks = "Embedded blanks not permitted";
inline constexpr const char* kMsgMultiplePoints = "Entry cannot contain multiple decimal points";
inline constexpr const char* kMsgPointInExponent = "Decimal point cannot occur in exponent";
inline constexpr const char* kMsgMultipleExponents = "Entry cannot contain multiple exponent symbols (E)";
inline constexpr const char* kMsgExponentRange = "Exponent is too large/small";
inline constexpr const char* kMsgValueTooLarge = "Field value is too large";
// Floats and the integers only: doubles take these entries as 0.
inline constexpr const char* kMsgNoDigits = "Entry must contain a digit";

// The value as the field shows it: exactly the picture's width, or
// nullopt when it does not fit (or is not a finite number). Rounded as
// printf's fixed-point conversion rounds, to the picture's decimals;
// right-justified, left-justified under kFieldLeftJustify; exponent form
// when the picture holds an 'E'; literals in their places.
std::optional<std::string> number_display(double value, const Picture& picture, OptionWord options);

// The field's text read as a number. Blanks are dropped; a blank text is
// 0.0. The longest leading part of the form [sign] digits [. digits]
// [E [sign] digits] is read; text with no mantissa digit there (a lone
// sign, point or E, or one sign followed by the other) reads as 0.0.
// Out-of-range magnitudes read as +-infinity or +-0.0.
double number_from_text(std::string_view text);

// Runs the checks on an entry (blanks at both ends ignored); nullptr when
// it passes, else the message of the first check that fails.
const char* check_number_entry(std::string_view text, const Picture& picture, OptionWord options);

// Converts the entry and shows it again in display form; nullopt when the
// value does not fit (kMsgValueTooLarge).
std::optional<std::string> rewrite_number(std::string_view text, const Picture& picture, OptionWord options);

// The checks that floats and the integers add to those of doubles, for an
// entry that holds no number: a sign right after the leading sign (blanks
// between them aside) fails with kMsgMultipleSigns, an entry without a
// digit before its 'E' (a lone sign, point or E, or E5) with kMsgNoDigits.
// A blank entry passes. nullptr when it passes.
const char* check_number_digits(std::string_view text);

// Floats: the same over a 32-bit IEEE value. The text is rounded to a
// float once, straight from its decimal digits, and what is shown is the
// float's own value, so that a display with enough digits reads back to
// the same float. A value beyond the float's range reads as +-infinity
// and fails the checks with kMsgValueTooLarge; one too small for it reads
// as +-0.0. check_float_entry runs the checks of doubles, then
// check_number_digits, then the range of a float.
std::optional<std::string> float_display(float value, const Picture& picture, OptionWord options);
float float_from_text(std::string_view text);
const char* check_float_entry(std::string_view text, const Picture& picture, OptionWord options);
std::optional<std::string> rewrite_float(std::string_view text, const Picture& picture, OptionWord options);

// The least and greatest float that a picture without an exponent shows
// (the greatest positive and the least negative with the picture's
// decimals, as floats hold them): "###@###" shows -99.999 to 999.999.
// nullopt for an exponent picture, or one with no room before its point.
struct NumberBounds {
  float min;
  float max;
};
std::optional<NumberBounds> float_bounds(const Picture& picture);

// The same over a picture given as text, read for the one call.
inline std::optional<std::string> number_display(double value, std::string_view picture, OptionWord options) {
  return number_display(value, Picture(picture), options);
}
inline const char* check_number_entry(std::string_view text, std::string_view picture, OptionWord options) {
  return check_number_entry(text, Picture(picture), options);
}
inline std::optional<std::string> rewrite_number(std::string_view text, std::string_view picture,
                                                 OptionWord options) {
  return rewrite_number(text, Picture(picture), options);
}
inline std::optional<std::string> float_display(float value, std::string_view picture, OptionWord options) {
  return float_display(value, Picture(picture), options);
}
inline const char* check_float_entry(std::string_view text, std::string_view picture, OptionWord options) {
  return check_float_entry(text, Picture(picture), options);
}
inline std::optional<std::string> rewrite_float(std::string_view text, std::string_view picture,
                                                OptionWord options) {
  return rewrite_float(text, Picture(picture), options);
}

}  // namespace racelog::forms
