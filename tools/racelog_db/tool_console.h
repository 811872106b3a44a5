#pragma once
// The console of the record layer for racelog-db: the rebuild's progress
// lines go to standard output, and its questions are answered from standard
// input, or with "y" to every one (--yes), the answer then written after the
// question as if it had been typed.

#include <string>
#include <string_view>

#include "records/store/console.h"

namespace racelog::db {

class ToolConsole final : public records::Console {
 public:
  explicit ToolConsole(bool answer_yes) : answer_yes_(answer_yes) {}

  void write(std::string_view text) override;
  bool read_line(std::string& line) override;

  // Ends the text written so far with a line end unless it has one, so that
  // what follows starts a line of its own.
  void end_line();

 private:
  bool answer_yes_;
  char last_ = '\n';
};

}  // namespace racelog::db
