/*
 * Converts cell numbers and factor names between their screen form and the text of files and
 * messages, leaving number parsing, display and the code page tables to the forms library. Text
 * coming in is checked before it is accepted: cell_value_from_text and name_from_utf8 return a
 * variant whose index 0 is the value and index 1 a reason ready to show. No function here keeps
 * state between calls.
 */
#include "app/shared/cell_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "app/shared/weights_record.h"
#include "forms/field/number_value.h"
#include "forms/screen/cp437.h"

namespace racelog::app {

namespace {

// One UTF-8 character from the front of `s`; nullopt when the bytes are not
// one (a stray continuation byte, a cut sequence, an overlong form or a
// surrogate).
std::optional<char32_t> take_utf8(std::string_view& s) {
  // The caller passes a non-empty view, since the first byte is read before any length check; s is
  // shortened only on success.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  size_t n;
  char32_t cp;
  if (b0 < 0x80) {
    n = 1, cp = b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07;
  } else {
    // Bytes 80 to BF only continue a character, C0 and C1 could only begin overlong forms, and F5
    // upwards would exceed U+10FFFF.
    return std::nullopt;
  }
  if (s.size() < n) return std::nullopt;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  s.remove_prefix(n);
  return cp;
}

}  // namespace

double cell_text_value(std::string_view shown) { return forms::number_from_text(shown); }

std::string name_to_utf8(std::string_view name) { return forms::cp437_to_utf8(name); }

std::string screen_text_from_utf8(std::string_view text) { return forms::utf8_to_cp437(text); }

std::string_view trim_cell_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> cell_text(double value) {
  const std::optional<std::string> shown = forms::number_display(value, kCellPicture, 0);
  if (!shown) return std::nullopt;
  return std::string(trim_cell_blanks(*shown));
}

std::string shown_in_message(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Compared as unsigned, since where char is signed a byte from 0x80 up would be negative and
    // be escaped as a control byte.
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) {
      out += "\\0";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::variant<double, std::string> cell_value_from_text(std::string_view field, std::string_view noun,
                                                       bool decimal_comma) {
  std::string text(trim_cell_blanks(field));
  const auto refuse = [&](const char* what) {
    return std::variant<double, std::string>(
        std::in_place_index<1>, "the " + std::string(noun) + " \"" + shown_in_message(field) + "\" " + what);
  };
  if (text.empty())
    return std::variant<double, std::string>(std::in_place_index<1>, "the row has no " + std::string(noun));
  // Only the first comma becomes a point, and only when the text has no point: 12,5 is read as
  // 12.5, while 1,234.5 and 1,2,3 keep a comma that stops the scan below and are refused.
  if (decimal_comma && text.find('.') == std::string::npos) {
    if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  }
  size_t i = 0;
  if (text[i] == '-' || text[i] == '+') ++i;
  size_t digits = 0, decimals = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++decimals;
  }
  // The scan must have used the whole text and met a digit: 5. and .5 pass, while a lone sign, a
  // lone point and 1x do not.
  if (i != text.size() || digits + decimals == 0) return refuse("is not a number");
  // The cell rewrites the entry in its display form, rounded to its one
  // decimal, and stores what that reads as; the range holds for that.
  const double typed = forms::number_from_text(text);
  const std::optional<std::string> shown =
      std::isfinite(typed) ? forms::number_display(typed, kCellPicture, 0) : std::nullopt;
  if (!shown) return refuse("is outside -99.9 to 999.9");
  const double stored = forms::number_from_text(*shown);
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused
  // too.
  if (!(stored >= kLowestCellValue && stored <= kHighestCellValue))
    return refuse("is outside -99.9 to 999.9");
  return std::variant<double, std::string>(std::in_place_index<0>, stored);
}

// Both alternatives are strings, so a caller tells a name from a reason by index(), and the
// results are built with in_place_index.
std::variant<std::string, std::string> name_from_utf8(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string cp437;
  size_t characters = 0;
  while (!text.empty()) {
    const std::optional<char32_t> cp = take_utf8(text);
    if (!cp)
      return std::variant<std::string, std::string>(
          std::in_place_index<1>, "the name is not UTF-8 text (save the table as CSV in UTF-8)");
    // NUL is refused before the lookup, because WeightsRecord::name ends a name at its first NUL.
    const std::optional<uint8_t> byte = *cp == 0 ? std::nullopt : forms::unicode_to_cp437(*cp);
    if (!byte) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "the name holds U+%04X, which code page 437 does not have",
                    static_cast<unsigned>(*cp));
      return std::variant<std::string, std::string>(std::in_place_index<1>, reason);
    }
    cp437.push_back(static_cast<char>(*byte));
    ++characters;
  }
  // Counted in converted characters, so a letter that takes two bytes in UTF-8 counts once; a
  // longer name is refused here, where set_name would cut it.
  if (characters > static_cast<size_t>(kNameLength)) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "the name has %zu characters; at most %d fit", characters,
                  kNameLength);
    return std::variant<std::string, std::string>(std::in_place_index<1>, reason);
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, cp437);
}

}  // namespace racelog::app
