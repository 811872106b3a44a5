// Values of date fields (type 10, picture "99/99/9999"): month/day/year on
// the screen, the number yyyymmdd in a std::int32_t bound variable, 0 for
// the blank date. Only real dates of the Gregorian calendar, years 0001
// to 9999, are taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace racelog::forms {

inline constexpr const char* kMsgInvalidDate = "Entry is not a valid date (mm/dd/yyyy)";

// Leap years by the Gregorian rule: every fourth year, but not the
// hundredth unless it is also the four-hundredth.
bool leap_year(int year);
// 28 to 31; 0 for a month outside 1 to 12.
int days_in_month(int year, int month);
// yyyymmdd of a real date, or nullopt.
std::optional<std::int32_t> date_number(int year, int month, int day);

// "mm/dd/yyyy" with leading zeros, "  /  /    " for 0; nullopt for a
// number that is neither 0 nor a real date (it cannot be shown).
std::optional<std::string> date_display(std::int32_t yyyymmdd);

// The date that the field's text shows, as yyyymmdd; 0 when its digit
// positions are all blank. Text that is not a real date (it has not
// passed the checks) also reads as 0, the blank date.
std::int32_t date_from_text(std::string_view text);

// A blank date passes (a required field refuses it before this check);
// any other entry must be a real date, month and day one or two digits
// with blanks around them, the year all four digits; otherwise
// kMsgInvalidDate.
const char* check_date_entry(std::string_view text);

}  // namespace racelog::forms
