#include "tools/racelog_db/weights_csv.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "forms/field/number_value.h"
#include "forms/screen/cp437.h"
#include "tools/racelog_db/csv_reader.h"
#include "tools/racelog_db/unicode_text.h"

namespace racelog::db {

namespace {

// The picture of the worksheet's weight cells: three digits, the point, one decimal.
constexpr std::string_view kWeightPicture = "###@#";
constexpr double kLowestWeight = -99.9;
constexpr double kHighestWeight = 999.9;

constexpr std::string_view kHeader[2] = {"factor", "weight"};

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string shown_in_message(std::string_view text) {
  std::string out;
  for (const char c : text) {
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

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One UTF-8 character from the front of `s`; nullopt when the bytes are not
// one (a stray continuation byte, a cut sequence, an overlong form or a
// surrogate).
std::optional<char32_t> take_utf8(std::string_view& s) {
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
    return std::nullopt;
  }
  if (s.size() < n) return std::nullopt;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  s.remove_prefix(n);
  return cp;
}

// The name in code page 437, or the reason it cannot be one. Trailing blanks
// are dropped, as the worksheet's name cell drops them.
std::variant<std::string, std::string> name_from_utf8(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string cp437;
  size_t characters = 0;
  while (!text.empty()) {
    const std::optional<char32_t> cp = take_utf8(text);
    if (!cp) {
      return std::variant<std::string, std::string>(
          std::in_place_index<1>, "the name is not UTF-8 text (save the table as CSV in UTF-8)");
    }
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
  if (characters > static_cast<size_t>(app::kNameLength)) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "the name has %zu characters; at most %d fit", characters,
                  app::kNameLength);
    return std::variant<std::string, std::string>(std::in_place_index<1>, reason);
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, cp437);
}

// The weight the worksheet stores for `text` typed into a weight cell, or
// the reason the cell would not take it: [sign] digits [. digits], or
// [sign] . digits, within -99.9 to 999.9 once rounded. `decimal_comma`: a
// comma stands for the point (a table separated by semicolons or tabs, as
// spreadsheets write it where the comma is the decimal sign).
std::variant<double, std::string> weight_from_text(std::string_view field, bool decimal_comma) {
  std::string text(trim_blanks(field));
  const auto refuse = [&](const char* what) {
    return std::variant<double, std::string>(std::in_place_index<1>,
                                             "the weight \"" + shown_in_message(field) + "\" " + what);
  };
  if (text.empty()) return std::variant<double, std::string>(std::in_place_index<1>, "the row has no weight");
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
  if (i != text.size() || digits + decimals == 0) return refuse("is not a number");
  // The cell rewrites the entry in its display form, rounded to its one
  // decimal, and stores what that reads as; the range holds for that.
  const double typed = forms::number_from_text(text);
  const std::optional<std::string> shown =
      std::isfinite(typed) ? forms::number_display(typed, kWeightPicture, 0) : std::nullopt;
  if (!shown) return refuse("is outside -99.9 to 999.9");
  const double stored = forms::number_from_text(*shown);
  if (!(stored >= kLowestWeight && stored <= kHighestWeight)) return refuse("is outside -99.9 to 999.9");
  return std::variant<double, std::string>(std::in_place_index<0>, stored);
}

// Whether every field of the record is empty or blank: a row that a
// spreadsheet writes for an empty row of its sheet.
bool empty_row(const CsvRecord& record) {
  for (const std::string& f : record.fields)
    if (!trim_blanks(f).empty()) return false;
  return true;
}

// The separator that the header line names: "factor;weight" a semicolon,
// "factor<TAB>weight" a tab, anything else the comma.
char separator_of(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
  if (first.find(',') != std::string_view::npos) return ',';
  if (first.find(';') != std::string_view::npos) return ';';
  if (first.find('\t') != std::string_view::npos) return '\t';
  return ',';
}

}  // namespace

std::optional<std::string> weight_text(double weight) {
  const std::optional<std::string> shown = forms::number_display(weight, kWeightPicture, 0);
  if (!shown) return std::nullopt;
  return std::string(trim_blanks(*shown));
}

std::optional<std::string> write_weights_csv(const app::WeightsRecord& record, int& unshowable) {
  std::string out = std::string(kHeader[0]) + "," + std::string(kHeader[1]) + "\r\n";
  for (int r = 0; r < app::kFactorCount; ++r) {
    const std::optional<std::string> weight = weight_text(record.weight(r));
    if (!weight) {
      unshowable = r;
      return std::nullopt;
    }
    out += csv_field(forms::cp437_to_utf8(record.name(r))) + "," + *weight + "\r\n";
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
  const std::string_view text = unicode.utf8;
  const char separator = separator_of(text);
  const char* const header_rule = "the first line must read factor,weight (or factor;weight, or the two "
                                  "separated by a tab)";
  CsvReader reader(text, separator);
  CsvRecord record;
  if (!reader.next(record)) {
    if (reader.failed()) return refuse(reader.error_line(), reader.error());
    return refuse(1, std::string("the file is empty; ") + header_rule);
  }
  if (record.fields.size() != 2 || !same_ignoring_case(trim_blanks(record.fields[0]), kHeader[0]) ||
      !same_ignoring_case(trim_blanks(record.fields[1]), kHeader[1]))
    return refuse(record.line, header_rule);

  // Every row first, so that the empty rows at the end can be left out.
  std::vector<CsvRecord> rows;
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
  for (const CsvRecord& row : rows) {
    if (count == app::kFactorCount) {
      return refuse(row.line, "a row more than the worksheet's " + std::to_string(app::kFactorCount) +
                                  " factors");
    }
    if (row.fields.size() != 2) {
      return refuse(row.line, "the row has " + std::to_string(row.fields.size()) +
                                  (row.fields.size() == 1 ? " field" : " fields") +
                                  "; a row has two, the factor's name and its weight");
    }
    auto name = name_from_utf8(row.fields[0]);
    if (name.index() == 1) return refuse(row.line, std::get<1>(name));
    auto weight = weight_from_text(row.fields[1], decimal_comma);
    if (weight.index() == 1) return refuse(row.line, std::get<1>(weight));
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
