#pragma once
// Runs the built racelog-db as a user would: its own process, arguments
// without a shell, standard input from a string, standard output and
// standard error kept apart.

#include <string>
#include <vector>

namespace racelog::app::testing {

struct ToolResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `input` is all of its standard input (then end of input); `dir` the
// directory it runs in (empty: the test's current one).
ToolResult run_racelog_db(const std::vector<std::string>& arguments, const std::string& input = "",
                          const std::string& dir = "");

}  // namespace racelog::app::testing
