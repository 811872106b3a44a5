#pragma once
// A race as the worksheet shows it, kept in a file a spreadsheet opens: CSV
// as RFC 4180 has it (app/shared/csv_reader.h), UTF-8, lines ended by CRLF, as
// racelog-db export writes its tables:
//
//   factor,weight,1,2,3,4,5,6,7,8,9
//   Post Position,1.0,7.0,0.0,...     13 rows, the worksheet's factors in
//   ...                               their order: name, weight, the nine
//                                     ratings, as the cells show them
//   total,,7.0,0.0,...                the nine totals as the totals row
//                                     shows them ("*****" when too wide)
//   rank,,1,2,...                     1 for the highest total; equal totals
//                                     (as shown) share a rank
//
// Reading one back takes the names, weights and ratings, each as the
// worksheet would take it typed; the totals and ranks are not read (they
// follow from the rest). Anything else is refused with its line and reason.

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "app/shared/weights_record.h"
#include "app/worksheet_grid.h"

namespace racelog::app {

// The text of a total that does not fit its cell, as its cell shows it.
inline constexpr std::string_view kOverflowTotal = "*****";
// No race file comes near this; a larger file is no race file.
inline constexpr long kLargestRaceFile = 64 * 1024;

struct RaceSheet {
  std::array<std::string, kFactorCount> names;  // code page 437, as the name fields show them
  WorksheetGrid grid;                           // the weights (column 0) and the ratings
};

// The file's text for `sheet`, the totals and ranks computed from it as the
// worksheet computes them.
std::string race_csv(const RaceSheet& sheet);

struct RaceFileRefusal {
  int line = 0;  // 0: the file as a whole (it cannot be read)
  std::string reason;
};

std::variant<RaceSheet, RaceFileRefusal> read_race_csv(std::string_view text);

// Reads the file at `path` (a regular file, at most kLargestRaceFile bytes)
// and its race. Opening it never waits (a FIFO is refused, not read).
std::variant<RaceSheet, RaceFileRefusal> read_race_file(const std::string& path);

// The line standard error gets for a refused file:
// "racelog: RACE.csv:4: the rating of runner 2 "x" is not a number", as
// racelog-db names a line of a table it refuses; without the line number
// for a file that cannot be read at all.
std::string refusal_line(const std::string& path, const RaceFileRefusal& refusal);

}  // namespace racelog::app
