#pragma once
// Reads CSV text as RFC 4180 describes it, one record at a time: fields
// separated by commas (or another separator: the semicolon or the tab that
// spreadsheets write in many locales), records ended by CRLF or LF (or CR
// alone, in a file without a LF, as old Macintosh programs write them), a
// field that begins with a double quote runs to the matching quote, holds
// separators and line ends, and writes a quote as two. A final line end
// does not start another record. The worksheet's race files and
// racelog-db's weights tables are read and written with it.

#include <string>
#include <string_view>
#include <vector>

namespace racelog::app {

struct CsvRecord {
  int line = 0;  // the line the record begins on, from 1
  std::vector<std::string> fields;
};

class CsvReader {
 public:
  explicit CsvReader(std::string_view text, char separator = ',');

  // The next record: true with `record` filled; false at the end of the
  // text, or when the text is malformed (error() then says why, at
  // error_line()).
  bool next(CsvRecord& record);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  int error_line() const { return error_line_; }
  // The line that the next record would begin on.
  int line() const { return line_; }

 private:
  bool fail(int line, const char* reason);

  std::string cr_only_;  // a CR-only text with its line ends made LF
  std::string_view text_;
  char separator_;
  size_t at_ = 0;
  int line_ = 1;
  std::string error_;
  int error_line_ = 0;
};

// One field as a CSV line holds it: quoted when it holds a comma, a quote
// or a line end, or begins or ends with a blank (which some readers would
// drop), its quotes doubled.
std::string csv_field(std::string_view value);

}  // namespace racelog::app
