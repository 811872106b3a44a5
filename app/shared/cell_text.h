#pragma once
// The worksheet's numbers and factor names as text outside the screen: a
// number as its cell shows it, and a name or a number read from a table
// (UTF-8, as a spreadsheet writes it) as the worksheet would take it typed;
// and the worksheet's code page (437) to and from UTF-8. The race files and
// racelog-db's weights tables share these rules.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace racelog::app {

// The picture of the weight, rating and total cells: three positions, the
// point, one decimal. The smallest and the largest value a cell shows.
inline constexpr std::string_view kCellPicture = "###@#";
inline constexpr double kLowestCellValue = -99.9;
inline constexpr double kHighestCellValue = 999.9;

// The value that a cell's text as shown (cell_text) stands for.
double cell_text_value(std::string_view shown);

// The text without the blanks and tabs at either end.
std::string_view trim_cell_blanks(std::string_view text);

// Whether a and b are the same text but for the case of ASCII letters (a
// table's header labels, as a spreadsheet may have retyped them).
bool same_ignoring_case(std::string_view a, std::string_view b);

// The value as its cell shows it ("1.0", "-12.5"), without the cell's
// leading blanks; nullopt when the cell cannot show it.
std::optional<std::string> cell_text(double value);

// The value that a cell stores for `field` typed into it, or the reason the
// cell would not take it: [sign] digits [. digits], or [sign] . digits,
// within -99.9 to 999.9 once rounded, blanks around it aside. More decimals
// than the cell shows are rounded as the cell rounds a typed entry
// (number_display: to the nearest tenth of the value as a double, as
// printf's %.1f does: 12.34 gives 12.3, 0.15 gives 0.1). `noun` names the
// value in the reason ("weight" gives "the weight \"1x\" is not a
// number"); an empty field is refused with "the row has no <noun>".
// `decimal_comma`: a comma stands for the point (a table separated by
// semicolons or tabs, as spreadsheets write it where the comma is the
// decimal sign).
std::variant<double, std::string> cell_value_from_text(std::string_view field, std::string_view noun,
                                                       bool decimal_comma = false);

// `text` for a message line: NUL as \0, tab, LF and CR as \t, \n and \r,
// other control bytes as \xHH, a backslash doubled.
std::string shown_in_message(std::string_view text);

// The name in code page 437 as the factor-name field would hold it (trailing
// blanks dropped, at most 20 characters), or the reason it cannot be one:
// text that is not UTF-8, or a character code page 437 does not have.
std::variant<std::string, std::string> name_from_utf8(std::string_view text);

// A name (code page 437, as the factor-name field holds it) in UTF-8, as
// tables and race files hold it; a NUL byte as a blank.
std::string name_to_utf8(std::string_view name);

// UTF-8 text (a file's name as the user gave it) in code page 437 for the
// screen; a character that code page 437 does not have becomes '?'.
std::string screen_text_from_utf8(std::string_view text);

}  // namespace racelog::app
