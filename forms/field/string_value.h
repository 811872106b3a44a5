// Values of string fields (type 1): display form and conversion for storing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "forms/field/options.h"
#include "forms/field/picture.h"

namespace racelog::forms {

// The value as the field shows it, exactly the picture's width: the value
// from the left, padded with blanks and cut to the width, literals in
// their places. Without kFieldStripLiterals the value covers every
// position (its characters at literal positions are hidden by the
// literals); with it, the value fills only the symbol positions.
// kFieldFitAndRewrite right-justifies (trailing blanks dropped first);
// kFieldLeftJustify drops leading blanks.
std::string string_display(std::string_view value, const Picture& picture, OptionWord options);

// The value stored from the field's text: trailing blanks removed unless
// kFieldKeepTrailingBlanks, literals left out under kFieldStripLiterals; a
// field whose input positions are all blank stores the empty string.
std::string string_from_text(std::string_view text, const Picture& picture, OptionWord options);

// The same over a picture given as text, read for the one call.
inline std::string string_display(std::string_view value, std::string_view picture, OptionWord options) {
  return string_display(value, Picture(picture), options);
}
inline std::string string_from_text(std::string_view text, std::string_view picture, OptionWord options) {
  return string_from_text(text, Picture(picture), options);
}

// The text without the blanks at either end; empty when it is all blanks.
std::string_view trim_blanks(std::string_view text);

// Copies a value into a bound variable of width + 1 bytes: at most width
// characters, then a NUL.
void write_bound_string(std::string_view value, char* var, std::size_t width);

// The bound variable's value: up to its NUL, at most width characters.
std::string_view read_bound_string(const char* var, std::size_t width);

}  // namespace racelog::forms
