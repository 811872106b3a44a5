#include "forms/field/date_value.h"

#include <cstdio>

#include "forms/field/picture.h"

namespace racelog::forms {

namespace {

// Where the parts stand in the picture "99/99/9999".
constexpr std::size_t kMonthAt = 0, kDayAt = 3, kYearAt = 6;
constexpr std::size_t kMonthLength = 2, kDayLength = 2, kYearLength = 4;

bool blank_date(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool literal = i < kDatePicture.size() && !is_picture_symbol(kDatePicture[i]);
    if (!literal && text[i] != ' ') return false;
  }
  return true;
}

// The number that a part holds: digits with blanks only around them, and
// at least min_digits of them; -1 otherwise.
int part_value(std::string_view part, std::size_t min_digits) {
  const auto first = part.find_first_not_of(' ');
  if (first == std::string_view::npos) return -1;
  const auto last = part.find_last_not_of(' ');
  const std::string_view digits = part.substr(first, last - first + 1);
  if (digits.size() < min_digits) return -1;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The real date that a non-blank text shows, or nullopt.
std::optional<std::int32_t> parse_date(std::string_view text) {
  if (text.size() != kDatePicture.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_picture_symbol(kDatePicture[i]) && text[i] != kDatePicture[i]) return std::nullopt;
  }
  const int month = part_value(text.substr(kMonthAt, kMonthLength), 1);
  const int day = part_value(text.substr(kDayAt, kDayLength), 1);
  const int year = part_value(text.substr(kYearAt, kYearLength), kYearLength);
  return date_number(year, month, day);
}

}  // namespace

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

std::optional<std::int32_t> date_number(int year, int month, int day) {
  if (year < 1 || year > 9999 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return year * 10000 + month * 100 + day;
}

std::optional<std::string> date_display(std::int32_t yyyymmdd) {
  if (yyyymmdd == 0) return blank_picture(kDatePicture);
  const int year = yyyymmdd / 10000, month = yyyymmdd / 100 % 100, day = yyyymmdd % 100;
  if (yyyymmdd < 0 || date_number(year, month, day) != yyyymmdd) return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
  return std::string(text);
}

std::int32_t date_from_text(std::string_view text) {
  if (blank_date(text)) return 0;
  return parse_date(text).value_or(0);
}

const char* check_date_entry(std::string_view text) {
  if (blank_date(text) || parse_date(text)) return nullptr;
  return kMsgInvalidDate;
}

}  // namespace racelog::forms
