#include "tools/racelog_db/weights_csv.h"

#include "app/cell_text.h"
#include "app/csv_reader.h"
#include "forms/screen/cp437.h"

namespace racelog::db {

namespace {

constexpr std::string_view kHeader[2] = {"factor", "weight"};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> weight_text(double weight) { return app::cell_text(weight); }

std::optional<std::string> write_weights_csv(const app::WeightsRecord& record, int& unshowable) {
  std::string out = std::string(kHeader[0]) + "," + std::string(kHeader[1]) + "\r\n";
  for (int r = 0; r < app::kFactorCount; ++r) {
    const std::optional<std::string> weight = weight_text(record.weight(r));
    if (!weight) {
      unshowable = r;
      return std::nullopt;
    }
    out += app::csv_field(forms::cp437_to_utf8(record.name(r))) + "," + *weight + "\r\n";
  }
  return out;
}

std::variant<WeightsTable, CsvRefusal> read_weights_csv(std::string_view text) {
  const auto refuse = [](int line, std::string reason) {
    return std::variant<WeightsTable, CsvRefusal>(CsvRefusal{line, std::move(reason)});
  };
  app::CsvReader reader(text);
  app::CsvRecord record;
  if (!reader.next(record)) {
    if (reader.failed()) return refuse(reader.error_line(), reader.error());
    return refuse(1, "the file is empty; the first line must read factor,weight");
  }
  if (record.fields.size() != 2 || !same_ignoring_case(app::trim_cell_blanks(record.fields[0]), kHeader[0]) ||
      !same_ignoring_case(app::trim_cell_blanks(record.fields[1]), kHeader[1]))
    return refuse(record.line, "the first line must read factor,weight");

  WeightsTable table;
  int rows = 0;
  while (reader.next(record)) {
    if (rows == app::kFactorCount) {
      return refuse(record.line, "a row more than the worksheet's " + std::to_string(app::kFactorCount) +
                                     " factors");
    }
    if (record.fields.size() != 2) {
      return refuse(record.line, "the row has " + std::to_string(record.fields.size()) +
                                     (record.fields.size() == 1 ? " field" : " fields") +
                                     "; a row has two, the factor's name and its weight");
    }
    auto name = app::name_from_utf8(record.fields[0]);
    if (name.index() == 1) return refuse(record.line, std::get<1>(name));
    auto weight = app::cell_value_from_text(record.fields[1], "weight");
    if (weight.index() == 1) return refuse(record.line, std::get<1>(weight));
    table.names[static_cast<size_t>(rows)] = std::move(std::get<0>(name));
    table.weights[static_cast<size_t>(rows)] = std::get<0>(weight);
    ++rows;
  }
  if (reader.failed()) return refuse(reader.error_line(), reader.error());
  if (rows < app::kFactorCount) {
    return refuse(reader.line(), "only " + std::to_string(rows) + " factor row" + (rows == 1 ? "" : "s") +
                                     "; the worksheet has " + std::to_string(app::kFactorCount));
  }
  return table;
}

}  // namespace racelog::db
