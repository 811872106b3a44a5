/*
 * Turns a string value into the text a field shows and back, and copies values to and from the
 * bound char array. Both directions walk the picture by position and need the same
 * kFieldStripLiterals setting, or characters shift around the literals. read_bound_string and
 * trim_blanks return views into their argument, so the results hold only while that memory is
 * unchanged.
 */
#include "forms/field/string_value.h"

#include <cstring>

#include "forms/field/picture.h"

namespace racelog::forms {

namespace {

// The value cut or padded to n characters, from the left or right-justified.
std::string justify(std::string_view value, std::size_t n, bool right) {
  // Cutting keeps the leading characters in both modes; right only picks the side of the padding,
  // so "abc" in 5 becomes "  abc".
  if (value.size() >= n) return std::string(value.substr(0, n));
  const std::string pad(n - value.size(), ' ');
  return right ? pad + std::string(value) : std::string(value) + pad;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string string_display(std::string_view value, const Picture& picture, OptionWord options) {
  if (options & kFieldLeftJustify) {
    const auto first = value.find_first_not_of(' ');
    value = first == std::string_view::npos ? std::string_view() : value.substr(first);
  }
  // With kFieldLeftJustify set as well, blanks go from both ends and the value still ends up on
  // the right.
  const bool right = (options & kFieldFitAndRewrite) != 0;
  if (right) {
    const auto last = value.find_last_not_of(' ');
    value = last == std::string_view::npos ? std::string_view() : value.substr(0, last + 1);
  }

  std::string out(picture.text());
  if (options & kFieldStripLiterals) {
    // One character per symbol, so k cannot run past the end. Under "XX-XX" the value "abcd" shows
    // as "ab-cd" here, but as "ab-d " in the other branch, where 'c' falls on the literal.
    const std::string text = justify(value, static_cast<std::size_t>(picture.info().symbols), right);
    std::size_t k = 0;
    for (char& c : out) {
      if (is_picture_symbol(c)) c = text[k++];
    }
  } else {
    const std::string text = justify(value, picture.size(), right);
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (is_picture_symbol(out[i])) out[i] = text[i];
    }
  }
  return out;
}

std::string string_from_text(std::string_view text, const Picture& picture, OptionWord options) {
  // Tested before copying: otherwise "  -  " under "XX-XX" would store its literal when literals
  // are not stripped.
  if (blank_entry(text, picture.text())) return std::string();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool literal = i < picture.size() && !is_picture_symbol(picture[i]);
    if (literal && (options & kFieldStripLiterals)) continue;
    out.push_back(text[i]);
  }
  if (!(options & kFieldKeepTrailingBlanks)) {
    const auto last = out.find_last_not_of(' ');
    out.resize(last == std::string::npos ? 0 : last + 1);
  }
  return out;
}

void write_bound_string(std::string_view value, char* var, std::size_t width) {
  const std::size_t n = value.size() < width ? value.size() : width;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(var, value.data(), n);
  var[n] = '\0';
}

std::string_view read_bound_string(const char* var, std::size_t width) {
  return std::string_view(var, strnlen(var, width));
}

}  // namespace racelog::forms
