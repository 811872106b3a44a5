#pragma once
// The record layer's only way to talk to a person: the rebuild's progress
// lines, questions and answers go through this. The program supplies one;
// StdConsole writes to standard output and reads lines from standard input.

#include <string>
#include <string_view>

namespace racelog::records {

class Console {
 public:
  virtual ~Console() = default;
  // Writes text as it stands (no line end added); it is visible when this returns.
  virtual void write(std::string_view text) = 0;
  // Reads one line without its line end. False when the input has ended.
  virtual bool read_line(std::string& line) = 0;
};

class StdConsole final : public Console {
 public:
  void write(std::string_view text) override;
  bool read_line(std::string& line) override;
};

}  // namespace racelog::records
