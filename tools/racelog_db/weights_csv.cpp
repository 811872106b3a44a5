/*
 * Writes the weights record as a two-column CSV table and reads such a table back. Writing stops
 * at the first weight its cell cannot show. Reading brings the bytes to UTF-8, picks the separator
 * from the first line, checks the header, gathers the rows, drops the empty ones at the end and
 * converts the rest in order. It stops at the first fault and returns its line and reason, so a
 * caller gets a full table or none.
 */
#include "tools/racelog_db/weights_csv.h"

#include <vector>

#include "app/shared/cell_text.h"
#include "app/shared/csv_reader.h"
#include "tools/racelog_db/unicode_text.h"

namespace racelog::db {

namespace {

constexpr std::string_view kHeader[2] = {"factor", "weight"};

// Whether every field of the record is empty or blank: a row that a
// spreadsheet writes for an empty row of its sheet.
bool empty_row(const app::CsvRecord& record) {
  for (const std::string& f : record.fields)
    if (!app::trim_cell_blanks(f).empty()) return false;
  return true;
}

// The separator that the header line names: "factor;weight" a semicolon,
// "factor<TAB>weight" a tab, anything else the comma.
char separator_of(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
  // The comma is asked first, so it wins when the line holds several of the three. Only the first
  // line is looked at: a decimal comma in a later row, as in Post Position;1,5, does not matter
  // here.
  if (first.find(',') != std::string_view::npos) return ',';
  if (first.find(';') != std::string_view::npos) return ';';
  if (first.find('\t') != std::string_view::npos) return '\t';
  return ',';
}

}  // namespace

std::optional<std::string> weight_text(double weight) { return app::cell_text(weight); }

std::optional<std::string> write_weights_csv(const app::WeightsRecord& record, int& unshowable) {
  std::string out = std::string(kHeader[0]) + "," + std::string(kHeader[1]) + "\r\n";
  for (int r = 0; r < app::kFactorCount; ++r) {
    const std::optional<std::string> weight = weight_text(record.weight(r));
    if (!weight) {
      // Counted from 0, and set only when nullopt is returned.
      unshowable = r;
      return std::nullopt;
    }
    out += app::csv_field(app::name_to_utf8(record.name(r))) + "," + *weight + "\r\n";
  }
  return out;
}

std::variant<WeightsTable, CsvRefusal> read_weights_csv(std::string_view bytes) {
  const auto refuse = [](int line, std::string reason) {
    return std::variant<WeightsTable, CsvRefusal>(CsvRefusal{line, std::move(reason)});
  };
  const UnicodeText unicode = unicode_text_as_utf8(bytes);
  if (unicode.bad_line != 0) {
    return refuse(unicode.bad_line, unicode.bad_reason + "; save the table as CSV in UTF-8 and import that");
  }
  // This view points into unicode.utf8, so unicode has to stay alive and unchanged while text is
  // in use.
  const std::string_view text = unicode.utf8;
  const char separator = separator_of(text);
  const char* const header_rule =
      "the first line must read factor,weight (or factor;weight, or the two "
      "separated by a tab)";
  app::CsvReader reader(text, separator);
  app::CsvRecord record;
  // next() gives false both at the end of the text and on a fault; failed() tells them apart.
  if (!reader.next(record)) {
    if (reader.failed()) return refuse(reader.error_line(), reader.error());
    return refuse(1, std::string("the file is empty; ") + header_rule);
  }
  if (record.fields.size() != 2 ||
      !app::same_ignoring_case(app::trim_cell_blanks(record.fields[0]), kHeader[0]) ||
      !app::same_ignoring_case(app::trim_cell_blanks(record.fields[1]), kHeader[1]))
    return refuse(record.line, header_rule);

  // Every row first, so that the empty rows at the end can be left out.
  std::vector<app::CsvRecord> rows;
  while (reader.next(record)) rows.push_back(record);
  if (reader.failed()) return refuse(reader.error_line(), reader.error());
  int end_line = reader.line();
  while (!rows.empty() && empty_row(rows.back())) {
    end_line = rows.back().line;
    rows.pop_back();
  }

  WeightsTable table;
  const bool decimal_comma = separator != ',';
  int count = 0;
  for (const app::CsvRecord& row : rows) {
    // Asked before the row's fields are looked at, so a row too many is refused as such whatever
    // it holds, and count stays a valid index into the table's arrays.
    if (count == app::kFactorCount) {
      return refuse(row.line,
                    "a row more than the worksheet's " + std::to_string(app::kFactorCount) + " factors");
    }
    if (row.fields.size() != 2) {
      return refuse(row.line, "the row has " + std::to_string(row.fields.size()) +
                                  (row.fields.size() == 1 ? " field" : " fields") +
                                  "; a row has two, the factor's name and its weight");
    }
    auto name = app::name_from_utf8(row.fields[0]);
    if (name.index() == 1) return refuse(row.line, std::get<1>(name));
    auto weight = app::cell_value_from_text(row.fields[1], "weight", decimal_comma);
    if (weight.index() == 1) return refuse(row.line, std::get<1>(weight));
    // The row's place alone decides its factor; the name is stored, not matched against a list.
    table.names[static_cast<size_t>(count)] = std::move(std::get<0>(name));
    table.weights[static_cast<size_t>(count)] = std::get<0>(weight);
    ++count;
  }
  if (count < app::kFactorCount) {
    return refuse(end_line, "only " + std::to_string(count) + " factor row" + (count == 1 ? "" : "s") +
                                "; the worksheet has " + std::to_string(app::kFactorCount));
  }
  return table;
}

}  // namespace racelog::db
