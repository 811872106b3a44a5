#include "tools/racelog_db/weights_csv.h"

#include <cstdio>

#include "forms/field/number_value.h"
#include "forms/screen/cp437.h"
#include "tools/racelog_db/csv_reader.h"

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
    if (!cp) return std::variant<std::string, std::string>(std::in_place_index<1>, "the name is not UTF-8 text");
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
// the reason the cell would not take it: [sign] digits [. digit], or
// [sign] . digit, within -99.9 to 999.9.
std::variant<double, std::string> weight_from_text(std::string_view field) {
  const std::string_view text = trim_blanks(field);
  const auto refuse = [&](const char* what) {
    return std::variant<double, std::string>(std::in_place_index<1>,
                                             "the weight \"" + std::string(field) + "\" " + what);
  };
  if (text.empty()) return std::variant<double, std::string>(std::in_place_index<1>, "the row has no weight");
  size_t i = 0;
  if (text[i] == '-' || text[i] == '+') ++i;
  size_t digits = 0, decimals = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++decimals;
  }
  if (i != text.size() || digits + decimals == 0) return refuse("is not a number");
  if (decimals > 1) return refuse("has more than one decimal");
  const double typed = forms::number_from_text(text);
  if (!(typed >= kLowestWeight && typed <= kHighestWeight)) return refuse("is outside -99.9 to 999.9");
  // The cell rewrites the entry in its display form and stores what that reads as.
  const std::optional<std::string> shown = forms::number_display(typed, kWeightPicture, 0);
  if (!shown) return refuse("is outside -99.9 to 999.9");
  return std::variant<double, std::string>(std::in_place_index<0>, forms::number_from_text(*shown));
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

std::variant<WeightsTable, CsvRefusal> read_weights_csv(std::string_view text) {
  const auto refuse = [](int line, std::string reason) {
    return std::variant<WeightsTable, CsvRefusal>(CsvRefusal{line, std::move(reason)});
  };
  CsvReader reader(text);
  CsvRecord record;
  if (!reader.next(record)) {
    if (reader.failed()) return refuse(reader.error_line(), reader.error());
    return refuse(1, "the file is empty; the first line must read factor,weight");
  }
  if (record.fields.size() != 2 || !same_ignoring_case(trim_blanks(record.fields[0]), kHeader[0]) ||
      !same_ignoring_case(trim_blanks(record.fields[1]), kHeader[1]))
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
    auto name = name_from_utf8(record.fields[0]);
    if (name.index() == 1) return refuse(record.line, std::get<1>(name));
    auto weight = weight_from_text(record.fields[1]);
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
