#include "forms/field/integer_value.h"

#include "forms/field/number_value.h"

namespace racelog::forms {

// Every value of a 32-bit integer is exact as a double, and every double
// read from digits beyond 2^53 lies far outside the ranges, so the number
// routines serve the integers unchanged.

std::optional<std::string> integer_display(std::int64_t value, const Picture& picture, OptionWord options) {
  return number_display(static_cast<double>(value), picture, options);
}

std::int64_t integer_from_text(std::string_view text, IntegerRange range) {
  const double value = number_from_text(text);
  if (value <= static_cast<double>(range.min)) return range.min;
  if (value >= static_cast<double>(range.max)) return range.max;
  return static_cast<std::int64_t>(value);
}

const char* check_integer_entry(std::string_view text, const Picture& picture, OptionWord options,
                                IntegerRange range) {
  if (text.find_first_of(".,Ee") != std::string_view::npos) return kMsgWholeNumber;
  if (const char* message = check_number_entry(text, picture, options)) return message;
  if (const char* message = check_number_digits(text)) return message;
  const double value = number_from_text(text);
  if (value < 0 && range.min == 0) return kMsgNotNegative;
  if (value < static_cast<double>(range.min) || value > static_cast<double>(range.max))
    return kMsgValueTooLarge;
  return nullptr;
}

std::optional<std::string> rewrite_integer(std::string_view text, const Picture& picture, OptionWord options,
                                           IntegerRange range) {
  return integer_display(integer_from_text(text, range), picture, options);
}

}  // namespace racelog::forms
