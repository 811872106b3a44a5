// Values of date fields (types 10, 11 and 12, options.h): the date in one
// of three orders on the screen, the number yyyymmdd in a std::int32_t
// bound variable, 0 for the blank date. Only real dates of the Gregorian
// calendar, years 0001 to 9999, are taken.
//
//   order            type               picture       5 July 2024
//   month/day/year   kFieldTypeDate     "99/99/9999"  07/05/2024
//   day/month/year   kFieldTypeDateDmy  "99/99/9999"  05/07/2024
//   year-month-day   kFieldTypeDateIso  "9999-99-99"  2024-07-05
//
// Each order stores the same number. The calls without an order are those
// of month/day/year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace racelog::forms {

inline constexpr const char* kMsgInvalidDate = "Entry is not a valid date (mm/dd/yyyy)";
inline constexpr const char* kMsgInvalidDateDmy = "Entry is not a valid date (dd/mm/yyyy)";
inline constexpr const char* kMsgInvalidDateIso = "Entry is not a valid date (yyyy-mm-dd)";

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

// The order of a date field type; month/day/year for any other number.
DateOrder date_order_of(int type);

// One part of a date picture: positions [begin, end).
struct DatePart {
  std::size_t begin;
  std::size_t end;
};

// The part of the order's picture that position pos lies in; nullopt on a
// separator or beyond the picture.
std::optional<DatePart> date_part_at(DateOrder order, std::size_t pos);

// Whether a key typed in a date field closes the part being typed.
constexpr bool date_separator_key(int key) { return key == '/' || key == '-' || key == '.'; }

// Leap years by the Gregorian rule: every fourth year, but not the
// hundredth unless it is also the four-hundredth.
bool leap_year(int year);
// 28 to 31; 0 for a month outside 1 to 12.
int days_in_month(int year, int month);
// yyyymmdd of a real date, or nullopt.
std::optional<std::int32_t> date_number(int year, int month, int day);

// The date with leading zeros in the order's picture, the blank picture
// for 0; nullopt for a number that is neither 0 nor a real date (it cannot
// be shown).
std::optional<std::string> date_display(std::int32_t yyyymmdd, DateOrder order);
std::optional<std::string> date_display(std::int32_t yyyymmdd);

// The date that the field's text shows, as yyyymmdd; 0 when its digit
// positions are all blank. Text that is not a real date (it has not
// passed the checks) also reads as 0, the blank date.
std::int32_t date_from_text(std::string_view text, DateOrder order);
std::int32_t date_from_text(std::string_view text);

// A blank date passes (a required field refuses it before this check);
// any other entry must be a real date, month and day one or two digits
// with blanks around them, the year all four digits; otherwise the
// order's message (kMsgInvalidDate, kMsgInvalidDateDmy, kMsgInvalidDateIso).
const char* check_date_entry(std::string_view text, DateOrder order);
const char* check_date_entry(std::string_view text);

// The text with the part [part.begin, part.end) closed: its digits
// right-justified with leading zeros (1 in a month gives 01); nullopt when
// the part holds no digit, a blank between digits, or something other than
// digits and blanks.
std::optional<std::string> close_date_part(std::string_view text, const DatePart& part);

}  // namespace racelog::forms
