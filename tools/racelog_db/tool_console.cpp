#include "tools/racelog_db/tool_console.h"

#include <unistd.h>

#include <cstdio>

namespace racelog::db {

void ToolConsole::write(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  last_ = text.back();
}

bool ToolConsole::read_line(std::string& line) {
  if (answer_yes_) {
    line.assign(1, 'y');
    write("y\n");
    return true;
  }
  line.clear();
  int c;
  while ((c = std::fgetc(stdin)) != EOF) {
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  const bool got = c != EOF || !line.empty();
  // A line typed at a terminal is on the screen already; one read from a
  // file or a pipe is not, and the transcript should show the answer.
  if (got && !::isatty(STDIN_FILENO)) {
    write(line);
    write("\n");
  } else if (got) {
    last_ = '\n';
  }
  return got;
}

void ToolConsole::end_line() {
  if (last_ != '\n') write("\n");
}

}  // namespace racelog::db
