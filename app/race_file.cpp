/*
 * Turns a RaceSheet into CSV text and back. race_csv writes the header, the factor rows, then
 * totals and ranks worked out from the grid. read_race_file loads a file's bytes and hands them to
 * read_race_csv, which takes the records in that same order and stops at the first that does not
 * fit. Both directions share the header and label constants, so changing one changes what is
 * written and what is accepted. A failure travels as a RaceFileRefusal, which refusal_line makes
 * into a message.
 */
#include "app/race_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/shared/cell_text.h"
#include "app/shared/csv_reader.h"

namespace racelog::app {

namespace {

constexpr int kTableColumns = 2 + kRunners;  // the row's label, the weight, the nine runners
constexpr std::string_view kFactorLabel = "factor";
constexpr std::string_view kWeightLabel = "weight";
constexpr std::string_view kTotalLabel = "total";
constexpr std::string_view kRankLabel = "rank";

std::string header_line() {
  std::string line = std::string(kFactorLabel) + "," + std::string(kWeightLabel);
  for (int k = 1; k <= kRunners; ++k) line += "," + std::to_string(k);
  return line;
}

// What a runner's total cell shows for `sum`, and the value that ranks it:
// the total as shown, to one decimal (a total too wide to show still ranks
// by its rounded value).
struct ShownTotal {
  std::string text;
  double rank_value = 0.0;
};

// The rank value is read back from the shown text, so two sums that look the same rank the same. A
// sum with no cell text is rounded instead: 1234.56 shows as stars and ranks as 1234.6.
ShownTotal shown_total(double sum) {
  if (const std::optional<std::string> text = cell_text(sum)) return {*text, cell_text_value(*text)};
  return {std::string(kOverflowTotal), std::round(sum * 10.0) / 10.0};
}

// The two labels may differ in case and surrounding blanks, but a runner's number must match
// exactly once trimmed, so "01" is refused. The size test comes first because the rest indexes the
// fields.
bool is_header(const CsvRecord& record) {
  if (record.fields.size() != static_cast<size_t>(kTableColumns)) return false;
  if (!same_ignoring_case(trim_cell_blanks(record.fields[0]), kFactorLabel) ||
      !same_ignoring_case(trim_cell_blanks(record.fields[1]), kWeightLabel))
    return false;
  for (int k = 1; k <= kRunners; ++k)
    if (trim_cell_blanks(record.fields[static_cast<size_t>(k + 1)]) != std::to_string(k)) return false;
  return true;
}

std::string fields_count(size_t n) { return std::to_string(n) + (n == 1 ? " field" : " fields"); }

RaceFileRefusal refusal(int line, std::string reason) { return RaceFileRefusal{line, std::move(reason)}; }

}  // namespace

std::string race_csv(const RaceSheet& sheet) {
  const auto cell = [](double value) {
    const std::optional<std::string> text = cell_text(value);
    return text ? *text : std::string(kOverflowTotal);
  };
  std::string out = header_line() + "\r\n";
  for (int r = 0; r < kFactorCount; ++r) {
    out += csv_field(name_to_utf8(sheet.names[static_cast<size_t>(r)]));
    for (int c = 0; c < kColumns; ++c) out += "," + cell(sheet.grid.at(r, c));
    out += "\r\n";
  }
  // All nine totals are filled before the first rank, which compares each with the others; [0]
  // stays unused.
  std::array<ShownTotal, kRunners + 1> totals;
  // This comma and the one before the first total leave the weight column empty, as in
  // "total,,7.0".
  out += std::string(kTotalLabel) + ",";
  for (int k = 1; k <= kRunners; ++k) {
    totals[static_cast<size_t>(k)] = shown_total(sheet.grid.total(k));
    out += "," + totals[static_cast<size_t>(k)].text;
  }
  out += "\r\n" + std::string(kRankLabel) + ",";
  for (int k = 1; k <= kRunners; ++k) {
    // A rank is 1 plus the number of strictly higher totals: 12.3, 12.3 and 9.0 rank 1, 1 and 3.
    int rank = 1;
    for (int j = 1; j <= kRunners; ++j)
      if (totals[static_cast<size_t>(j)].rank_value > totals[static_cast<size_t>(k)].rank_value) ++rank;
    out += "," + std::to_string(rank);
  }
  out += "\r\n";
  return out;
}

std::variant<RaceSheet, RaceFileRefusal> read_race_csv(std::string_view text) {
  CsvReader reader(text);
  CsvRecord record;
  const std::string header = header_line();
  // A false next means either the end of the text or a malformed record, so failed() is asked
  // before a row is called missing.
  if (!reader.next(record)) {
    if (reader.failed()) return refusal(reader.error_line(), reader.error());
    return refusal(1, "the file is empty; the first line must read " + header);
  }
  if (!is_header(record)) return refusal(record.line, "the first line must read " + header);

  RaceSheet sheet;
  for (int r = 0; r < kFactorCount; ++r) {
    if (!reader.next(record)) {
      if (reader.failed()) return refusal(reader.error_line(), reader.error());
      return refusal(reader.line(), "only " + std::to_string(r) + " factor row" + (r == 1 ? "" : "s") +
                                        "; the worksheet has " + std::to_string(kFactorCount));
    }
    // The count must be right before the loop below indexes up to field 10.
    if (record.fields.size() != static_cast<size_t>(kTableColumns)) {
      return refusal(record.line, "the row has " + fields_count(record.fields.size()) +
                                      "; a factor row has " + std::to_string(kTableColumns) +
                                      ", the factor's name, its weight and nine ratings");
    }
    auto name = name_from_utf8(record.fields[0]);
    // Alternative 1 carries the reason for the refusal, alternative 0 the converted name.
    if (name.index() == 1) return refusal(record.line, std::get<1>(name));
    sheet.names[static_cast<size_t>(r)] = std::move(std::get<0>(name));
    for (int c = 0; c < kColumns; ++c) {
      const std::string& field = record.fields[static_cast<size_t>(c + 1)];
      // A rating left blank (as a spreadsheet leaves a cleared cell) is 0.0,
      // as a blank cell of the worksheet is; a weight must be there.
      if (c > 0 && trim_cell_blanks(field).empty()) continue;
      // The noun goes into the refusal, so the message tells which cell of the row is wrong.
      const std::string noun = c == 0 ? "weight" : "rating of runner " + std::to_string(c);
      auto value = cell_value_from_text(field, noun);
      if (value.index() == 1) return refusal(record.line, std::get<1>(value));
      sheet.grid.set(r, c, std::get<0>(value));
    }
  }
  // Only the label in the first field is compared. The figures and the number of fields go
  // unchecked, so totals that no longer match the ratings are accepted.
  for (const std::string_view label : {kTotalLabel, kRankLabel}) {
    if (!reader.next(record)) {
      if (reader.failed()) return refusal(reader.error_line(), reader.error());
      return refusal(reader.line(), "the " + std::string(label) + " row is missing");
    }
    if (!same_ignoring_case(trim_cell_blanks(record.fields[0]), label))
      return refusal(record.line, "the row must be the " + std::string(label) + " row, which begins with " +
                                      std::string(label));
  }
  // One more read is needed to prove the end: a record here is a surplus line, and a false result
  // may still be a malformed remainder.
  if (reader.next(record)) return refusal(record.line, "a line after the rank row, which ends a race file");
  if (reader.failed()) return refusal(reader.error_line(), reader.error());
  return sheet;
}

std::variant<RaceSheet, RaceFileRefusal> read_race_file(const std::string& path) {
  const auto system_refusal = [](const char* what, int error) {
    return std::variant<RaceSheet, RaceFileRefusal>(
        refusal(0, std::string(what) + ": " + std::strerror(error)));
  };
  // O_NONBLOCK lets the open of a FIFO return without a writer, so that the type test below can
  // refuse it; O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return system_refusal("cannot be read", errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return system_refusal("cannot be read", error);
  }
  // The test is made on the open descriptor, so it holds for the very file that is read, even if
  // the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refusal(0, S_ISDIR(st.st_mode) ? "is a directory, not a race file" : "is not a regular file");
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return system_refusal("cannot be read", error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Counting the bytes as they arrive also bounds a file that grows while it is read: the text
    // passes the limit by at most one buffer. Exactly 65536 bytes are still accepted.
    if (static_cast<long>(text.size()) > kLargestRaceFile) {
      ::close(fd);
      return refusal(
          0, "is larger than a race file can be (" + std::to_string(kLargestRaceFile / 1024) + " KiB)");
    }
  }
  ::close(fd);
  return read_race_csv(text);
}

std::string refusal_line(const std::string& path, const RaceFileRefusal& r) {
  std::string line = "racelog: " + path;
  if (r.line > 0) line += ":" + std::to_string(r.line);
  return line + ": " + r.reason;
}

}  // namespace racelog::app
