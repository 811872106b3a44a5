#pragma once
// Text files as spreadsheets save them under "Unicode": UTF-16 (Excel's
// "Unicode Text", LibreOffice's "Unicode (UTF-16)") or UTF-32, each known
// by its byte order mark, brought to the UTF-8 the table reader takes. Any
// other file is taken as it is (a UTF-8 byte order mark is the reader's).

#include <optional>
#include <string>
#include <string_view>

namespace racelog::db {

struct UnicodeText {
  std::string utf8;        // the text, without its byte order mark
  std::string_view form;   // "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", or empty: as it was
  int bad_line = 0;        // not 0: the text holds no character at this line (from 1) ...
  std::string bad_reason;  // ... for this reason
};

UnicodeText unicode_text_as_utf8(std::string_view bytes);

}  // namespace racelog::db
