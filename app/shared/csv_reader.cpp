#include "app/shared/csv_reader.h"

namespace racelog::app {

CsvReader::CsvReader(std::string_view text, char separator) : text_(text), separator_(separator) {
  // A byte-order mark, as some spreadsheets write first, is not part of the text.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  // Lines ended by CR alone: only where no LF ends any, so that a stray CR
  // in a file of LF or CRLF lines is still refused.
  if (text_.find('\n') == std::string_view::npos && text_.find('\r') != std::string_view::npos) {
    cr_only_ = std::string(text_);
    for (char& c : cr_only_)
      if (c == '\r') c = '\n';
    text_ = cr_only_;
  }
}

bool CsvReader::fail(int line, const char* reason) {
  error_ = reason;
  error_line_ = line;
  at_ = text_.size();
  return false;
}

bool CsvReader::next(CsvRecord& record) {
  record.fields.clear();
  record.line = line_;
  if (failed() || at_ >= text_.size()) return false;
  std::string field;
  for (;;) {
    // At the start of a field.
    if (at_ < text_.size() && text_[at_] == '"') {
      const int opened_on = line_;
      ++at_;
      for (;;) {
        if (at_ >= text_.size()) return fail(opened_on, "a quoted field is not closed");
        const char c = text_[at_++];
        if (c == '"') {
          if (at_ < text_.size() && text_[at_] == '"') {
            field.push_back('"');
            ++at_;
            continue;
          }
          break;
        }
        if (c == '\n') ++line_;
        field.push_back(c);
      }
      if (at_ < text_.size() && text_[at_] != separator_ && text_[at_] != '\n' &&
          !(text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n'))
        return fail(line_, "text after the closing quote of a field");
    } else {
      while (at_ < text_.size() && text_[at_] != separator_ && text_[at_] != '\n') {
        const char c = text_[at_];
        if (c == '"') return fail(line_, "a quote inside a field that does not begin with one");
        if (c == '\r') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n') break;
          return fail(line_, "a carriage return that does not end the line");
        }
        field.push_back(c);
        ++at_;
      }
    }
    record.fields.push_back(std::move(field));
    field.clear();
    // After a field: a separator, a line end, or the end of the text.
    if (at_ >= text_.size()) return true;
    if (text_[at_] == separator_) {
      ++at_;
      continue;
    }
    if (text_[at_] == '\r') ++at_;
    ++at_;  // the '\n'
    ++line_;
    return true;
  }
}

std::string csv_field(std::string_view value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace racelog::app
