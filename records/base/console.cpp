/*
 * Console input and output over the C standard streams, flushed after every write.
 */
#include "records/base/console.h"

#include <cstdio>

namespace racelog::records {

void StdConsole::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool StdConsole::read_line(std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(stdin)) != EOF) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  // A last line without a line end still counts.
  return !line.empty();
}

}  // namespace racelog::records
