/*
 * Turns screen text in three date orders into one number, yyyymmdd, and back. A DateLayout says
 * where month, day and year stand, so one parser serves the three orders. Text goes through
 * parse_date to date_number, which decides what a real date is; date_display puts its number
 * through the same test before it writes any text. No state is kept between calls.
 */
#include "forms/field/date_value.h"

#include <cstdio>

#include "forms/field/options.h"
#include "forms/field/picture.h"
#include "forms/field/string_value.h"

namespace racelog::forms {

namespace {

// Where the parts stand in the order's picture, and what it is called in
// the messages.
struct DateLayout {
  std::string_view picture;
  // These say what each range means; parts repeats the same ranges from left to right for
  // date_part_at, so a change to one must be made in both.
  DatePart month, day, year;
  DatePart parts[3];  // in screen order
  const char* invalid;
};

constexpr DateLayout kMonthDayYear = {kDatePicture,   {0, 2}, {3, 5}, {6, 10}, {{0, 2}, {3, 5}, {6, 10}},
                                      kMsgInvalidDate};
// The picture is that of kMonthDayYear, with the month and day ranges swapped: 05/07/2024 gives
// day 5 from [0, 2) and month 7 from [3, 5).
constexpr DateLayout kDayMonthYear = {kDatePicture,      {3, 5}, {0, 2}, {6, 10}, {{0, 2}, {3, 5}, {6, 10}},
                                      kMsgInvalidDateDmy};
constexpr DateLayout kYearMonthDay = {kIsoDatePicture,   {5, 7}, {8, 10}, {0, 4}, {{0, 4}, {5, 7}, {8, 10}},
                                      kMsgInvalidDateIso};

const DateLayout& layout_of(DateOrder order) {
  switch (order) {
    case DateOrder::DayMonthYear:
      return kDayMonthYear;
    case DateOrder::YearMonthDay:
      return kYearMonthDay;
    case DateOrder::MonthDayYear:
      break;
  }
  // Standing after the switch, this also gives a layout to a DateOrder value outside the three
  // enumerators.
  return kMonthDayYear;
}

std::string_view part_of(std::string_view text, const DatePart& part) {
  return text.substr(part.begin, part.end - part.begin);
}

// The number that a part holds: digits with blanks only around them, and
// at least min_digits of them; -1 otherwise.
int part_value(std::string_view part, std::size_t min_digits) {
  const std::string_view digits = trim_blanks(part);
  if (digits.empty() || digits.size() < min_digits) return -1;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    // Cannot overflow: the widest part in the layouts has four positions, so 9999 is the most it
    // reaches.
    value = value * 10 + (c - '0');
  }
  return value;
}

// The real date that a non-blank text shows, or nullopt.
std::optional<std::int32_t> parse_date(std::string_view text, const DateLayout& layout) {
  // The layout's ranges are only sure to lie inside the text once its length equals the picture's.
  if (text.size() != layout.picture.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_picture_symbol(layout.picture[i]) && text[i] != layout.picture[i]) return std::nullopt;
  }
  const int month = part_value(part_of(text, layout.month), 1);
  const int day = part_value(part_of(text, layout.day), 1);
  // The year must fill its whole width, so 24 with two blanks is refused instead of being read as
  // the year 24.
  const int year = part_value(part_of(text, layout.year), layout.year.end - layout.year.begin);
  // A part that could not be read arrives as -1 and needs no test here, because date_number
  // refuses it in each of the three places.
  return date_number(year, month, day);
}

}  // namespace

DateOrder date_order_of(int type) {
  switch (type) {
    case kFieldTypeDateDmy:
      return DateOrder::DayMonthYear;
    case kFieldTypeDateIso:
      return DateOrder::YearMonthDay;
    default:
      return DateOrder::MonthDayYear;
  }
}

std::optional<DatePart> date_part_at(DateOrder order, std::size_t pos) {
  for (const DatePart& part : layout_of(order).parts) {
    if (pos >= part.begin && pos < part.end) return part;
  }
  return std::nullopt;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

std::optional<std::int32_t> date_number(int year, int month, int day) {
  // A month outside 1 to 12 has 0 days, so the day test refuses it too.
  if (year < 1 || year > 9999 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // With the year in the highest digits, later dates are greater numbers, which lets a range
  // compare them directly.
  return year * 10000 + month * 100 + day;
}

std::optional<std::string> date_display(std::int32_t yyyymmdd, DateOrder order) {
  const DateLayout& layout = layout_of(order);
  // Must come before the check below, which would refuse 0 for its year 0.
  if (yyyymmdd == 0) return blank_picture(layout.picture);
  const int year = yyyymmdd / 10000, month = yyyymmdd / 100 % 100, day = yyyymmdd % 100;
  // For 20230229 date_number returns nullopt, which compares unequal to any number, so the date is
  // refused.
  if (yyyymmdd < 0 || date_number(year, month, day) != yyyymmdd) return std::nullopt;
  char text[16] = {};
  switch (order) {
    case DateOrder::MonthDayYear:
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
      break;
    case DateOrder::DayMonthYear:
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
      break;
    case DateOrder::YearMonthDay:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
      break;
  }
  return std::string(text);
}

std::optional<std::string> date_display(std::int32_t yyyymmdd) {
  return date_display(yyyymmdd, DateOrder::MonthDayYear);
}

std::int32_t date_from_text(std::string_view text, DateOrder order) {
  const DateLayout& layout = layout_of(order);
  if (blank_entry(text, layout.picture)) return 0;
  return parse_date(text, layout).value_or(0);
}

std::int32_t date_from_text(std::string_view text) { return date_from_text(text, DateOrder::MonthDayYear); }

const char* check_date_entry(std::string_view text, DateOrder order) {
  const DateLayout& layout = layout_of(order);
  // Blank is tested first because parse_date finds no digits in it and would refuse it.
  if (blank_entry(text, layout.picture) || parse_date(text, layout)) return nullptr;
  return layout.invalid;
}

const char* check_date_entry(std::string_view text) {
  return check_date_entry(text, DateOrder::MonthDayYear);
}

std::optional<std::string> close_date_part(std::string_view text, const DatePart& part) {
  // A part reaching past the end would be cut short by substr, and the replace below could then
  // lengthen the text.
  if (part.end > text.size()) return std::nullopt;
  std::string digits;
  bool gap = false;  // a blank after a digit
  for (char c : part_of(text, part)) {
    if (c >= '0' && c <= '9') {
      if (gap) return std::nullopt;  // digits with a blank between them
      digits.push_back(c);
    } else if (c == ' ') {
      // Blanks before the first digit leave gap false, and blanks after the last one do no harm;
      // only a digit that follows a gap is refused, as in "2 24".
      gap = !digits.empty();
    } else {
      return std::nullopt;
    }
  }
  const std::size_t width = part.end - part.begin;
  if (digits.empty() || digits.size() > width) return std::nullopt;
  std::string out(text);
  // The replacement has the part's exact width, so the separators stay in place: a year holding
  // only 24 becomes 0024.
  out.replace(part.begin, width, std::string(width - digits.size(), '0') + digits);
  return out;
}

}  // namespace racelog::forms
