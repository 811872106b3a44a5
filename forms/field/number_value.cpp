#include "forms/field/number_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "forms/field/picture.h"
#include "forms/field/string_value.h"

namespace racelog::forms {

namespace {

std::string without_blanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '-' || c == '+'; }

// Exponent magnitudes are clamped here so that long digit runs cannot
// overflow; anything this far out is out of every range that matters.
constexpr long kExponentClamp = 100000;

// The exponent written after an 'E': blanks skipped, an optional sign,
// then digits; 0 when there are none.
long written_exponent(std::string_view after_e) {
  const std::string s = without_blanks(after_e);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && is_sign(s[i])) negative = s[i++] == '-';
  long value = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    if (value < kExponentClamp) value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

// The decimal exponent of mantissa x 10^written once the mantissa is
// normalised to one digit before the point: plus one for each digit
// between its first non-zero digit and the point, minus one for each
// place that digit stands after the point. A mantissa without a point
// has it after its last digit; one with no non-zero digit keeps the
// written exponent. Characters other than digits and the first '.' are
// not part of the mantissa.
long normalised_exponent(std::string_view mantissa, long written) {
  long digits_before_point = 0;  // digits from the first non-zero one up to the point
  long place_after_point = 0;    // place of the first non-zero digit after the point
  bool seen_point = false, seen_nonzero = false;
  long places = 0;
  for (char c : mantissa) {
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) continue;
    if (seen_point) ++places;
    if (!seen_nonzero && c != '0') {
      seen_nonzero = true;
      if (seen_point) place_after_point = places;
    }
    if (seen_nonzero && !seen_point) ++digits_before_point;
  }
  if (!seen_nonzero) return written;
  if (place_after_point > 0) return written - place_after_point;
  return written + digits_before_point - 1;
}

std::size_t count(std::string_view s, char c) {
  std::size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

bool has_multiple_signs(std::string_view part) {
  const std::size_t minus = count(part, '-');
  return minus >= 2 || (minus == 0 && count(part, '+') >= 2);
}

// Fixed-point or exponent text of a finite value with the given number
// of decimals, as printf's %.*f / %.*e would write it (always '.',
// whatever the process locale).
std::string format_value(double value, int decimals, bool exponent_form) {
  std::string buf(400 + static_cast<std::size_t>(decimals), '\0');
  const auto fmt = exponent_form ? std::chars_format::scientific : std::chars_format::fixed;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, fmt, decimals);
  buf.resize(r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf.data()) : 0);
  return buf;
}

// Lays a value onto a picture that holds literals ('.' or 'E'): the sign
// and integer digits right-justified into the symbol positions before
// the point, the decimals into those after it, and in exponent form the
// exponent left-justified after the 'E' (so that the text read back
// passes the entry checks). The point stays where the picture puts it,
// so left justification does not apply here.
std::optional<std::string> layout_with_literals(double value, const Picture& picture) {
  const PictureInfo& info = picture.info();
  const bool exponent_form = info.exponent >= 0;
  const int mantissa_end = exponent_form ? info.exponent : info.width;
  // A '@' with nothing after it is only a digit position.
  const bool shows_point =
      info.point >= 0 && (info.decimals > 0 || picture[static_cast<std::size_t>(info.point)] == '.');
  const int int_end = shows_point ? info.point : mantissa_end;

  std::string text = format_value(value, info.decimals, exponent_form);
  if (text.empty()) return std::nullopt;
  std::string exponent_text;
  if (exponent_form) {
    const auto e = text.find('e');
    if (e == std::string::npos) return std::nullopt;
    long exp = 0;
    std::string_view digits = std::string_view(text).substr(e + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exp);
    exponent_text = std::to_string(exp);
    text.resize(e);
  }
  const auto dot = text.find('.');
  const std::string int_part = text.substr(0, dot);
  const std::string frac_part = dot == std::string::npos ? std::string() : text.substr(dot + 1);

  std::string out = blank_picture(picture.text());
  // Integer part, right to left.
  int pos = int_end - 1;
  for (auto it = int_part.rbegin(); it != int_part.rend(); ++it) {
    while (pos >= 0 && !is_picture_symbol(picture[static_cast<std::size_t>(pos)])) --pos;
    if (pos < 0) return std::nullopt;
    out[static_cast<std::size_t>(pos--)] = *it;
  }
  if (shows_point) {
    out[static_cast<std::size_t>(info.point)] = '.';
    std::size_t k = 0;
    for (int i = info.point + 1; i < mantissa_end && k < frac_part.size(); ++i) {
      if (is_picture_symbol(picture[static_cast<std::size_t>(i)]))
        out[static_cast<std::size_t>(i)] = frac_part[k++];
    }
  }
  if (exponent_form) {
    std::size_t k = 0;
    for (int i = info.exponent + 1; i < info.width && k < exponent_text.size(); ++i) {
      if (is_picture_symbol(picture[static_cast<std::size_t>(i)]))
        out[static_cast<std::size_t>(i)] = exponent_text[k++];
    }
    if (k < exponent_text.size()) return std::nullopt;
  }
  return out;
}

// The field's text read as a T (see number_from_text), rounded once
// from the decimal text to T.
template <typename T>
T read_number(std::string_view text) {
  const std::string s = without_blanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && is_sign(s[i])) negative = s[i++] == '-';
  const std::size_t start = i;
  std::size_t mantissa_digits = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(s[i]); ++i) ++mantissa_digits;
  }
  if (mantissa_digits == 0) return T(0);
  std::size_t end = i;
  if (i < s.size() && s[i] == 'E') {
    std::size_t j = i + 1;
    if (j < s.size() && is_sign(s[j])) ++j;
    const std::size_t exp_start = j;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j > exp_start) end = j;  // an 'E' without digits is not part of the number
  }
  const std::string_view number = std::string_view(s).substr(start, end - start);
  T value = T(0);
  const auto r =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    const auto e = number.find('E');
    const long written = e == std::string_view::npos ? 0 : written_exponent(number.substr(e + 1));
    const long exp = normalised_exponent(number.substr(0, e), written);
    value = exp > 0 ? std::numeric_limits<T>::infinity() : T(0);
  } else if (r.ec != std::errc()) {
    value = T(0);
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<std::string> number_display(double value, const Picture& picture, OptionWord options) {
  if (!std::isfinite(value) || picture.empty()) return std::nullopt;
  const PictureInfo& info = picture.info();
  if (info.has_literals) return layout_with_literals(value, picture);

  const std::string text = format_value(value, info.decimals, false);
  const auto width = static_cast<std::size_t>(info.width);
  if (text.empty() || text.size() > width) return std::nullopt;
  const std::string pad(width - text.size(), ' ');
  return (options & kFieldLeftJustify) ? text + pad : pad + text;
}

double number_from_text(std::string_view text) { return read_number<double>(text); }

float float_from_text(std::string_view text) { return read_number<float>(text); }

const char* check_number_entry(std::string_view text, const Picture& picture, OptionWord options) {
  const std::string_view entry = trim_blanks(text);
  const std::size_t e = entry.find('E');
  const bool has_e = e != std::string_view::npos;
  const std::string_view before_e = entry.substr(0, e);
  const std::string_view from_e = has_e ? entry.substr(e) : std::string_view();

  // 1. Multiple signs, in the mantissa or in the exponent.
  if (has_multiple_signs(before_e) || has_multiple_signs(from_e)) return kMsgMultipleSigns;

  // 2. The mantissa's sign must be the first character.
  {
    const char sign = before_e.find('-') != std::string_view::npos ? '-' : '+';
    const std::size_t at = before_e.find(sign);
    if (at != std::string_view::npos && at != 0) return kMsgSignNotFirst;
  }

  // 3. Blanks are allowed right after the leading sign, right after the
  // 'E' or the exponent's sign, and anywhere before an 'E'.
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] != ' ') continue;
    const char prev = i > 0 ? entry[i - 1] : '\0';
    const bool after_leading_sign = i == 1 && is_sign(prev);
    const bool after_e = prev == 'E';
    const bool after_exponent_sign = has_e && i - 1 > e && is_sign(prev);
    const bool before_an_e = entry.find('E', i + 1) != std::string_view::npos;
    if (!after_leading_sign && !after_e && !after_exponent_sign && !before_an_e) return kMsgEmbeddedBlanks;
  }

  // 4.-6. Points and exponent marks.
  if (count(entry, '.') >= 2) return kMsgMultiplePoints;
  if (has_e && from_e.find('.') != std::string_view::npos) return kMsgPointInExponent;
  if (count(entry, 'E') >= 2) return kMsgMultipleExponents;

  if (has_e) {
    // 7. The decimal exponent of the whole entry.
    const long exp = normalised_exponent(before_e, written_exponent(entry.substr(e + 1)));
    if (exp < -307 || exp > 307) return kMsgExponentRange;
  } else if ((options & kFieldFitAndRewrite) && (options & kFieldPurePicture)) {
    // 8. The entry written with exactly the picture's decimals must fit.
    const PictureInfo& info = picture.info();
    std::string s = without_blanks(entry);
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    const std::size_t dot = s.find('.');
    std::size_t written = dot == std::string::npos ? s.size() : dot;
    if (info.decimals > 0) written += 1 + static_cast<std::size_t>(info.decimals);
    if (written > static_cast<std::size_t>(info.width)) return kMsgValueTooLarge;
  }
  return nullptr;
}

const char* check_number_digits(std::string_view text) {
  const std::string entry = without_blanks(text);
  if (entry.empty()) return nullptr;
  if (entry.size() >= 2 && is_sign(entry[0]) && is_sign(entry[1])) return kMsgMultipleSigns;
  const std::string_view mantissa = std::string_view(entry).substr(0, entry.find('E'));
  for (char c : mantissa) {
    if (is_digit(c)) return nullptr;
  }
  return kMsgNoDigits;
}

std::optional<std::string> rewrite_number(std::string_view text, const Picture& picture, OptionWord options) {
  return number_display(number_from_text(text), picture, options);
}

std::optional<std::string> float_display(float value, const Picture& picture, OptionWord options) {
  return number_display(static_cast<double>(value), picture, options);
}

const char* check_float_entry(std::string_view text, const Picture& picture, OptionWord options) {
  if (const char* message = check_number_entry(text, picture, options)) return message;
  if (const char* message = check_number_digits(text)) return message;
  if (std::isinf(float_from_text(text))) return kMsgValueTooLarge;
  return nullptr;
}

std::optional<NumberBounds> float_bounds(const Picture& picture) {
  const PictureInfo& info = picture.info();
  if (info.exponent >= 0 || info.symbols == 0) return std::nullopt;
  // Positions for the integer digits and the sign: those before the point
  // (all of them when the picture shows none).
  const bool shows_point =
      info.point >= 0 && (info.decimals > 0 || picture[static_cast<std::size_t>(info.point)] == '.');
  int int_positions = 0;
  if (!info.has_literals) {
    int_positions = info.width - (info.decimals > 0 ? info.decimals + 1 : 0);
  } else {
    const int end = shows_point ? info.point : info.width;
    for (int i = 0; i < end; ++i) int_positions += is_picture_symbol(picture[static_cast<std::size_t>(i)]);
  }
  if (int_positions < 1 || int_positions > 38) return std::nullopt;
  const double step = std::pow(10.0, -info.decimals);
  const double max = std::pow(10.0, int_positions) - step;
  const double min = int_positions >= 2 ? -(std::pow(10.0, int_positions - 1) - step) : 0.0;
  // A float nearest the bound may round up past it: step inwards until
  // the field shows it.
  const auto fits = [&](float v) {
    const std::optional<std::string> shown = float_display(v, picture, 0);
    return shown && static_cast<int>(shown->size()) == info.width;
  };
  NumberBounds bounds{static_cast<float>(min), static_cast<float>(max)};
  for (int i = 0; i < 64 && !fits(bounds.max); ++i) bounds.max = std::nextafter(bounds.max, 0.0f);
  for (int i = 0; i < 64 && !fits(bounds.min); ++i) bounds.min = std::nextafter(bounds.min, 0.0f);
  if (!fits(bounds.max) || !fits(bounds.min)) return std::nullopt;
  return bounds;
}

std::optional<std::string> rewrite_float(std::string_view text, const Picture& picture, OptionWord options) {
  return float_display(float_from_text(text), picture, options);
}

}  // namespace racelog::forms
