#pragma once
// The weights and factor names as a CSV table, the form in which
// handicappers hand them to each other or to a spreadsheet:
//
//   factor,weight
//   Post Position,1.0
//   ...                     13 rows in all, in the worksheet's order
//
// The names are the worksheet's, code page 437, written as UTF-8; the
// weights as their cells show them (one decimal). Lines end with CRLF, and
// a field is quoted as RFC 4180 says (app/shared/csv_reader.h). Reading refuses any
// table that the worksheet could not have shown, with the line and the
// reason, and takes each name and weight as the worksheet stores a typed one.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/shared/weights_record.h"

namespace racelog::db {

// The weight as its worksheet cell shows it ("1.0", "-12.5"), without the
// cell's leading blanks; nullopt when the cell cannot show it.
std::optional<std::string> weight_text(double weight);

// The table of the record's weights and names. nullopt, with `unshowable`
// set to the factor, when a weight does not fit its cell.
std::optional<std::string> write_weights_csv(const app::WeightsRecord& record, int& unshowable);

struct WeightsTable {
  std::array<std::string, app::kFactorCount> names;  // code page 437, at most 20 each
  std::array<double, app::kFactorCount> weights{};
};

struct CsvRefusal {
  int line = 0;
  std::string reason;
};

// Reads a table as export writes it or a spreadsheet saves it: UTF-8 (with
// or without a byte order mark), UTF-16 or UTF-32 with one; separated by
// commas, or by the semicolons or tabs that its first line uses
// (factor;weight), a decimal comma then standing for the point; lines ended
// by CRLF, LF or CR; empty rows after the last factor left out. A weight
// with more decimals than its cell shows is rounded as the cell rounds a
// typed one (number_display: to the nearest tenth of the value as a
// double, as printf's %.1f does).
std::variant<WeightsTable, CsvRefusal> read_weights_csv(std::string_view bytes);

}  // namespace racelog::db
